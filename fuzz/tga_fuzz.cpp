// Fuzz target: the texture reader, on any file.
#include <cstdint>

#include "fuzz/reader_fixture.h"
#include "gfx/display.h"
#include "gfx/loaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunOnFile("texture.tga", data, size, [] {
    AllocPage(TexturePage);
    LoadTga("texture.tga");
  });
  return 0;
}
