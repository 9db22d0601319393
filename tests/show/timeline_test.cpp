// The whole show in virtual time, from the dialog to the exit code: the scenes in order,
// each ending on its song position, the closing card, the second module, and the rule that
// one key ends every later scene after a single frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "control/startup.h"
#include "music/player.h"
#include "platform/machine.h"
#include "platform/sound_cards.h"
#include "tests/show/show_fixture.h"
#include "tests/show/scene_trace.h"
#include "tests/support/virtual_pc.h"

namespace {

// One refresh of mode 13h in timer ticks (70.086 Hz).
constexpr double kFrameTicks = 1193182.0 / 70.086;

using Event = test::TraceEvent;

// What a whole run leaves for the checks.
struct ShowRun : test::SceneTrace {
  int exitCode = -1;
  std::uint64_t endFrames = 0;          // frames showing "END" in full white
  std::uint64_t soundAfterScroller = 0; // non-zero samples once the end scroller runs
  bool scrollerPlaying = false;         // the player runs module 2 during the scroller
  bool keyLeftWaiting = false;
  std::uint8_t lastMode = 0;
  bool lastTextEmpty = false;
  std::vector<std::string> errors;      // the run time's reports
  // Frames in full white (all 256 entries 63, 63, 63) from each hand-over flash to the first
  // frame of the scene after it, by the flash's name in the trace.
  std::map<std::string, int> whiteFrames;
};

bool AllWhite(const pc::Frame& frame) {
  return std::all_of(std::begin(frame.palette), std::end(frame.palette), [](std::uint8_t c) { return c == 63; });
}

// Runs the show on the fixture data with the Sound Blaster at 220h. `keyAfterHelixStartMs`
// (when set) presses a key that long after the helix starts; otherwise a key ends the end
// scroller `scrollerMs` after it starts.
ShowRun RunShow(const std::string& folderName, int keyAfterHelixStartMs, int scrollerMs = 10000) {
  const std::string folder = test::MakeShowFolder(folderName);
  test::VirtualPc pc(folder);
  pc::SoundCards cards(pc.machine);
  ShowRun run;
  std::uint64_t keyAt = 0;
  bool inScroller = false, inEndCard = false;
  std::string flash;   // the hand-over flash running, until its scene starts
  bool inScene = false;
  pc.machine.traceListener = [&](const char* event, const char* name, std::int32_t a, std::int32_t b) {
    run.events.push_back({event, name, a, b, pc.machine.Now(), 0});
    const std::string e = event, n = name;
    if (e == "flash" && !inScene) flash = n;   // not the flashes within a warp
    if (e == "scene-start") flash.clear();
    if (e == "scene-start" || e == "scene-end") inScene = e == "scene-start";
    if (e == "scene-start" && n == "point-helix" && keyAfterHelixStartMs >= 0)
      keyAt = pc.machine.Now() + pc::TicksFromMs(keyAfterHelixStartMs);
    if (n == "end-card") inEndCard = e == "scene-start";
    if (e == "scene-start" && n == "end-scroller") {
      inScroller = true;
      if (keyAfterHelixStartMs < 0) keyAt = pc.machine.Now() + pc::TicksFromMs(scrollerMs);
    }
  };
  pc.backend.hashFrames = false;
  pc.backend.onFrame = [&](const pc::Frame& frame) {
    if (keyAt != 0 && frame.time >= keyAt) {
      pc.machine.PressKey(0x1C0D);   // Enter
      keyAt = 0;
    }
    if (inScroller && Playing()) run.scrollerPlaying = true;
    if (!flash.empty() && frame.mode == 0x13 && AllWhite(frame)) ++run.whiteFrames[flash];
    // "END": white letters (colour 1 added to black) on a black screen while entry 1 is
    // still full white.
    if (inEndCard && frame.mode == 0x13 && frame.palette[3] == 63 && frame.palette[4] == 63 &&
        frame.palette[5] == 63) {
      int letters = 0, other = 0;
      for (int i = 0; i < 64000; ++i) {
        letters += frame.pixels[i] == 1;
        other += frame.pixels[i] > 1;
      }
      run.endFrames += letters > 0 && other == 0;
    }
  };
  pc.backend.onSound = [&](const pc::SoundBlock& block) {
    if (!inScroller) return;
    for (std::size_t i = 0; i < block.frames * std::size_t(block.channels); ++i)
      run.soundAfterScroller += block.samples[i] != 0;
  };
  pc.Type("12");   // Sound Blaster, port 220h
  run.exitCode = pc.Run(Mode13Main);
  run.keyLeftWaiting = pc.machine.keyboard.Available();
  run.lastMode = pc.machine.vga.state.mode;
  run.errors = pc.errors;
  run.lastTextEmpty = true;
  for (int row = 0; row < 25; ++row) run.lastTextEmpty = run.lastTextEmpty && test::TextRow(pc.machine, row).empty();
  return run;
}

const std::vector<std::string> kScenes = {
    "opening-sweep",   "point-helix",   "shaded-cube",         "starfield-words",
    "tunnel-warp",     "tunnel-warp-transposed", "sphere-warp-1", "sphere-warp-2",
    "starfield-greetings", "rolling-ball", "end-card",      "end-scroller"};

// The scene loops and the song position each ends on (module 1).
const std::map<std::string, int> kEndPositions = {
    {"point-helix", 2},   {"shaded-cube", 4},   {"starfield-words", 8}, {"tunnel-warp", 9},
    {"tunnel-warp-transposed", 10}, {"sphere-warp-1", 11}, {"sphere-warp-2", 12},
    {"starfield-greetings", 16}};

class WholeShow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plain = new ShowRun(RunShow("plain", -1));
    keyed = new ShowRun(RunShow("key-in-helix", 3000));
  }
  static void TearDownTestSuite() {
    delete plain;
    delete keyed;
  }
  static ShowRun* plain;
  static ShowRun* keyed;
};
ShowRun* WholeShow::plain = nullptr;
ShowRun* WholeShow::keyed = nullptr;

TEST_F(WholeShow, ScenesRunInOrderAndEndOnTheirSongPositions) {
  const ShowRun& run = *plain;
  EXPECT_EQ(run.SceneOrder(), kScenes);
  for (const auto& [name, position] : kEndPositions) {
    const Event* end = run.Find("scene-end", name);
    ASSERT_NE(end, nullptr) << name;
    EXPECT_EQ(end->position, position) << name;
    EXPECT_LE(end->row, 1) << name;   // seen within the first row of the position
  }
  // Every scene after the helix starts where the one before it ended: the hand-overs take
  // far less than a pattern.
  for (std::size_t i = 2; i + 2 < kScenes.size(); ++i) {
    const Event* before = run.Find("scene-end", kScenes[i - 1]);
    const Event* start = run.Find("scene-start", kScenes[i]);
    ASSERT_TRUE(before && start) << kScenes[i];
    EXPECT_EQ(start->position, before->position) << kScenes[i];
  }
  // The ball ends exactly on row 62 of position 17.
  const Event* ball = run.Find("scene-end", "rolling-ball");
  ASSERT_NE(ball, nullptr);
  EXPECT_EQ(ball->position, 17);
  EXPECT_EQ(ball->row, 62);
  // The silent opening: sixteen seconds and a little.
  EXPECT_GT(run.Seconds("opening-sweep"), 16.0);
  EXPECT_LT(run.Seconds("opening-sweep"), 16.3);
}

TEST_F(WholeShow, EachHandOverFlashShowsItsWhiteFrames) {
  // Each flash waits 3 retraces in white (9 before the transposed tunnel). The VGA takes a
  // frame's picture as its display begins: a flash that starts just after a scene's last
  // retrace wait is in the next picture already and shows all its frames; one that starts
  // mid-frame, after a map was built, shows from the picture after (the frame it started in
  // is white from that scan line down on a CRT), one whole frame fewer.
  const std::map<std::string, int> want = {
      {"tunnel", 2}, {"tunnel-transposed", 9}, {"sphere-1", 2}, {"sphere-2", 2}, {"greetings", 3}};
  EXPECT_EQ(plain->whiteFrames, want);
}

TEST_F(WholeShow, TheClosingCardShowsEndForFourSecondsThenModuleTwoPlaysUntilTheKey) {
  const ShowRun& run = *plain;
  // "END" in full white for the 4,000 ms pause (a frame either way at the edges).
  EXPECT_NEAR(double(run.endFrames), 4.0 * 70.086, 2.0);
  // Two fades of 64 frames around the pause.
  EXPECT_NEAR(run.Seconds("end-card"), 4.0 + 128 / 70.086, 0.1);
  // Module 2 starts from its beginning: ten seconds of 0.12 s rows in, it stands at
  // position 1 (module 1 had reached 17).
  EXPECT_TRUE(run.scrollerPlaying);
  EXPECT_GT(run.soundAfterScroller, 0u);
  const Event* scroller = run.Find("scene-end", "end-scroller");
  ASSERT_NE(scroller, nullptr);
  EXPECT_EQ(scroller->position, 1);
  EXPECT_NEAR(run.Seconds("end-scroller"), 10.0, 0.05);
  // The scripted key ended the scroller and stays in the buffer; text mode, exit code 0.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors, std::vector<std::string>{});
  EXPECT_TRUE(run.keyLeftWaiting);
  EXPECT_EQ(run.lastMode, 3);
  EXPECT_TRUE(run.lastTextEmpty);
}

TEST_F(WholeShow, AKeyInTheHelixEndsEveryLaterLoopAfterOneFrame) {
  const ShowRun& run = *keyed;
  EXPECT_EQ(run.SceneOrder(), kScenes);
  EXPECT_NEAR(run.Seconds("point-helix"), 3.0, 0.05);
  // Every later scene loop (both phases of the starfields, the end scroller too) shows one
  // frame: well under the length of one row of the music. A warp frame on a flash row adds
  // its nine or twelve retraces.
  for (const std::string& name : kScenes) {
    if (name == "opening-sweep" || name == "point-helix" || name == "end-card") continue;
    EXPECT_LT(run.Seconds(name), 16 * kFrameTicks / 1193182.0) << name;
  }
  // The transitions keep their full time: every gap between two scenes, and the closing
  // card with its fades and its pause, lasts as long as in the run without a key, to within
  // a frame of retrace phase.
  for (std::size_t i = 2; i < kScenes.size(); ++i) {
    const Event* plainEnd = plain->Find("scene-end", kScenes[i - 1]);
    const Event* plainStart = plain->Find("scene-start", kScenes[i]);
    const Event* keyedEnd = run.Find("scene-end", kScenes[i - 1]);
    const Event* keyedStart = run.Find("scene-start", kScenes[i]);
    ASSERT_TRUE(plainEnd && plainStart && keyedEnd && keyedStart) << kScenes[i];
    const double plainGap = double(plainStart->time - plainEnd->time);
    const double keyedGap = double(keyedStart->time - keyedEnd->time);
    EXPECT_NEAR(keyedGap, plainGap, 1.5 * kFrameTicks) << "before " << kScenes[i];
  }
  EXPECT_NEAR(run.Seconds("end-card"), plain->Seconds("end-card"), 1.5 / 70.086);
  EXPECT_NEAR(double(run.endFrames), double(plain->endFrames), 1.0);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.keyLeftWaiting);
  EXPECT_EQ(run.lastMode, 3);
}

}  // namespace
