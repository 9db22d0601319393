// mode13: the show. No arguments, no settings: the dialog, the show, exit code 0.
//
// The show runs in a window of the real-time back end, with its sound on the host's audio
// device. Built without it, the show runs on the virtual-time machine with the dialog's keys
// read from standard input.
#include <cstdio>
#include <cstring>
#include <string>

#include "control/startup.h"
#include "gfx/font.h"
#include "platform/machine.h"
#include "platform/live.h"
#include "platform/sound_cards.h"
#include "platform/virtual_backend.h"

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "Usage: mode13\n"
        "The show. It asks for the sound card and its port when it starts, then plays to its\n"
        "end; a key ends the running scene. Alt+Enter or F11: full screen.\n"
        "mode13-capture records it to video, mode13-modplay plays modules.\n");
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("mode13 %s\n", MODE13_VERSION);
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr, "mode13 takes no arguments (but --help and --version); it asks for the sound device "
                         "when it starts.\n");
    return 2;
  }
  // The text screen is drawn with the show's own font.
  if (pc::live::Available())
    return pc::live::RunShowInWindow(pc::FindDataFolder(argv[0]), Font8x16, pc::WithSoundCards(Mode13Main));
  pc::VirtualBackend backend(pc::FindDataFolder(argv[0]));
  pc::Machine machine(backend);
  // Keys typed on standard input arrive one by one, each a little after the last.
  std::uint64_t at = 0;
  for (int c; (c = std::getchar()) != EOF;) {
    if (c == '\n') continue;
    at += pc::TicksFromMs(100);
    backend.ScheduleChar(at, static_cast<char>(c));
  }
  return machine.Run(pc::WithSoundCards(Mode13Main));
}
