// The VGA: the DAC's indexes, the input status port, the scan-out of each frame, the mode
// sets of the video BIOS and the text console.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/pc.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::VirtualPc;

TEST(Dac, WriteIndexAutoIncrementsAndKeepsSixBits) {
  VirtualPc pc;
  pc.Run([] {
    pc::VideoBiosSetMode(0x13);
    pc::PortOut8(0x3C8, 255);
    for (std::uint8_t v : {0x41, 0x82, 0xFF, 1, 2, 3}) pc::PortOut8(0x3C9, v);  // 255, then 0
    pc::PortOut8(0x3C7, 255);
    EXPECT_EQ(pc::PortIn8(0x3C9), 0x01);  // 41h keeps its low six bits
    EXPECT_EQ(pc::PortIn8(0x3C9), 0x02);
    EXPECT_EQ(pc::PortIn8(0x3C9), 0x3F);
    EXPECT_EQ(pc::PortIn8(0x3C9), 1);  // the read index moved on to entry 0
    EXPECT_EQ(pc::PortIn8(0x3C7), 3);  // DAC state: reading
    EXPECT_EQ(pc::PortIn8(0x3C8), 1);  // the write index wrapped to 1
  });
}

TEST(Dac, TheReadIndexMovesOnAfterThreeComponents) {
  // One index write, then two whole entries read: 10's red, green, blue, then 11's.
  VirtualPc pc;
  pc.Run([] {
    pc::PortOut8(0x3C8, 10);
    for (std::uint8_t v : {1, 2, 3, 4, 5, 6}) pc::PortOut8(0x3C9, v);
    pc::PortOut8(0x3C7, 10);
    for (std::uint8_t want : {1, 2, 3, 4, 5, 6}) EXPECT_EQ(pc::PortIn8(0x3C9), want);
    // A new read index starts at red again, even in the middle of an entry.
    pc::PortOut8(0x3C7, 11);
    EXPECT_EQ(pc::PortIn8(0x3C9), 4);
    pc::PortOut8(0x3C7, 10);
    EXPECT_EQ(pc::PortIn8(0x3C9), 1);
  });
}

TEST(Dac, WritingAnIndexRestartsTheColourPhase) {
  VirtualPc pc;
  pc.Run([] {
    pc::PortOut8(0x3C8, 10);
    pc::PortOut8(0x3C9, 5);  // red only
    pc::PortOut8(0x3C8, 20);
    pc::PortOut8(0x3C9, 7);
    pc::PortOut8(0x3C9, 8);
    pc::PortOut8(0x3C9, 9);
  });
  EXPECT_EQ(pc.machine.vga.state.dac[10 * 3], 5);
  EXPECT_EQ(pc.machine.vga.state.dac[20 * 3 + 0], 7);
  EXPECT_EQ(pc.machine.vga.state.dac[20 * 3 + 2], 9);
}

TEST(InputStatus, RetraceBitOnlyDuringTheTwoLinePulse) {
  VirtualPc pc;
  const pc::Vga& vga = pc.machine.vga;
  const std::uint64_t frame = 5;
  const std::uint64_t start = pc::RetraceStartTime(frame);
  const std::uint64_t end = pc::TimeOfLine(frame * pc::kLinesPerFrame + pc::kRetraceEndLine);
  EXPECT_EQ(vga.Status(start - 1) & 8, 0);
  EXPECT_EQ(vga.Status(start) & 8, 8);
  EXPECT_EQ(vga.Status(end - 1) & 8, 8);
  EXPECT_EQ(vga.Status(end) & 8, 0);
  EXPECT_NEAR(double(end - start), 2 * 37.916, 1.0);  // 63.6 microseconds
  // 70.0863 frames a second: 17024.47 ticks a frame.
  EXPECT_NEAR(double(pc::RetraceStartTime(frame + 1000) - start) / 1000.0, 17024.47, 0.01);
  // Display disabled from line 400 to the end of the frame.
  EXPECT_EQ(vga.Status(pc::TimeOfLine(frame * 449 + 399)) & 1, 0);
  EXPECT_EQ(vga.Status(pc::TimeOfLine(frame * 449 + 400)) & 1, 1);
  EXPECT_EQ(vga.Status(pc::TimeOfLine(frame * 449 + 449)) & 1, 0);
}

TEST(ScanOut, EachFrameShowsWhatWasWrittenBeforeItsDisplayBegan) {
  VirtualPc pc;
  std::vector<std::pair<int, int>> shown;  // (pixel 0, red of entry 7) of each frame
  std::vector<std::uint64_t> times;
  pc.backend.onFrame = [&](const pc::Frame& f) {
    shown.emplace_back(f.pixels[0], f.palette[7 * 3]);
    times.push_back(f.time);
  };
  pc.Run([&] {
    pc::VideoBiosSetMode(0x13);
    std::uint8_t* screen = pc::VideoMemory();
    pc::EndOfFrame();  // a retrace starts: the blank before a display
    screen[0] = 7;
    screen[64000] = 99;  // beyond the shown bytes
    pc::PortOut8(0x3C8, 7);
    pc::PortOut8(0x3C9, 33);  // written in the blank: shown in this frame
    pc::Delay(5);
    pc::PortOut8(0x3C8, 7);
    pc::PortOut8(0x3C9, 11);  // written during the display: in the next one
    pc::EndOfFrame();
    pc::Delay(2);
  });
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2], std::make_pair(7, 33));
  EXPECT_EQ(shown.back(), std::make_pair(7, 11));
  // A frame's display begins 37 lines after its retrace, once a refresh.
  const std::uint64_t last = times.back();
  EXPECT_EQ(last, pc::TimeOfLine(pc::LineAt(last)));
  EXPECT_EQ(pc::LineAt(last) % pc::kLinesPerFrame, 0u);
  EXPECT_NEAR(double(last - times[times.size() - 2]), 17024.47, 1.0);
}

TEST(EndOfFrame, AFrameWithoutARetraceOfItsOwnLastsOneRefresh) {
  VirtualPc pc;
  pc.Run([&] {
    pc::EndOfFrame();
    const std::uint64_t first = pc.machine.Now();
    pc::EndOfFrame();
    const std::uint64_t second = pc.machine.Now();
    EXPECT_NEAR(double(second - first), 17024.47, 2.0);
    pc::Delay(100);  // seven retraces pass: no further wait
    const std::uint64_t before = pc.machine.Now();
    pc::EndOfFrame();
    EXPECT_LT(pc.machine.Now() - before, 10u);
    // Retraces waited before a scene's first frame (its transition) are not the frame's own.
    pc::Delay(100);
    pc::BeginFrame();
    const std::uint64_t begun = pc.machine.Now();
    pc::EndOfFrame();
    EXPECT_GT(pc.machine.Now() - begun, 0u);
    EXPECT_TRUE(pc.machine.vga.Status(pc.machine.Now()) & 8);  // held to the next retrace
  });
}

TEST(VideoBios, ModeSetsClearTheirMemory) {
  VirtualPc pc;
  pc.Run([&] {
    pc::VideoBiosSetMode(0x13);
    pc::VideoMemory()[65535] = 1;
    pc::VideoBiosSetMode(0x13);
    EXPECT_EQ(pc::VideoMemory()[65535], 0);
    pc::ConsoleWriteLine("hello");
    pc::VideoBiosSetMode(3);
    EXPECT_EQ(test::TextRow(pc.machine, 0), "");
    EXPECT_EQ(pc.machine.vga.state.text[0], 0x0720);
  });
}

TEST(Console, LinesAppearAtTheCursorAndClearEmptiesTheScreen) {
  VirtualPc pc;
  pc.Run([&] {
    pc::ConsoleWriteLine("first");
    pc::ConsoleWriteLine("second");
    EXPECT_EQ(test::TextRow(pc.machine, 0), "first");
    EXPECT_EQ(test::TextRow(pc.machine, 1), "second");
    EXPECT_EQ(pc.machine.vga.state.cursorRow, 2);
    for (int i = 0; i < 30; ++i) pc::ConsoleWriteLine(("line " + std::to_string(i)).c_str());
    EXPECT_EQ(test::TextRow(pc.machine, 23), "line 29");  // the screen scrolled
    pc::ConsoleClear();
    EXPECT_EQ(test::TextRow(pc.machine, 23), "");
    EXPECT_EQ(pc.machine.vga.state.cursorRow, 0);
  });
}

}  // namespace
