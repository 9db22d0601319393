// frame.h: what leaves the emulated PC for the host: the frames the VGA scans out and the
// sound blocks the cards make, stamped in machine time. The host side (platform/host/) works
// on these alone, without the machine that made them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

constexpr std::uint64_t kTimerHz = 1193182;  // machine ticks a second: the timer's input clock

inline std::uint64_t TicksFromMs(std::uint64_t ms) { return ms * kTimerHz / 1000; }
inline double SecondsFromTicks(std::uint64_t ticks) { return double(ticks) / double(kTimerHz); }
// Host nanoseconds and machine ticks, whole seconds apart so that no product overflows: ticks
// rounded down, nanoseconds rounded down or (NsFromTicksUp, for a wake-up that must not come
// before its tick) up.
inline std::uint64_t TicksFromNs(std::uint64_t ns) {
  return ns / 1000000000 * kTimerHz + ns % 1000000000 * kTimerHz / 1000000000;
}
inline std::uint64_t NsFromTicks(std::uint64_t ticks) {
  return ticks / kTimerHz * 1000000000 + ticks % kTimerHz * 1000000000 / kTimerHz;
}
inline std::uint64_t NsFromTicksUp(std::uint64_t ticks) {
  return ticks / kTimerHz * 1000000000 + (ticks % kTimerHz * 1000000000 + kTimerHz - 1) / kTimerHz;
}

// The VGA's timing in both of the show's modes, which every frame keeps: a 25.175 MHz dot
// clock, 800 dots a line, 449 lines a frame.
constexpr std::uint64_t kDotClockHz = 25175000;
constexpr std::uint64_t kDotsPerLine = 800;
constexpr std::uint32_t kLinesPerFrame = 449;
// The refresh rate, 25175000 / 359200 = 70.0863 frames a second.
constexpr double kVgaRefreshHz = double(kDotClockHz) / double(kDotsPerLine * kLinesPerFrame);
// One refresh in machine ticks, rounded up (17025).
constexpr std::uint64_t kVgaFrameTicks = (kTimerHz * kDotsPerLine * kLinesPerFrame + kDotClockHz - 1) / kDotClockHz;

// What the VGA scans out once a frame, as the display of the frame begins (line 0, just
// after the vertical blank that follows each retrace).
struct Frame {
  std::uint64_t time = 0;       // machine time of the display start
  std::uint64_t number = 0;     // frames scanned out since power-on
  std::uint8_t mode = 3;        // 0x13 or 3
  std::uint8_t pixels[64000];   // mode 13h: the shown bytes
  std::uint8_t palette[768];    // the DAC at that moment, 6-bit components
  std::uint16_t text[80 * 25];  // mode 3: character and attribute cells
  std::uint8_t cursorColumn = 0, cursorRow = 0;
  bool cursorVisible = true;
};

// Sound leaves a device as blocks of signed 16-bit frames at the device's own rate, stamped
// with the machine time of the first frame.
struct SoundBlock {
  std::uint64_t time = 0;
  double rateHz = 0;
  int channels = 1;
  const std::int16_t* samples = nullptr;  // frames * channels values
  std::size_t frames = 0;
  const char* device = "";
};

}  // namespace pc
