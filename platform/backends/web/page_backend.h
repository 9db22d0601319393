// page_backend.h: the emulated PC in a web page. Machine time follows the page's clock (the
// audio clock while sound plays), every wait of the program yields to the browser until the
// next thing due, the pictures go to the page's canvas, the keys come from it and the sound
// goes to its audio worklet, stamped with machine time. The front end's own keys
// (platform/host/host_keys.h) do here what they do in the window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backends/paced_backend.h"
#include "platform/host/heard_time.h"
#include "platform/host/picture.h"
#include "platform/host/shown_frames.h"
#include "platform/pc/machine.h"

namespace pc::web {

class PageBackend : public PacedBackend {
 public:
  // `textFont`: the 8 x 16 glyphs the text mode is drawn with; nullptr for no picture (the
  // module player).
  PageBackend(std::string dataFolder, const std::uint8_t* textFont, bool safeFlashes = false);

  std::uint64_t LiveAccessTime(std::uint64_t now, bool inHandler) override;
  void FrameOut(const Frame& frame) override;
  void SoundOut(const SoundBlock& block) override;
  std::uint64_t HeardTime(std::uint64_t now) const override;
  std::string DataFolder() const override { return dataFolder_; }
  void Attach(Machine& machine) override { machine_ = &machine; }

  // Once the dialog is answered (at the first scene's start), the show runs ahead to `scene`.
  void RunAheadAfterDialog(const std::string& scene) { afterDialog_ = scene; }

  // Why there was no sound at the start ("" when it played; the browser may start it later).
  const std::string& NoSound() const { return noSound_; }

  // While interrupts are due the program yields at most this long at a time, so that they
  // (and their sound) come in small batches; otherwise until the next event, but at most
  // kLongestSleepTicks, so that keys are seen at once.
  static constexpr std::uint64_t kBatchTicks = kTimerHz * 4 / 1000;
  static constexpr std::uint64_t kLongestSleepTicks = kTimerHz * 10 / 1000;
  // A browser's shortest sleep is about 4 ms: a wait that ends within kLeadTicks of the page's
  // clock (a polling loop skipped to the port's next change, often microseconds away) ends at
  // once, the machine that much ahead of the clock, rather than being waited out awake.
  static constexpr std::uint64_t kLeadTicks = kTimerHz * 3 / 1000;

 protected:
  // The page's clock, and how far the sound it hears lies behind the sound made: asked once
  // a turn of the wait loop, not at each of the player's interrupts (thousands a second)
  // that ask for the time heard.
  std::uint64_t HostTicks() override;
  void SleepUntil(std::uint64_t host, std::uint64_t wake) override;
  std::uint64_t LeadTicks() const override { return kLeadTicks; }
  // After a run ahead the page's clock goes on from `machineNow`.
  void ClockTo(std::uint64_t machineNow) override;
  // At each access and wait of the main program: keys in, the canvas's size.
  void Poll() override;
  // The page hears of each scene as it starts (its tests, and its own title).
  void SceneStarted(const std::string& name, std::uint64_t now) override;
  // A run ahead has landed: the scene's name over the picture, for a moment (as the window).
  void Landed(const std::string& name) override;

 private:
  std::uint64_t HostNow() const;
  // A key the page's user pressed, as the page sends it (usage and modifier bits): the front
  // end's own, or the show's.
  void Key(std::uint16_t usage, int modifierBits);
  // Pause: the program stays at this access or wait, machine time stopped, until the next
  // Pause; the other host keys still work, the show's keys wait until it goes on.
  void StayPaused();
  // The keys typed before the first scene, as characters (the page reads the answers in them).
  std::string TypedAnswers() const;
  // Text over the picture for `ms` milliseconds (0: until replaced).
  void Say(const std::string& text, int ms);
  // The cards' blocks go to the page's sound gathered, at least 256 frames at a time (the
  // Sound Blaster's blocks are 64), or at a turn's end, or where the next block does not
  // follow on: a message to the page's sound costs the same whatever its length.
  void SendSound();
  std::vector<std::int16_t> sound_;
  double soundTime_ = 0, soundRateHz_ = 0;
  int soundChannels_ = 0;
  std::uint64_t soundEnd_ = 0;  // machine time just after the gathered frames

  std::string dataFolder_;
  const std::uint8_t* font_;
  ShownFrames shown_;
  std::string noSound_;
  bool soundOn_ = false;
  HeardClock heard_;
  Machine* machine_ = nullptr;
  std::vector<std::uint8_t> rgba_;
  int canvasWidth_ = 0, canvasHeight_ = 0;
  int pictureWidth_ = 320, pictureHeight_ = 200;
  double nextPoll_ = 0;
  unsigned accesses_ = 0;
  bool paused_ = false, help_ = false, answersTold_ = false;
  int volume_ = 100;
  std::vector<std::uint16_t> heldKeys_;  // the show's keys typed while paused
  std::string afterDialog_;              // the scene to run ahead to when the dialog is answered
  std::uint64_t host_ = 0;               // the page's clock as last asked
  std::uint64_t behindTicks_ = 0;        // the sound's delay to the speaker as last asked
};

}  // namespace pc::web
