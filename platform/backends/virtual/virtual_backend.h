// virtual_backend.h: the deterministic back end. No window, no sound device: machine time
// moves only when the program waits or touches the bus (a fixed cost per access, as on an
// ISA bus), keys arrive from a script at machine times, and every frame and sound block is
// handed to whoever listens. The same script gives the same frames and samples, bit for bit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/run_digest.h"
#include "platform/pc/machine.h"

namespace pc {

class VirtualBackend final : public Backend {
 public:
  explicit VirtualBackend(std::string dataFolder = ".");

  std::uint64_t AccessTime(std::uint64_t now, bool inHandler) override;
  void WaitUntil(Machine& machine, std::uint64_t until) override;
  void WaitForKey(Machine& machine) override;
  void FrameOut(const Frame& frame) override;
  void RetraceStarted(std::uint64_t time) override {
    if (onRetrace) onRetrace(time);
  }
  void SoundOut(const SoundBlock& block) override;
  std::string DataFolder() const override { return dataFolder_; }
  void Attach(Machine& machine) override;

  // The key script: `key` arrives in the keyboard buffer at machine time `time`.
  void ScheduleKey(std::uint64_t time, std::uint16_t key);
  void ScheduleChar(std::uint64_t time, char c);
  // Keys typed as the program starts (the dialog's answers): one a tick, from tick 1 on.
  void ScheduleTyped(const std::string& typed);

  std::function<void(const Frame&)> onFrame;
  std::function<void(std::uint64_t time)> onRetrace;  // at each retrace start
  std::function<void(const SoundBlock&)> onSound;
  bool hashFrames = true;
  std::uint64_t frames = 0;
  std::uint64_t frameHash = 0xcbf29ce484222325ull;  // of every frame scanned out so far

 private:
  struct Key {
    std::uint64_t time;
    std::uint16_t key;
  };
  class KeySource final : public EventSource {
   public:
    explicit KeySource(VirtualBackend& backend) : backend_(backend) {}
    std::uint64_t Due() const override;
    void Fire(Machine& machine) override;

   private:
    VirtualBackend& backend_;
  };
  std::string dataFolder_;
  Machine* machine_ = nullptr;
  std::vector<Key> keys_;  // in time order
  std::size_t nextKey_ = 0;
  KeySource keySource_{*this};
};

}  // namespace pc
