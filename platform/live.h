// live.h: the real-time back ends as the programs pick them, in this one place: the show in
// a window with sound, and the module player's speakers; in a build without SDL2 there are
// none, and the programs say so or fall back on virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/machine.h"

namespace pc::live {

// Whether this build has them.
bool Available();

// The show in a window with its sound (see realtime/realtime_backend.h): its exit code.
int RunShowInWindow(const std::string& dataFolder, const std::uint8_t* textFont,
                    const std::function<void()>& program);

// Machine time on the host's clock and the sound on the speakers; no picture, and a wait for
// a key ends the run. `noSound` is set to why the speakers cannot play ("" when they can).
// nullptr in a build without real-time back ends.
std::unique_ptr<Backend> SpeakerBackend(std::string& noSound);

}  // namespace pc::live
