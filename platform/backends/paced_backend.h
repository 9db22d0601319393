// paced_backend.h: the real-time back ends' one pacing loop. Machine time follows a host
// clock; a wait of the program runs the machine up to the host's time and sleeps until the
// next thing due, in small batches while interrupts are due (so that they and the sound they
// make come a few milliseconds at a time), never longer than a few milliseconds at once (so
// that keys and a stop are still seen at once). The window's back end (and the module
// player's speakers) and the page's supply the clock, the sleep and what a poll looks at.
//
// Both also run ahead: to a scene's start (--scene, Page Up) or to the next scene (Page
// Down), machine time runs as in virtual time (no sleep, a fixed cost per access, no sound
// or picture), and from the scene's start on it follows the host's clock again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/bios_keys.h"
#include "platform/pc/machine.h"

namespace pc {

// Page Up: the show starts again from power-on and runs ahead to `scene`, with the keys that
// answered the dialog typed again. Thrown from the program's access (PacedBackend::
// RestartAtPreviousScene), caught around the machine's run (RunPaced).
struct RestartAt {
  std::string scene;
  std::vector<std::uint16_t> dialogKeys;
};

class PacedBackend : public Backend {
 public:
  PacedBackend(std::uint64_t batchTicks, std::uint64_t longestSleepTicks)
      : batchTicks_(batchTicks), longestSleepTicks_(longestSleepTicks) {}

  // The show's scenes in order, by their names in the trace: the last is not skipped (it
  // waits for a key for ever). None given: any may be.
  void SetScenes(std::vector<std::string> scenes) { scenes_ = std::move(scenes); }
  // The scene running ("" before the first).
  const std::string& RunningScene() const { return scene_; }
  // A key for the show, into the BIOS buffer; one typed before the first scene is kept as one
  // of the dialog's answers (Page Up, starting again from power-on, types them again).
  void PressShowKey(Machine& machine, std::uint16_t word) {
    machine.PressKey(word);
    if (scene_.empty()) dialogKeys_.push_back(word);
  }
  const std::vector<std::uint16_t>& DialogKeys() const { return dialogKeys_; }

  std::uint64_t AccessTime(std::uint64_t now, bool inHandler) override {
    // Running ahead, every access costs what it costs in virtual time, so that polling loops
    // end as they do there.
    if (RunningAhead(now)) {
      if (!inHandler) Poll();
      return now + kVirtualAccessTicks;
    }
    return LiveAccessTime(now, inHandler);
  }

  void WaitUntil(Machine& machine, std::uint64_t until) override {
    if (RunningAhead(machine.Now())) {
      // Running ahead: machine time as in virtual time, no sleep.
      if (!machine.InHandler()) Poll();
      machine.RunUntil(until);
      return;
    }
    for (;;) {
      if (!machine.InHandler()) Poll();
      // A key may start a run ahead in the middle of a wait (the opening's one-second steps,
      // the closing card's four seconds): the rest of the wait is run ahead at once.
      if (RunningAhead(machine.Now())) {
        machine.RunUntil(until);
        return;
      }
      const std::uint64_t host = HostTicks();
      if (host + LeadTicks() >= until) {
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
      if (name && std::strcmp(event, "scene-start") == 0) SceneStart(name, machine.Now());
    };
  }

  // Runs ahead from machine time `now` to the start of `scene` ("": of the next scene). A run
  // ahead that meets no such start in ten minutes of machine time (a show without music waits
  // in the helix for a key) gives up there and goes on live.
  void RunAheadTo(const std::string& scene, std::uint64_t now) {
    target_ = scene;
    runAheadFrom_ = now;
    StartFastForward();
  }
  // Page Down: a run ahead to the next scene, while a scene runs that is not the show's last.
  void SkipScene(std::uint64_t now) {
    if (scene_.empty() || (!scenes_.empty() && scene_ == scenes_.back()) || fastForward_) return;
    RunAheadTo("", now);
  }
  // Page Up, while a scene runs and no run ahead: this run of the program ends (RestartAt) to
  // start again from power-on at the scene before the running one.
  void RestartAtPreviousScene() {
    if (fastForward_) return;
    if (const std::string previous = PreviousScene(); !previous.empty()) throw RestartAt{previous, dialogKeys_};
  }
  // The scene before the running one (the first scene's own start in the first): where Page
  // Up starts again from power-on. "" before the first scene.
  std::string PreviousScene() const {
    const auto at = std::find(scenes_.begin(), scenes_.end(), scene_);
    if (scene_.empty() || at == scenes_.end()) return "";
    return *(at == scenes_.begin() ? at : at - 1);
  }

  // Runs the machine ahead of the host's clock, as in virtual time (waits do not sleep, the
  // sound is dropped, the song position is the one made), until EndFastForward, from which
  // machine time follows the host's clock again from where it has got to.
  void StartFastForward() { fastForward_ = true; }
  void EndFastForward(std::uint64_t machineNow) {
    if (!fastForward_) return;
    fastForward_ = false;
    ClockTo(machineNow);
  }
  bool FastForwarding() const { return fastForward_; }

  static constexpr std::uint64_t kLongestRunAheadTicks = 600 * kTimerHz;

 protected:
  // Machine time at an access of the program while live (not running ahead).
  virtual std::uint64_t LiveAccessTime(std::uint64_t now, bool inHandler) = 0;
  // After a run ahead: the host's clock goes on from machine time `machineNow`.
  virtual void ClockTo(std::uint64_t machineNow) = 0;
  // A run ahead has landed on `scene`'s start.
  virtual void Landed(const std::string& scene) { (void)scene; }
  // The host's clock in machine ticks.
  virtual std::uint64_t HostTicks() = 0;
  // Lets the host's time pass from `host` to about `wake` (a back end may return sooner).
  virtual void SleepUntil(std::uint64_t host, std::uint64_t wake) = 0;
  // How far machine time may run ahead of the host's clock at the end of a wait: a wait that
  // ends within this of the host's time ends at once (for a host that cannot sleep that
  // little, instead of waiting it out awake).
  virtual std::uint64_t LeadTicks() const { return 0; }
  // At each access and wait of the main program: where keys come in and a stop is noticed.
  virtual void Poll() {}
  // A scene of the show starts (its name in the trace) at machine time `now`.
  virtual void SceneStarted(const std::string& name, std::uint64_t now) { (void)name, (void)now; }

 private:
  // Whether a run ahead goes on at `now` (it gives up after kLongestRunAheadTicks).
  bool RunningAhead(std::uint64_t now) {
    if (fastForward_ && now > runAheadFrom_ + kLongestRunAheadTicks) EndFastForward(now);
    return fastForward_;
  }
  void SceneStart(const std::string& name, std::uint64_t now) {
    scene_ = name;
    if (fastForward_ && (target_.empty() || name == target_)) {
      EndFastForward(now);
      Landed(name);
    }
    SceneStarted(name, now);
  }

  const std::uint64_t batchTicks_, longestSleepTicks_;
  std::vector<std::string> scenes_;
  std::vector<std::uint16_t> dialogKeys_;
  std::string scene_, target_;  // the scene running; the one a run ahead goes to ("": the next)
  std::uint64_t runAheadFrom_ = 0;
  bool fastForward_ = false;
};

// The show on a paced back end, in one process: `program` runs from power-on on a machine
// of a back end `make` builds (with `typedAtStart` typed and, when given, a run ahead to
// `startScene`). At each Page Up the program runs again on a new machine, ahead to the scene
// Page Up named, with the dialog's keys of the run before typed again. After each run, on its
// own machine, `stopped` puts right what a run stopped in the middle leaves (the show's music
// still playing, say), so that the next show in this process starts as the first did.
// Returns the program's exit code.
template <typename MakeBackend>
int RunPaced(const MakeBackend& make, const MachineConfig& config, const std::string& typedAtStart,
             std::string startScene, const std::function<void()>& program, const std::function<void()>& stopped) {
  std::vector<std::uint16_t> replayed;  // the dialog's keys of the run before a Page Up
  for (;;) {
    auto backend = make();
    Machine machine(*backend, config);
    backend->Prepare(machine, typedAtStart);
    for (const std::uint16_t key : replayed) machine.PressKey(key);
    if (!startScene.empty()) backend->RunAheadTo(startScene, 0);
    bool again = false;
    int code = 0;
    try {
      code = machine.Run(program);
    } catch (const RestartAt& restart) {
      startScene = restart.scene;
      replayed = restart.dialogKeys;
      again = true;
    }
    // Put right in virtual time (a run ahead to no scene): nothing of it is shown, heard or
    // waited for.
    backend->RunAheadTo("", machine.Now());
    if (stopped) machine.Run(stopped);
    if (!again) return code;
  }
}

}  // namespace pc
