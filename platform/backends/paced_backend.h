// paced_backend.h: the real-time back ends' one pacing loop. Machine time follows a host
// clock; a wait of the program runs the machine up to the host's time and sleeps until the
// next thing due, in small batches while interrupts are due (so that they and the sound they
// make come a few milliseconds at a time), never longer than a few milliseconds at once (so
// that keys and a stop are still seen at once). The window's back end (and the module
// player's speakers) and the page's supply the clock, the sleep and what a poll looks at.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/host/bios_keys.h"
#include "platform/pc/machine.h"

namespace pc {

class PacedBackend : public Backend {
 public:
  PacedBackend(std::uint64_t batchTicks, std::uint64_t longestSleepTicks)
      : batchTicks_(batchTicks), longestSleepTicks_(longestSleepTicks) {}

  void WaitUntil(Machine& machine, std::uint64_t until) override {
    for (;;) {
      if (!machine.InHandler()) Poll();
      const std::uint64_t host = HostTicks();
      if (host >= until) {
        machine.RunUntil(until);
        return;
      }
      if (host > machine.Now()) machine.RunUntil(host);
      const std::uint64_t next = std::max(machine.NextEventTime(), host + batchTicks_);
      SleepUntil(host, std::min({until, next, host + longestSleepTicks_}));
    }
  }

  // Waits, a sleep at a time, until a key is in the buffer (or a poll ends the program).
  void WaitForKey(Machine& machine) override {
    while (!machine.keyboard.Available()) machine.WaitUntil(machine.Now() + longestSleepTicks_);
  }

  // Before the program runs: the keys typed at its start (the dialog's answers, given on the
  // command line or in the page's address) go into the BIOS buffer, and each scene's start
  // is told to SceneStarted.
  void Prepare(Machine& machine, const std::string& typedAtStart) {
    for (const char c : typedAtStart) machine.PressKey(KeyWordForChar(c));
    machine.traceListener = [this, &machine](const char* event, const char* name, std::int32_t, std::int32_t) {
      if (name && std::strcmp(event, "scene-start") == 0) SceneStarted(name, machine.Now());
    };
  }

 protected:
  // The host's clock in machine ticks.
  virtual std::uint64_t HostTicks() = 0;
  // Lets the host's time pass from `host` to about `wake` (a back end may return sooner).
  virtual void SleepUntil(std::uint64_t host, std::uint64_t wake) = 0;
  // At each access and wait of the main program: where keys come in and a stop is noticed.
  virtual void Poll() {}
  // A scene of the show starts (its name in the trace) at machine time `now`.
  virtual void SceneStarted(const std::string& name, std::uint64_t now) { (void)name, (void)now; }

 private:
  const std::uint64_t batchTicks_, longestSleepTicks_;
};

}  // namespace pc
