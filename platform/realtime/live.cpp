// The real-time back ends of this build: SDL2's window and audio.
#include "platform/live.h"

#include "platform/realtime/audio_out.h"
#include "platform/realtime/host_clock_backend.h"
#include "platform/realtime/realtime_backend.h"

namespace pc::live {

namespace {

class Speakers final : public realtime::HostClockBackend {
 public:
  // The base is initialised before audio_ exists, so its constructor must not use the object yet.
  // noSound_ must stay declared after audio_, since Open() runs while it is initialised.
  Speakers() : HostClockBackend(audio_), noSound_(audio_.Open()) {}
  ~Speakers() override { audio_.Close(); }
  const std::string& NoSound() const { return noSound_; }
  // There is no window to take a key from, so waiting for one ends the program with code 0.
  void WaitForKey(Machine&) override { throw ProgramEnded{0}; }
  void FrameOut(const Frame&) override {}
  std::string DataFolder() const override { return "."; }

 private:
  realtime::AudioOut audio_;
  std::string noSound_;
};

}  // namespace

bool Available() { return true; }

int RunShowInWindow(const WindowOptions& options, const std::function<void()>& program) {
  realtime::WindowSettings settings;
  // Assigns the WindowOptions part alone; the remaining settings keep their defaults.
  static_cast<WindowOptions&>(settings) = options;
  return realtime::RunInWindow(settings, program);
}

// The back end is returned whatever Open() reported; the caller learns of it through noSound.
std::unique_ptr<Backend> SpeakerBackend(std::string& noSound) {
  auto speakers = std::make_unique<Speakers>();
  noSound = speakers->NoSound();
  return speakers;
}

}  // namespace pc::live
