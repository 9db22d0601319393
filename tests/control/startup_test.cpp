// The device dialog, the shutdown and a whole run of the show in virtual time.
#include <gtest/gtest.h>

#include "control/services.h"
#include "control/startup.h"
#include "gfx/display.h"
#include "music/song_state.h"
#include "platform/pc.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::TextRow;
using test::VirtualPc;

// Each test builds its own VirtualPc, hands it keys before or during the run, and starts one
// routine of the program inside Run, whose return value is the exit code. Screens are read through
// the onFrame callback while the routine runs, or from the machine after it ends. The answers and
// the volume are globals that outlive a run, so tests set or read them directly.
struct DialogCase {
  const char* keys;  // typed in this order
  char deviceAnswer;
  char portAnswer;
  std::uint16_t kind;
  std::uint16_t port;
  const char* why;
};

TEST(Dialog, TakesOnlyTheOfferedKeysAndDerivesTheDeviceAndPort) {
  // The expected port is 0x200 plus 16 times the digit typed: '4' gives 0x240 and '8' gives 0x280.
  const DialogCase cases[] = {
      {"11", '1', '1', 1, 0x210, "the first answers"},
      {"03a1"
       "09"
       "8",
       '1', '8', 1, 0x280, "0, 3 and letters at the first question, 0 and 9 at the second"},
      {"24", '2', '4', 2, 0x240, "Gravis Ultrasound at 240h"},
      {"2\r 7", '2', '7', 2, 0x270, "Enter and space are ignored too"},
  };
  for (const DialogCase& c : cases) {
    VirtualPc pc;
    pc.Type(c.keys);
    EXPECT_EQ(pc.Run(AskSoundDevice), 0) << c.why;
    EXPECT_EQ(DeviceAnswer, c.deviceAnswer) << c.why;
    EXPECT_EQ(PortAnswer, c.portAnswer) << c.why;
    EXPECT_EQ(AnsweredDeviceKind(), c.kind) << c.why;
    EXPECT_EQ(AnsweredPortBase(), c.port) << c.why;
    EXPECT_FALSE(pc.machine.keyboard.Available()) << c.why;  // every key typed was consumed
  }
}

TEST(Dialog, ShowsItsQuestionsAndContinuesAtOnceOnAnAcceptedKey) {
  VirtualPc pc;
  std::vector<std::string> firstScreen, secondScreen;
  pc.backend.ScheduleChar(pc::TicksFromMs(100), '1');
  pc.backend.ScheduleChar(pc::TicksFromMs(200), '5');
  pc.backend.onFrame = [&](const pc::Frame&) {
    const std::uint64_t ms = pc.machine.Now() * 1000 / pc::kTimerHz;
    // The window lies before the first key at 100 ms, and the one below lies between the two keys,
    // so each captures a settled screen. The empty() test keeps only the first frame that falls
    // inside.
    if (ms > 50 && ms < 90 && firstScreen.empty())
      for (int row = 0; row < 4; ++row) firstScreen.push_back(TextRow(pc.machine, row));
    if (ms > 150 && ms < 190 && secondScreen.empty())
      for (int row = 0; row < 10; ++row) secondScreen.push_back(TextRow(pc.machine, row));
  };
  pc.Run([&] {
    AskSoundDevice();
    // The port key came at 200 ms; the dialog is done within a few accesses after it.
    EXPECT_LT(pc.machine.Now(), pc::TicksFromMs(201));
  });
  EXPECT_EQ(firstScreen,
            (std::vector<std::string>{"Choose your sonic coupler:", "1 - Sound blaster", "2 - Gravis Ultrasound", ""}));
  EXPECT_EQ(secondScreen, (std::vector<std::string>{"Choose your port number:", "1 - $210", "2 - $220", "3 - $230",
                                                    "4 - $240", "5 - $250", "6 - $260", "7 - $270", "8 - $280", ""}));
}

TEST(Dialog, ACoprocessorIsRequired) {
  pc::MachineConfig config;
  config.coprocessor = false;
  VirtualPc pc(".", config);
  // No key is typed here, so the refusal has to come without any answer to the dialog.
  EXPECT_EQ(pc.Run(Mode13Main), 255);
  EXPECT_EQ(TextRow(pc.machine, 0), "Numeric co-processor required");
}

TEST(Shutdown, FadesToTextModeWithAnEmptyScreenAndLeavesAWaitingKey) {
  VirtualPc pc;
  pc.backend.ScheduleChar(pc::TicksFromMs(5), 'q');
  std::uint64_t fadeFrames = 0;
  // Only frames in mode 13h count, so text frames after the switch cannot make up the 64 expected
  // below.
  pc.backend.onFrame = [&](const pc::Frame& f) { fadeFrames += f.mode == 0x13; };
  const int exitCode = pc.Run([&] {
    SetMode13h();
    MasterVolume = 64;
    FillPage(200, Screen);
    SetColor(200, 63, 63, 63);
    ShutDown();
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(pc.machine.vga.state.mode, 3);
  for (int row = 0; row < 25; ++row) EXPECT_EQ(TextRow(pc.machine, row), "");
  EXPECT_EQ(MasterVolume, 0);
  EXPECT_GE(fadeFrames, 64u);
  ASSERT_TRUE(pc.machine.keyboard.Available());
  // The low byte of a BIOS key word is the character, the high byte its scan code.
  EXPECT_EQ(pc.machine.keyboard.Peek() & 0xFF, 'q');
}

// Types the dialog's answers, and a key a second into the show so that every scene shows
// one frame and the run ends by itself.
int RunShow(VirtualPc& pc) {
  pc.Type("12", 10, 20);
  pc.backend.ScheduleChar(pc::TicksFromMs(1000), ' ');
  return pc.Run(Mode13Main);
}

TEST(WholeRun, TheSameScriptGivesTheSameFrames) {
  // Both runs share one process, so globals left over from the first must not alter the second.
  VirtualPc first(MODE13_DATA_DIR), second(MODE13_DATA_DIR);
  EXPECT_EQ(RunShow(first), 0);
  EXPECT_EQ(RunShow(second), 0);
  // The message is evaluated only on failure, so front() is never called on an empty list.
  EXPECT_TRUE(first.errors.empty()) << first.errors.front();
  // Without this lower bound, two runs that showed nothing would also compare equal.
  EXPECT_GT(first.backend.frames, 64u);
  EXPECT_EQ(first.backend.frames, second.backend.frames);
  EXPECT_EQ(first.backend.frameHash, second.backend.frameHash);
  EXPECT_EQ(first.machine.vga.state.mode, 3);
}

}  // namespace
