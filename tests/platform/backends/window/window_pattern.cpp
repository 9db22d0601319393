// mode13-window-pattern: the fixture of scripts/window-check.sh and scripts/measure-idle-cpu.sh.
// Shows a known mode 13h picture in the window (a blue field with a white frame and a word)
// and waits for one key; ends with exit code 0 when that key is 'x' (so that window keys
// and bare modifiers pressed before it are seen not to reach the program), 10 otherwise.
#include <cstdio>

#include "gfx/display.h"
#include "gfx/font.h"
#include "platform/pc.h"
#include "platform/backends/window/realtime_backend.h"

int main() {
  pc::realtime::WindowSettings settings;
  settings.title = "mode13-window-pattern";
  settings.textFont = Font8x16;
  return pc::realtime::RunInWindow(settings, [] {
    SetMode13h();
    SetColor(0, 0, 0, 0);
    SetColor(1, 8, 24, 56);
    SetColor(2, 63, 63, 63);
    std::uint8_t* screen = pc::VideoMemory();
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) screen[y * 320 + x] = (x == 0 || x == 319 || y == 0 || y == 199) ? 2 : 1;
    DrawText("MODE 13H", Font8x16, 124, 90, 1, screen);
    const std::uint16_t key = pc::BiosReadKey();
    if (key != 0x2D78) std::fprintf(stderr, "mode13-window-pattern: the first key was %04Xh\n", key);
    pc::Halt(key == 0x2D78 ? 0 : 10);
  });
}
