// vga.h: the VGA as mode13 uses it: mode 13h and text mode 3 memory, the DAC, the input
// status port, the video BIOS mode set, and the scan-out of each frame at retrace.
//
// Ports (one file per sub-block: vga_dac.cpp, vga_status.cpp; memory and BIOS: vga_bios.cpp):
//   3C6h  read/write  PEL mask (stored; the scan-out does not apply it, it is always FFh here)
//   3C7h  write       DAC read index (R/G/B phase reset); read: DAC state, 3 after a read index
//   3C8h  write       DAC write index (R/G/B phase reset); read: the write index
//   3C9h  read/write  DAC data: R, G, B of the entry at the index, then the index moves on
//   3DAh  read        input status 1: bit 3 vertical retrace (lines 412-413 of 449),
//                     bit 0 display not enabled (lines 400-448; the horizontal blanking inside
//                     a line is not modelled, so that polling loops see four changes a frame)
//
// Timing of both modes: 25.175 MHz dot clock, 800 dots a line, 449 lines a frame:
// 70.0863 Hz. A line lasts 4772728/125875 machine ticks.
//
// The picture of a frame is scanned out as its display begins (line 0, 37 lines after the
// retrace started): what a program writes in the vertical blank after its retrace wait, a
// palette flash for instance, is on the screen in that very frame, as on a CRT.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pc/events.h"
#include "platform/pc/frame.h"

namespace pc {

class Machine;
struct Frame;

// The dot clock, the line and the frame (kDotClockHz, kDotsPerLine, kLinesPerFrame) and the
// refresh they make are in frame.h: the host side counts its time in frames too.
constexpr std::uint32_t kRetraceStartLine = 412;
constexpr std::uint32_t kRetraceEndLine = 414;
constexpr std::uint32_t kFirstBlankLine = 400;

// Line counter and machine time: line L starts at ceil(L * 4772728 / 125875) ticks.
std::uint64_t LineAt(std::uint64_t time);
std::uint64_t TimeOfLine(std::uint64_t line);
// Machine time of the start of the retrace of frame `frame` (frames counted from power-on).
inline std::uint64_t RetraceStartTime(std::uint64_t frame) {
  return TimeOfLine(frame * kLinesPerFrame + kRetraceStartLine);
}

struct VgaState {
  std::uint8_t mode = 3;
  std::uint8_t memory[65536];  // A000:0000
  std::uint16_t text[16384];   // B800:0000 (32 KB; page 0 is the first 2000 cells)
  std::uint8_t dac[768];       // 6-bit components
  std::uint8_t pelMask = 0xFF;
  std::uint8_t dacReadIndex = 0, dacWriteIndex = 0, dacPhase = 0;
  bool dacReading = false;
  std::uint8_t cursorColumn = 0, cursorRow = 0;
  std::uint64_t retraces = 0;       // retrace starts since power-on
  std::uint64_t scannedFrames = 0;  // frames scanned out since power-on
};

class Vga {
 public:
  Vga();
  ~Vga();
  void Reset();  // power-on: text mode 3, cleared
  void Attach(Machine& machine);
  // The DAC's ports (vga_dac.cpp); part of Attach.
  void AttachDac(Machine& machine);

  void SetMode(std::uint8_t mode);  // the video BIOS mode set
  std::uint8_t Status(std::uint64_t now) const;
  std::uint64_t NextStatusChange(std::uint64_t now) const;
  std::uint64_t NextRetraceStart() const { return retraceDue_; }
  // The display of the frame after that retrace begins at the next frame's line 0.
  std::uint64_t NextScanOut() const { return scanOutDue_; }
  void ScanOut(Machine& machine);  // at each display start
  void FillFrame(Frame& frame) const;

  // DAC port protocol (vga_dac.cpp).
  void WriteDacReadIndex(std::uint8_t index);
  void WriteDacWriteIndex(std::uint8_t index);
  void WriteDacData(std::uint8_t value);
  std::uint8_t ReadDacData();

  // The console on the text screen (the BIOS teletype as the run time's CRT unit uses it).
  void ConsoleClear();
  void ConsoleWriteLine(const char* text);

  VgaState state;

 private:
  class RetraceSource final : public EventSource {
   public:
    explicit RetraceSource(Vga& vga) : vga_(vga) {}
    std::uint64_t Due() const override { return vga_.NextRetraceStart(); }
    void Fire(Machine& machine) override;

   private:
    Vga& vga_;
  };
  class ScanOutSource final : public EventSource {
   public:
    explicit ScanOutSource(Vga& vga) : vga_(vga) {}
    std::uint64_t Due() const override { return vga_.NextScanOut(); }
    void Fire(Machine& machine) override { vga_.ScanOut(machine); }

   private:
    Vga& vga_;
  };
  RetraceSource retrace_;
  ScanOutSource scanOut_;
  std::uint64_t firstFrame_ = 0;
  // The times of the next retrace start and display start, kept as the counts move on.
  std::uint64_t retraceDue_ = 0, scanOutDue_ = 0;
  void Rearm() {
    retraceDue_ = RetraceStartTime(state.retraces + firstFrame_);
    scanOutDue_ = TimeOfLine((state.scannedFrames + firstFrame_ + 1) * kLinesPerFrame);
  }
  std::unique_ptr<Frame> frame_;  // reused by every scan-out
};

}  // namespace pc
