#include "platform/backends/web/page_backend.h"

#include <algorithm>

#include "platform/host/bios_keys.h"
#include "platform/host/host_keys.h"
#include "platform/backends/web/page.h"

namespace pc::web {

PageBackend::PageBackend(std::string dataFolder, const std::uint8_t* textFont, bool safeFlashes)
    : PacedBackend(kBatchTicks, kLongestSleepTicks),
      dataFolder_(std::move(dataFolder)),
      font_(textFont),
      shown_(safeFlashes) {
  soundOn_ = SoundOn(noSound_);
}

std::uint64_t PageBackend::HostNow() const {
  const double s = ClockSeconds();
  return s <= 0 ? 0 : static_cast<std::uint64_t>(s * double(kTimerHz));
}

std::uint64_t PageBackend::HostTicks() {
  SendSound();
  host_ = HostNow();
  // The browser may start the sound (or hold it back) at any time: followed once a turn.
  soundOn_ = SoundRunning();
  if (soundOn_) behindTicks_ = static_cast<std::uint64_t>(SoundBehindSeconds() * double(kTimerHz));
  return host_;
}

void PageBackend::ClockTo(std::uint64_t machineNow) {
  SetClock(SecondsFromTicks(machineNow));
  host_ = machineNow;
}

std::uint64_t PageBackend::LiveAccessTime(std::uint64_t now, bool inHandler) {
  // An interrupt handler runs at its interrupt's own time; the main program at the page's.
  if (inHandler) return now;
  // The page's clock is asked at every 16th access, its keys at every 256th: a fade sets
  // thousands of colours a frame, and a call into the page costs more than the access.
  ++accesses_;
  if ((accesses_ & 255) == 0) Poll();
  if ((accesses_ & 15) == 0) host_ = HostNow();
  return std::max(now, host_);
}

void PageBackend::SleepUntil(std::uint64_t host, std::uint64_t wake) { Sleep(int((wake - host) * 1000 / kTimerHz)); }

// The scenes shown (not those a run ahead passes through).
void PageBackend::SceneStarted(const std::string& name, std::uint64_t now) {
  if (FastForwarding()) return;
  // The dialog's answers as typed, with the first scene (the page makes its address of them).
  if (!answersTold_) {
    Report("answers", TypedAnswers());
    answersTold_ = true;
  }
  if (!afterDialog_.empty()) {
    const std::string scene = std::move(afterDialog_);
    afterDialog_.clear();
    if (scene != name) {
      RunAheadTo(scene, now);
      return;
    }
  }
  Report("scene", name);
}

void PageBackend::Landed(const std::string& name) {
  if (!help_) Say(SceneText(name), kSceneTextMs);
}

std::string PageBackend::TypedAnswers() const {
  std::string typed;
  for (const std::uint16_t word : DialogKeys()) typed += char(word & 0xFF);
  return typed;
}

void PageBackend::Say(const std::string& text, int ms) { Report("overlay", std::to_string(ms) + "\n" + text); }

void PageBackend::Key(std::uint16_t usage, int m) {
  KeyModifiers modifiers;
  modifiers.shift = m & 1;
  modifiers.ctrl = m & 2;
  modifiers.alt = m & 4;
  modifiers.capsLock = m & 8;
  modifiers.numLock = m & 16;
  const HostKey key = static_cast<HostKey>(usage);
  // The module player's page has no picture and keys of its own: only the show's page has these.
  const HostAction action = font_ ? HostActionFor(key, modifiers) : HostAction::kNone;
  switch (action) {
    case HostAction::kNone:
      if (const auto word = BiosKeyWord(key, modifiers)) {
        if (paused_) heldKeys_.push_back(*word);
        else PressShowKey(*machine_, *word);
      }
      return;
    case HostAction::kPause: paused_ = !paused_; return;
    case HostAction::kHelp:
      help_ = !help_;
      Say(help_ ? std::string(kHelpText) +
                      "\n\nIn the show, a key (or a tap) ends each\nscene and the last one ends it all."
          : paused_ ? kPausedText
                    : "",
          0);
      return;
    case HostAction::kVolumeDown:
    case HostAction::kVolumeUp:
      volume_ = std::clamp(volume_ + (action == HostAction::kVolumeDown ? -kVolumeStep : kVolumeStep), 0, 100);
      Report("volume", std::to_string(volume_));
      Say(VolumeText(volume_), 1500);
      return;
    case HostAction::kFlashSafe:
      shown_.SetSafeFlashes(!shown_.SafeFlashes());
      Say(FlashSafeText(shown_.SafeFlashes()), 2000);
      return;
    case HostAction::kScreenshot: Report("screenshot", ""); return;
    case HostAction::kNextScene:
      if (!paused_) SkipScene(machine_->Now());
      return;
    case HostAction::kPreviousScene:
      // From power-on: the page starts the program again at that scene, with the dialog's
      // answers as they were typed.
      if (const std::string previous = PreviousScene(); !previous.empty() && !paused_ && !FastForwarding()) {
        Report("restart", previous + " " + TypedAnswers());
        throw ProgramEnded{0};
      }
      return;
    case HostAction::kFullScreen: return;  // the page's own (it never sends them)
  }
}

void PageBackend::StayPaused() {
  Report("pause", "1");
  if (!help_) Say(kPausedText, 0);
  while (paused_) {
    Sleep(30);
    std::uint16_t usage;
    int m;
    while (TakeKey(usage, m)) Key(usage, m);
  }
  Report("pause", "0");
  if (!help_) Say("", 0);
  for (const std::uint16_t word : heldKeys_) PressShowKey(*machine_, word);
  heldKeys_.clear();
}

void PageBackend::Poll() {
  std::uint16_t usage;
  int m;
  while (TakeKey(usage, m)) Key(usage, m);
  if (paused_ && machine_ && !machine_->InHandler()) StayPaused();
  if (!font_) return;
  // The canvas follows the page's size: the picture is placed anew when it changes.
  const double wall = WallMs();
  if (wall < nextPoll_) return;
  nextPoll_ = wall + 100;
  int w, h;
  CanvasSize(w, h);
  if (w != canvasWidth_ || h != canvasHeight_) {
    canvasWidth_ = w;
    canvasHeight_ = h;
    if (shown_.HaveShown()) PlacePicture(LayoutFor(w, h, pictureWidth_, pictureHeight_));
  }
}

void PageBackend::FrameOut(const Frame& frame) {
  if (!font_ || FastForwarding()) return;
  // Only a frame that changes the picture is sent (a waiting screen comes 70 times a second).
  if (!shown_.Offer(frame)) return;
  pictureWidth_ = PictureWidth(frame);
  pictureHeight_ = PictureHeight(frame);
  RenderRgba(frame, font_, rgba_);
  if (!canvasWidth_) CanvasSize(canvasWidth_, canvasHeight_);
  ShowPicture(rgba_.data(), pictureWidth_, pictureHeight_,
              LayoutFor(canvasWidth_, canvasHeight_, pictureWidth_, pictureHeight_));
}

void PageBackend::SoundOut(const SoundBlock& block) {
  if (FastForwarding()) return;  // running ahead: nothing of it is heard
  heard_.Made(block);
  if (!soundOn_ || !block.frames) return;
  const bool follows = !sound_.empty() && block.rateHz == soundRateHz_ && block.channels == soundChannels_ &&
                       block.time + 1 >= soundEnd_ && block.time <= soundEnd_ + 1;
  if (!follows) {
    SendSound();
    soundTime_ = SecondsFromTicks(block.time);
    soundRateHz_ = block.rateHz;
    soundChannels_ = block.channels;
  }
  sound_.insert(sound_.end(), block.samples, block.samples + block.frames * std::size_t(block.channels));
  soundEnd_ = block.time + static_cast<std::uint64_t>(double(block.frames) * double(kTimerHz) / block.rateHz + 0.5);
  if (sound_.size() >= 256 * std::size_t(soundChannels_)) SendSound();
}

void PageBackend::SendSound() {
  if (sound_.empty()) return;
  if (soundOn_)
    PlaySound(soundTime_, soundRateHz_, soundChannels_, sound_.data(), sound_.size() / std::size_t(soundChannels_));
  sound_.clear();
}

std::uint64_t PageBackend::HeardTime(std::uint64_t now) const {
  if (!soundOn_ || FastForwarding()) return now;
  return heard_.HeardTime(now, behindTicks_);
}

}  // namespace pc::web
