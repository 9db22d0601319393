// A build without real-time back ends (configured with MODE13_REALTIME=OFF, or without SDL2).
#include "platform/backends/live.h"

#include <cstdio>

namespace pc::live {

bool Available() { return false; }
bool AsksDialogBeforeScene() { return false; }

int RunShowInWindow(const WindowOptions&, const std::function<void()>&) {
  std::fprintf(stderr, "mode13: this build has no window (it was built without SDL2)\n");
  return 1;
}

std::unique_ptr<Speakers> SpeakerBackend(std::string& noSound) {
  noSound = "this build has no sound output (it was built without SDL2)";
  return nullptr;
}

}  // namespace pc::live
