// Fuzz target: the PCX reader (pixels into a page, then the palette to the DAC), on any file.
#include <cstdint>
#include <vector>

#include "fuzz/reader_fixture.h"
#include "gfx/display.h"
#include "gfx/loaders.h"
#include "platform/pc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunOnFile("picture.pcx", data, size, [] {
    SetMode13h();
    AllocPage(WorkPage);
    pc::File* file = pc::FileOpen("picture.pcx");
    LoadPcx(file, WorkPage.page);
    pc::FileClose(file);
    ShowPcx("picture.pcx");
  });
  return 0;
}
