// png_writer.h: writes 8-bit RGB pictures as PNG files (through libpng): the capture's frames,
// the window's screenshots, the icon.
#pragma once

#include <cstdint>
#include <string>

// `rgb` holds width * height pixels of three bytes each. A picture of the screen (`ofScreen`)
// carries the pixel aspect that shows it at 4:3; others have square pixels. Returns false
// (with `error` set) when the file cannot be written.
bool WritePng(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string& error,
              bool ofScreen = true);

// A pixel's width to its height on a 4:3 screen showing width x height pixels, reduced
// (5:6 for 320 x 200, 20:27 for 720 x 400): written in the PNG's pHYs chunk, so that
// viewers show the picture at 4:3.
struct PixelAspect {
  unsigned width, height;
};
PixelAspect PixelAspectOf(int width, int height);
