/*
 * Writes one RGB picture through libpng, rows from the top down, straight to the given path.
 * Failures come back as false with a message that starts with the path.
 */
#include "platform/host/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>

PixelAspect PixelAspectOf(int width, int height) {
  // A pixel's shape is 4/3 divided by width/height, or 4 * height to 3 * width: 320 x 200 gives
  // 800:960, reduced by 160 to 5:6.
  unsigned w = 4u * unsigned(height), h = 3u * unsigned(width);
  const unsigned g = std::gcd(w, h);
  return {w / g, h / g};
}

bool WritePng(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string& error,
              bool ofScreen) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // With no error handler given, libpng jumps back here when a later call fails, so this branch
  // cleans up for them all.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    error = path + ": the PNG could not be written";
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // pHYs counts pixels per unit: the narrower pixel has more of them.
  const PixelAspect aspect = ofScreen ? PixelAspectOf(width, height) : PixelAspect{1, 1};
  png_set_pHYs(png, info, aspect.height, aspect.width, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgb + std::size_t(y) * width * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes what stdio still buffers, so a full disk may show only here.
  if (std::fclose(file) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}
