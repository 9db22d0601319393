#include "platform/backends/web/page_backend.h"

#include <algorithm>

#include "platform/host/bios_keys.h"
#include "platform/backends/web/page.h"

namespace pc::web {

PageBackend::PageBackend(std::string dataFolder, const std::uint8_t* textFont, bool safeFlashes)
    : dataFolder_(std::move(dataFolder)), font_(textFont), safeFlashes_(safeFlashes) {
  SoundOn(noSound_);
}

std::uint64_t PageBackend::HostNow() const {
  const double s = ClockSeconds();
  return s <= 0 ? 0 : static_cast<std::uint64_t>(s * double(kTimerHz));
}

std::uint64_t PageBackend::AccessTime(std::uint64_t now, bool inHandler) {
  // An interrupt handler runs at its interrupt's own time; the main program at the page's.
  if (inHandler) return now;
  // The page's clock is asked at every 16th access, its keys at every 256th: a fade sets
  // thousands of colours a frame, and a call into the page costs more than the access.
  ++accesses_;
  if ((accesses_ & 255) == 0) Poll();
  if ((accesses_ & 15) == 0) host_ = HostNow();
  return std::max(now, host_);
}

void PageBackend::WaitUntil(Machine& machine, std::uint64_t until) {
  for (;;) {
    if (!machine.InHandler()) Poll();
    const std::uint64_t host = host_ = HostNow();
    if (host >= until) {
      machine.RunUntil(until);
      return;
    }
    if (host > machine.Now()) machine.RunUntil(host);
    const std::uint64_t next = std::max(machine.NextEventTime(), host + kBatchTicks);
    const std::uint64_t wake = std::min({until, next, host + kLongestSleepTicks});
    // A browser's shortest sleep is about 4 ms: a shorter wait (a polling loop skipped to the
    // port's next change, often microseconds away) is waited out here, as the CPU would,
    // but the browser still gets a turn every kTurnMs.
    const double wall = WallMs();
    if (wake - host < kSpinTicks && wall - lastTurn_ < kTurnMs) continue;
    Sleep(int((wake - host) * 1000 / kTimerHz));
    lastTurn_ = WallMs();
  }
}

void PageBackend::WaitForKey(Machine& machine) {
  while (!machine.keyboard.Available()) machine.WaitUntil(machine.Now() + kLongestSleepTicks);
}

void PageBackend::Poll() {
  std::uint16_t usage;
  int m;
  while (TakeKey(usage, m)) {
    KeyModifiers modifiers;
    modifiers.shift = m & 1;
    modifiers.ctrl = m & 2;
    modifiers.alt = m & 4;
    modifiers.capsLock = m & 8;
    modifiers.numLock = m & 16;
    if (const auto word = BiosKeyWord(static_cast<HostKey>(usage), modifiers)) machine_->PressKey(*word);
  }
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
    if (haveOut_) PlacePicture(LayoutFor(w, h, pictureWidth_, pictureHeight_));
  }
}

void PageBackend::FrameOut(const Frame& frame) {
  if (!font_) return;
  // A picture like the last one shown (a waiting screen, 70 times a second) is not sent.
  if (haveOut_ && LooksTheSame(frame, *lastOut_)) return;
  if (safeFlashes_ && frame.mode == 0x13 && !flashGuard_.Admit(frame)) return;
  *lastOut_ = frame;
  haveOut_ = true;
  pictureWidth_ = PictureWidth(frame);
  pictureHeight_ = PictureHeight(frame);
  RenderRgba(frame, font_, rgba_);
  if (!canvasWidth_) CanvasSize(canvasWidth_, canvasHeight_);
  ShowPicture(rgba_.data(), pictureWidth_, pictureHeight_,
              LayoutFor(canvasWidth_, canvasHeight_, pictureWidth_, pictureHeight_));
}

void PageBackend::SoundOut(const SoundBlock& block) {
  heard_.Made(block);
  if (noSound_.empty() && block.frames)
    PlaySound(SecondsFromTicks(block.time), block.rateHz, block.channels, block.samples, block.frames);
}

std::uint64_t PageBackend::HeardTime(std::uint64_t now) const {
  if (!noSound_.empty()) return now;
  return heard_.HeardTime(now, static_cast<std::uint64_t>(SoundBehindSeconds() * double(kTimerHz)));
}

}  // namespace pc::web
