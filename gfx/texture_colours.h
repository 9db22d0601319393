// texture_colours.h: the fixed colours of the warp texture, entries 255 down to 207, as
// (red = green, blue). SetTexturePalette writes them; the texture's maker picks its indices
// from them, so both read this one table.
#pragma once

#include <cstdint>

constexpr int kTextureColourCount = 49;

constexpr std::uint8_t kTextureColours[kTextureColourCount][2] = {
    {63, 63}, {49, 51}, {51, 53}, {45, 47}, {43, 45}, {47, 49}, {49, 53}, {43, 47}, {45, 49}, {47, 51},
    {41, 45}, {39, 43}, {35, 39}, {37, 41}, {33, 37}, {30, 35}, {28, 33}, {41, 47}, {26, 30}, {24, 28},
    {39, 45}, {37, 43}, {35, 41}, {33, 39}, {22, 26}, {20, 25}, {30, 37}, {18, 22}, {28, 35}, {26, 33},
    {16, 20}, {25, 30}, {22, 28}, {14, 18}, {20, 26}, {18, 25}, {12, 16}, {16, 22}, {6, 8},   {10, 14},
    {14, 20}, {8, 12},  {4, 6},   {12, 18}, {10, 16}, {6, 10},  {8, 14},  {6, 12},  {4, 8}};
