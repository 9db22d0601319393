// png_writer.h: writes 8-bit RGB pictures as PNG files (through libpng).
#pragma once

#include <cstdint>
#include <string>

// `rgb` holds width * height pixels of three bytes each. Returns false (with `error` set) when
// the file cannot be written.
bool WritePng(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string& error);
