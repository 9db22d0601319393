// The real-time back ends of this build: SDL2's window and audio.
#include "platform/backends/live.h"

#include "platform/backends/window/audio_out.h"
#include "platform/backends/window/host_clock_backend.h"
#include "platform/backends/window/realtime_backend.h"

namespace pc::live {

namespace {

class HostSpeakers final : public realtime::HostClockBackend, public Speakers {
 public:
  HostSpeakers() : HostClockBackend(audio_), noSound_(audio_.Open()) {}
  ~HostSpeakers() override { audio_.Close(); }
  Backend& AsBackend() override { return *this; }
  const std::string& NoSound() const override { return noSound_; }
  void SetPaused(bool paused) override { HostClockBackend::SetPaused(paused); }
  bool Paused() const override { return HostClockBackend::Paused(); }
  void SetVolume(int percent) override { audio_.SetVolume(percent); }
  int Volume() const override { return audio_.Volume(); }
  void WaitForKey(Machine&) override { throw ProgramEnded{0}; }
  void FrameOut(const Frame&) override {}
  // No data folder: the module is the file the user named, and is named so in any message.
  std::string DataFolder() const override { return ""; }

 private:
  realtime::AudioOut audio_;
  std::string noSound_;
};

}  // namespace

bool Available() { return true; }
bool AsksDialogBeforeScene() { return false; }

int RunShowInWindow(const WindowOptions& options, const std::function<void()>& program) {
  realtime::WindowSettings settings;
  static_cast<WindowOptions&>(settings) = options;
  return realtime::RunInWindow(settings, program);
}

std::unique_ptr<Speakers> SpeakerBackend(std::string& noSound) {
  auto speakers = std::make_unique<HostSpeakers>();
  noSound = speakers->NoSound();
  return speakers;
}

}  // namespace pc::live
