// The input status port (3DAh), computed from machine time, and the scan-out at retrace.
#include <cstring>
#include <memory>

#include "platform/pc/machine.h"
#include "platform/pc/vga.h"

namespace pc {

namespace {

constexpr std::uint64_t kLineTicksNum = 4772728;  // 800 * 1193182 / 25175000, reduced
constexpr std::uint64_t kLineTicksDen = 125875;

std::uint8_t InStatus(void* device, std::uint16_t, std::uint64_t now) { return static_cast<Vga*>(device)->Status(now); }

std::uint64_t StatusNextChange(void* device, std::uint16_t, std::uint64_t now) {
  return static_cast<Vga*>(device)->NextStatusChange(now);
}

}  // namespace

std::uint64_t LineAt(std::uint64_t time) { return time * kLineTicksDen / kLineTicksNum; }

std::uint64_t TimeOfLine(std::uint64_t line) { return (line * kLineTicksNum + kLineTicksDen - 1) / kLineTicksDen; }

std::uint8_t Vga::Status(std::uint64_t now) const {
  const std::uint64_t line = LineAt(now) % kLinesPerFrame;
  std::uint8_t value = 0;
  if (line >= kFirstBlankLine) value |= 0x01;
  if (line >= kRetraceStartLine && line < kRetraceEndLine) value |= 0x08;
  return value;
}

std::uint64_t Vga::NextStatusChange(std::uint64_t now) const {
  const std::uint64_t absolute = LineAt(now);
  const std::uint64_t frameStart = absolute - absolute % kLinesPerFrame;
  const std::uint64_t line = absolute - frameStart;
  std::uint64_t next;
  if (line < kFirstBlankLine) next = kFirstBlankLine;
  else if (line < kRetraceStartLine) next = kRetraceStartLine;
  else if (line < kRetraceEndLine) next = kRetraceEndLine;
  else next = kLinesPerFrame;
  return TimeOfLine(frameStart + next);
}

Vga::Vga() : retrace_(*this), scanOut_(*this), frame_(std::make_unique<Frame>()) {}
Vga::~Vga() = default;

void Vga::RetraceSource::Fire(Machine& machine) {
  const std::uint64_t time = vga_.NextRetraceStart();
  ++vga_.state.retraces;
  vga_.Rearm();
  machine.backend().RetraceStarted(time);
}

void Vga::ScanOut(Machine& machine) {
  // The frame scanned out is the picture (and palette) in force as its display begins.
  frame_->time = NextScanOut();
  frame_->number = state.scannedFrames;
  FillFrame(*frame_);
  ++state.scannedFrames;
  Rearm();
  machine.backend().FrameOut(*frame_);
}

void Vga::FillFrame(Frame& frame) const {
  frame.mode = state.mode;
  std::memcpy(frame.palette, state.dac, sizeof frame.palette);
  // Only what the mode shows is copied; the other half of the frame keeps stale bytes.
  if (state.mode == 0x13) std::memcpy(frame.pixels, state.memory, sizeof frame.pixels);
  else std::memcpy(frame.text, state.text, sizeof frame.text);
  frame.cursorColumn = state.cursorColumn;
  frame.cursorRow = state.cursorRow;
  frame.cursorVisible = state.mode == 3;
}

void Vga::Attach(Machine& machine) {
  machine.bus.Map(0x3DA, 1, this, {.in = InStatus, .nextChange = StatusNextChange});
  // Frames are counted from the first retrace after power-on.
  firstFrame_ = LineAt(machine.Now()) / kLinesPerFrame;
  if (RetraceStartTime(firstFrame_) < machine.Now()) ++firstFrame_;
  Rearm();
  machine.AddEventSource(&retrace_);
  machine.AddEventSource(&scanOut_);
  AttachDac(machine);
}

}  // namespace pc
