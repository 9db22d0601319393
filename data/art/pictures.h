// pictures.h: the show's pictures, texture, sprite frames and square-root table, each made by
// code from shapes and light and quantised to a palette designed for how the show uses it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/artmake/art.h"

namespace art {

struct Picture {
  Image image;
  Palette palette;
};

Picture MakeAuvod();                        // the title, under the opening sweep
Picture MakeMaster();                       // behind the point helix: indices 64..255 only
Picture MakeZen();                          // the zen garden: indices 1..63, brightness rising with the index
Picture MakeTexture();                      // the 256 x 256 warp texture: indices 207..255 only, seamless
Picture MakeNever();                        // the end picture
std::array<Image, 4> MakeSprites();         // 81 x 77 frames in the palette of MakeNever
std::vector<std::uint8_t> MakeSqrtTable();  // 16386 bytes: byte n = round(sqrt(n))

// The colours SetTexturePalette gives entries 207..255 (entries outside are black).
Palette TexturePalette();
// Entries 0..63 grey (i, i, i) over the rest of `palette`: the palette of the helix scene
// (over the master picture) and of the smears (over the zen picture).
Palette UnderGreyRamp(Palette palette);
// The starfield's blue-white ramp.
Palette BlueWhiteRamp();

// Entries of the end picture that the end scroller relies on.
constexpr int kNeverTextColour = 200;

}  // namespace art
