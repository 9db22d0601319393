// The whole show on our real data files, on both cards, in virtual time, from the dialog to
// the exit code: the scenes in order, each ending on the position of the script, the white
// frames of the hand-over flashes, the closing card and the second module, the key rule from
// every place a key can come (the transitions keeping their time), a card missing at the
// chosen port, and the sound and the pictures of one run meeting on the rows the flashes
// mark.
//
// Each test is one run of the show and makes every check of that run; the run without a key
// is kept for the key tests to compare their transitions with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "control/startup.h"
#include "control/timeline.h"
#include "music/player.h"
#include "music/song_state.h"
#include "platform/host/picture.h"
#include "platform/host/shown_frames.h"
#include "platform/pc/machine.h"
#include "platform/pc/cards/sound_cards.h"
#include "tests/show/scene_trace.h"
#include "tests/support/virtual_pc.h"

namespace {

constexpr double kRefreshHz = pc::kVgaRefreshHz;    // mode 13h, 70.086 Hz
constexpr double kRefreshMs = 1000.0 / kRefreshHz;  // 14.27 ms
constexpr std::uint64_t kScrollerKeyMs = 10000;

std::string CardName(char answer) { return answer == '1' ? "SoundBlaster" : "Gravis"; }

using Event = test::TraceEvent;

struct FrameNote {
  std::uint64_t time;
  bool allWhite;  // every DAC entry (63, 63, 63): a white flash
  bool endCard;   // "END": colour-1 letters on black while entry 1 is white
  bool playing;   // the player runs
};

enum class KeyAt { kNone, kOpeningSweep, kHelix };

struct RunSetup {
  char deviceAnswer;  // '1' Sound Blaster, '2' Gravis Ultrasound
  KeyAt key;
  bool cardAtPort;                                     // false: the card answers elsewhere, not at the chosen 220h
  std::function<void(const pc::Frame&)> onFrame = {};  // sees every frame scanned out, too
};

// What one run leaves for the checks.
struct ShowRun : test::SceneTrace {
  int exitCode = -1;
  std::vector<std::string> errors;
  std::vector<FrameNote> frames;
  std::vector<std::uint16_t> peakPerMs;  // the card's level: the largest |sample| of each ms
  bool keyWaiting = false;
  std::uint8_t mode = 0;
  bool textEmpty = false;  // the text screen the program ends on

  // Full-white frames from each hand-over flash (a flash event outside a scene) to the first
  // frame of the scene after it, by the flash's name.
  std::map<std::string, int> WhiteFramesOfHandOvers() const {
    std::map<std::string, int> white;
    bool inScene = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
      const Event& e = events[i];
      if (e.event == "scene-start" || e.event == "scene-end") inScene = e.event == "scene-start";
      if (e.event != "flash" || inScene) continue;
      std::size_t until = frames.size();
      for (std::size_t k = i + 1; k < events.size(); ++k)
        if (events[k].event == "scene-start") {
          until = events[k].frame;
          break;
        }
      white[e.name] =
          int(std::count_if(frames.begin() + std::ptrdiff_t(e.frame), frames.begin() + std::ptrdiff_t(until),
                            [](const FrameNote& f) { return f.allWhite; }));
    }
    return white;
  }

  std::uint16_t PeakBetweenMs(std::uint64_t from, std::uint64_t to) const {
    std::uint16_t peak = 0;
    for (std::uint64_t ms = from; ms < to && ms < peakPerMs.size(); ++ms) peak = std::max(peak, peakPerMs[ms]);
    return peak;
  }
};

std::uint64_t Ms(std::uint64_t ticks) { return ticks * 1000 / pc::kTimerHz; }

ShowRun RunShow(const RunSetup& setup) {
  test::VirtualPc pc(MODE13_DATA_DIR);
  pc::SoundCardPorts ports;
  if (!setup.cardAtPort) {
    // The dialog asks for 220h; the card sits at 240h.
    (setup.deviceAnswer == '1' ? ports.soundBlaster : ports.gravis) = {0x240};
  }
  ShowRun run;
  {
    pc::SoundCards cards(pc.machine, ports);
    pc.backend.hashFrames = false;
    pc.machine.traceListener = [&](const char* event, const char* name, std::int32_t a, std::int32_t b) {
      run.events.push_back({event, name, a, b, pc.machine.Now(), run.frames.size()});
      const std::string e = event, n = name;
      if (e != "scene-start") return;
      if (n == "point-helix" && setup.key == KeyAt::kHelix)
        pc.backend.ScheduleChar(pc.machine.Now() + pc::TicksFromMs(4000), ' ');
      if (n == "end-scroller" && setup.key == KeyAt::kNone)
        pc.backend.ScheduleChar(pc.machine.Now() + pc::TicksFromMs(kScrollerKeyMs), ' ');
    };
    pc.backend.onFrame = [&](const pc::Frame& frame) {
      if (setup.onFrame) setup.onFrame(frame);
      FrameNote note{frame.time, frame.mode == 0x13, false, Playing()};
      for (int i = 0; i < 768 && note.allWhite; ++i) note.allWhite = frame.palette[i] == 63;
      if (frame.mode == 0x13 && !note.allWhite && frame.palette[3] == 63 && frame.palette[4] == 63 &&
          frame.palette[5] == 63) {
        int letters = 0, other = 0;
        for (int i = 0; i < 64000; ++i) {
          letters += frame.pixels[i] == 1;
          other += frame.pixels[i] > 1;
        }
        note.endCard = letters > 0 && other == 0;
      }
      run.frames.push_back(note);
    };
    pc.backend.onSound = [&](const pc::SoundBlock& block) {
      const double period = double(pc::kTimerHz) / block.rateHz;
      for (std::size_t i = 0; i < block.frames; ++i) {
        const std::uint64_t ms = Ms(block.time + std::uint64_t(double(i) * period));
        if (ms >= run.peakPerMs.size()) run.peakPerMs.resize(ms + 1000, 0);
        for (int c = 0; c < block.channels; ++c) {
          const int s = block.samples[i * std::size_t(block.channels) + std::size_t(c)];
          run.peakPerMs[ms] = std::max<std::uint16_t>(run.peakPerMs[ms], std::uint16_t(std::abs(s)));
        }
      }
    };
    pc.backend.ScheduleChar(pc::TicksFromMs(1), setup.deviceAnswer);
    pc.backend.ScheduleChar(pc::TicksFromMs(51), '2');  // port 220h
    if (setup.key == KeyAt::kOpeningSweep) pc.backend.ScheduleChar(pc::TicksFromMs(5000), ' ');
    run.exitCode = pc.Run(Mode13Main);
  }
  run.errors = pc.errors;
  run.keyWaiting = pc.machine.keyboard.Available();
  run.mode = pc.machine.vga.state.mode;
  run.textEmpty = true;
  for (int row = 0; row < 25; ++row) run.textEmpty = run.textEmpty && test::TextRow(pc.machine, row).empty();
  return run;
}

// The run without a key on each card, made once and kept: the key tests compare with it.
const ShowRun& PlainRun(char card) {
  static std::map<char, ShowRun> runs;
  auto it = runs.find(card);
  if (it == runs.end()) it = runs.emplace(card, RunShow({card, KeyAt::kNone, true})).first;
  return it->second;
}

// The show's scene list: every run's trace must start the scenes in its order.
const std::vector<std::string>& kScenes = kSceneNames;

// The scene loops of the script and the song position that ends each of them.
const std::vector<std::pair<std::string, int>> kEndPositions = {{"point-helix", 2},
                                                                {"shaded-cube", 4},
                                                                {"starfield-words", 8},
                                                                {"tunnel-warp", 9},
                                                                {"tunnel-warp-transposed", 10},
                                                                {"sphere-warp-1", 11},
                                                                {"sphere-warp-2", 12},
                                                                {"starfield-greetings", 16}};
const std::vector<std::pair<std::string, int>> kPhasePositions = {{"starfield-words", 6}, {"starfield-greetings", 14}};

// A key ends scene loops, never the transitions between them: each gap between two scenes,
// and the closing card with its fades and its pause, lasts as long as in the run without a
// key, to within a frame of retrace phase.
void ExpectTransitionsKeepTheirTime(const ShowRun& run, char card, std::size_t firstScene) {
  const ShowRun& plain = PlainRun(card);
  for (std::size_t i = firstScene; i < kScenes.size(); ++i) {
    const Event* plainEnd = plain.Find("scene-end", kScenes[i - 1]);
    const Event* plainStart = plain.Find("scene-start", kScenes[i]);
    const Event* keyedEnd = run.Find("scene-end", kScenes[i - 1]);
    const Event* keyedStart = run.Find("scene-start", kScenes[i]);
    ASSERT_TRUE(plainEnd && plainStart && keyedEnd && keyedStart) << kScenes[i];
    const double plainGap = double(plainStart->time - plainEnd->time);
    const double keyedGap = double(keyedStart->time - keyedEnd->time);
    EXPECT_NEAR(keyedGap, plainGap, 1.5 * double(pc::kVgaFrameTicks)) << "before " << kScenes[i];
  }
  EXPECT_NEAR(run.Seconds("end-card"), plain.Seconds("end-card"), 1.5 / kRefreshHz);
}

// Every run ends the same way: exit code 0 with no error report, text mode, the key that
// ended the last scene still in the buffer.
void ExpectCleanEnd(const ShowRun& run) {
  EXPECT_EQ(run.SceneOrder(), kScenes);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors, std::vector<std::string>{});
  EXPECT_EQ(run.mode, 3);
  EXPECT_TRUE(run.textEmpty);
  EXPECT_TRUE(run.keyWaiting);
}

// After the key every scene loop shows one frame: one pass of its loop, which waits for one
// or two retraces. A frame on a flash row adds the flash's waits (a warp's 9 or 12, the
// starfield's palette flash 5), and the starfields run one pass of each of their two phases.
void ExpectOneFramePerLoopAfter(const ShowRun& run, std::size_t firstScene) {
  for (std::size_t i = firstScene; i < kScenes.size(); ++i) {
    const std::string& name = kScenes[i];
    if (name == "end-card") continue;  // no loop: fades and a timed pause
    const Event* start = run.Find("scene-start", name);
    const Event* end = run.Find("scene-end", name);
    ASSERT_TRUE(start && end) << name;
    std::size_t most = name.rfind("starfield", 0) == 0 ? 2 * (1 + 5) : 2;
    for (const Event& e : run.events)
      if (e.event == "flash" && e.name == "warp-row" && e.time >= start->time && e.time <= end->time) most += 12;
    EXPECT_LE(run.Frames(name), most) << name;
  }
}

// A row's attack in the card's sound, and the flash of that row: when the show set the
// palette white (the trace's flash event) and the first frame that shows it.
struct SyncPoint {
  double attackMs;
  double flashMs;  // the flash event
  double frameMs;  // the first white frame's retrace
};

// The attack of a note in the level: within [fromMs, toMs), the millisecond after which the
// level rises most against the 20 ms before it; none when it does not grow by half.
std::optional<std::uint64_t> AttackBetween(const ShowRun& run, std::uint64_t fromMs, std::uint64_t toMs) {
  std::optional<std::uint64_t> best;
  double bestRatio = 1.5;
  for (std::uint64_t ms = fromMs; ms < toMs; ++ms) {
    const double before = std::max<double>(run.PeakBetweenMs(ms - 20, ms), 64);
    const double ratio = run.PeakBetweenMs(ms, ms + 2) / before;
    if (ratio >= bestRatio) {
      bestRatio = ratio;
      best = ms;
    }
  }
  return best;
}

// The flashes of the two tunnels: rows 0, 16, 32 and 48 of positions 8 and 9, where the
// music has a crash on the first row of every bar. A flash whose crash does not stand out
// of the music around it is left out.
std::vector<SyncPoint> TunnelSync(const ShowRun& run) {
  std::vector<SyncPoint> points;
  const Event* from = run.Find("scene-end", "starfield-words");
  const Event* to = run.Find("scene-end", "tunnel-warp-transposed");
  if (!from || !to) return points;
  for (const Event& e : run.events) {
    if (e.event != "flash" || e.time < from->time || e.time > to->time || e.row % 16 != 0) continue;
    const auto white = std::find_if(run.frames.begin() + std::ptrdiff_t(e.frame), run.frames.end(),
                                    [](const FrameNote& f) { return f.allWhite; });
    if (white == run.frames.end()) continue;
    // The show reads the row once a frame, so it sees the row up to two refreshes after
    // its first sample.
    const std::uint64_t flashMs = Ms(e.time);
    const auto attack = AttackBetween(run, flashMs - 2 * std::uint64_t(kRefreshMs) - 5, flashMs + 2);
    if (!attack) continue;
    points.push_back(
        {double(*attack), double(e.time) * 1000.0 / pc::kTimerHz, double(white->time) * 1000.0 / pc::kTimerHz});
  }
  return points;
}

// Sound and pictures of one run: the show sees each flash row, and the first white frame
// begins, within one refresh of the row's crash in the card's output.
void ExpectFlashesMeetTheSound(const ShowRun& run, char card) {
  const std::vector<SyncPoint> points = TunnelSync(run);
  ASSERT_GE(points.size(), 4u);
  double seenLow = 1e9, seenHigh = -1e9, shownLow = 1e9, shownHigh = -1e9;
  for (const SyncPoint& p : points) {
    const double seen = p.flashMs - p.attackMs, shown = p.frameMs - p.attackMs;
    EXPECT_GE(seen, -1.0) << "flash at " << p.flashMs << " ms";
    EXPECT_LE(seen, kRefreshMs + 1.0) << "flash at " << p.flashMs << " ms";
    EXPECT_GT(p.frameMs, p.flashMs) << "flash at " << p.flashMs << " ms";
    EXPECT_GE(shown, 0.0) << "flash at " << p.flashMs << " ms";
    EXPECT_LE(shown, kRefreshMs + 1.0) << "flash at " << p.flashMs << " ms";  // the level's 1 ms steps
    seenLow = std::min(seenLow, seen), seenHigh = std::max(seenHigh, seen);
    shownLow = std::min(shownLow, shown), shownHigh = std::max(shownHigh, shown);
  }
  std::printf(
      "%s: %zu flashes; the palette turns white %.1f .. %.1f ms after the crash, the first white "
      "frame %.1f .. %.1f ms after it\n",
      CardName(card).c_str(), points.size(), seenLow, seenHigh, shownLow, shownHigh);
}

class WholeShow : public ::testing::TestWithParam<char> {};

TEST_P(WholeShow, WithoutAKeyEverySceneEndsOnItsPositionAndTheFlashesMeetTheSound) {
  const ShowRun& run = PlainRun(GetParam());
  ExpectCleanEnd(run);
  // Every scene after the helix starts where the one before it ended: the hand-overs take
  // far less than a pattern.
  for (std::size_t i = 2; i + 2 < kScenes.size(); ++i) {
    const Event* before = run.Find("scene-end", kScenes[i - 1]);
    const Event* start = run.Find("scene-start", kScenes[i]);
    ASSERT_TRUE(before && start) << kScenes[i];
    EXPECT_EQ(start->position, before->position) << kScenes[i];
  }
  // Each hand-over flash waits 3 retraces in white (9 before the transposed tunnel). The VGA
  // takes a frame's picture as its display begins: a flash that starts just after a scene's
  // last retrace wait is in the next picture already and shows all its frames; one that
  // starts mid-frame, after a map was built, shows from the picture after (on a CRT the
  // frame it started in is white from that scan line down), one whole frame fewer.
  const std::map<std::string, int> white = {
      {"tunnel", 2}, {"tunnel-transposed", 9}, {"sphere-1", 2}, {"sphere-2", 2}, {"greetings", 3}};
  EXPECT_EQ(run.WhiteFramesOfHandOvers(), white);
  for (const auto& [name, position] : kEndPositions) {
    const Event* end = run.Find("scene-end", name);
    ASSERT_NE(end, nullptr) << name;
    EXPECT_EQ(end->position, position) << name;
    EXPECT_LE(end->row, 1) << name;  // seen within the first row of its position
  }
  for (const auto& [name, position] : kPhasePositions) {
    const Event* phase = run.Find("scene-phase", name);
    ASSERT_NE(phase, nullptr) << name;
    EXPECT_EQ(phase->position, position) << name;
    EXPECT_LE(phase->row, 1) << name;
  }
  const Event* ball = run.Find("scene-end", "rolling-ball");
  ASSERT_NE(ball, nullptr);
  EXPECT_EQ(ball->position, 17);
  EXPECT_EQ(ball->row, 62);
  EXPECT_GT(run.Seconds("opening-sweep"), 16.0);
  EXPECT_LT(run.Seconds("opening-sweep"), 16.6);

  // "END" in full white for the 4,000 ms pause, a frame either way at its edges.
  const auto endFrames =
      std::count_if(run.frames.begin(), run.frames.end(), [](const FrameNote& f) { return f.endCard; });
  EXPECT_NEAR(double(endFrames), 4.0 * kRefreshHz, 2.0);
  // Two fades of 64 frames around the pause.
  EXPECT_NEAR(run.Seconds("end-card"), 4.0 + 128 / kRefreshHz, 0.1);

  // Module 1 stops in the closing card; module 2 is heard once the scroller runs, and it
  // plays until the key ends the scroller, ten seconds in.
  const Event* card = run.Find("scene-start", "end-card");
  const Event* scroller = run.Find("scene-start", "end-scroller");
  const Event* scrollerEnd = run.Find("scene-end", "end-scroller");
  ASSERT_TRUE(card && scroller && scrollerEnd);
  const std::uint64_t quietFrom = Ms(card->time) + 1000 + std::uint64_t(64 * kRefreshMs);
  EXPECT_EQ(run.PeakBetweenMs(quietFrom, Ms(scroller->time)), 0) << "the closing card is silent";
  EXPECT_GT(run.PeakBetweenMs(Ms(scroller->time), Ms(scroller->time) + 2000), 1000) << "module 2 is heard";
  EXPECT_GT(run.PeakBetweenMs(Ms(scrollerEnd->time) - 2000, Ms(scrollerEnd->time)), 1000);
  bool playedThroughout = true;
  for (const FrameNote& f : run.frames)
    if (f.time > scroller->time + pc::TicksFromMs(100) && f.time < scrollerEnd->time) playedThroughout &= f.playing;
  EXPECT_TRUE(playedThroughout);
  EXPECT_LT(scrollerEnd->position, 17) << "module 2 runs from its beginning";
  EXPECT_NEAR(run.Seconds("end-scroller"), kScrollerKeyMs / 1000.0, 2 / kRefreshHz);

  ExpectFlashesMeetTheSound(run, GetParam());
}

TEST_P(WholeShow, AKeyInTheHelixEndsEveryLaterLoopAfterOneFrame) {
  const ShowRun run = RunShow({GetParam(), KeyAt::kHelix, true});
  ExpectCleanEnd(run);
  EXPECT_NEAR(run.Seconds("point-helix"), 4.0, 2 / kRefreshHz);
  ExpectOneFramePerLoopAfter(run, 2);
  ExpectTransitionsKeepTheirTime(run, GetParam(), 2);
}

TEST_P(WholeShow, AKeyInTheOpeningSweepIsKeptForTheHelix) {
  const ShowRun run = RunShow({GetParam(), KeyAt::kOpeningSweep, true});
  ExpectCleanEnd(run);
  // The sweep makes no key test: it keeps its sixteen seconds.
  EXPECT_GT(run.Seconds("opening-sweep"), 16.0);
  ExpectOneFramePerLoopAfter(run, 1);
}

TEST_P(WholeShow, WithNoCardAtThePortTheShowRunsSilentToTheKey) {
  const ShowRun run = RunShow({GetParam(), KeyAt::kHelix, false});
  ExpectCleanEnd(run);
  // StartPlayback refuses: nothing plays, no song position ends the helix, only the key.
  EXPECT_TRUE(std::none_of(run.frames.begin(), run.frames.end(), [](const FrameNote& f) { return f.playing; }));
  EXPECT_EQ(run.PeakBetweenMs(0, run.peakPerMs.size()), 0);
  EXPECT_NEAR(run.Seconds("point-helix"), 4.0, 2 / kRefreshHz);
  ExpectOneFramePerLoopAfter(run, 2);
}

INSTANTIATE_TEST_SUITE_P(Cards, WholeShow, ::testing::Values('1', '2'),
                         [](const ::testing::TestParamInfo<char>& info) { return CardName(info.param); });

// The flash-safe mode as the window shows it: every frame scanned out takes the one path of the
// window's pictures (pc::ShownFrames: a frame is published when it changes the screen), and
// the screen's picture at every refresh in mode 13h goes to scripts/count-flashes.sh as raw
// frames: on both cards the whole show has no second with more than three flashes.
TEST(Show, TheWindowsFramesInTheFlashSafeModeHoldAtMostThreeFlashesASecond) {
  std::signal(SIGPIPE, SIG_IGN);  // a counter that failed is reported by its status
  for (const char card : {'1', '2'}) {
    const std::string report = std::string(MODE13_BINARY_DIR) + "/flash-count-" + card + ".txt";
    const std::string command =
        std::string(MODE13_SOURCE_DIR) + "/scripts/count-flashes.sh - --check > '" + report + "' 2>&1";
    std::FILE* counter = popen(command.c_str(), "w");
    ASSERT_NE(counter, nullptr);
    pc::ShownFrames screen(true);
    std::vector<std::uint32_t> pixels(64000);
    std::vector<std::uint8_t> rgb(64000 * 3);
    std::uint64_t held = 0;
    RunSetup setup{card, KeyAt::kNone, true};
    setup.onFrame = [&](const pc::Frame& frame) {
      if (screen.Offer(frame) && screen.Shown().mode == 0x13) {
        pc::RenderMode13(screen.Shown(), pixels.data());
        for (int p = 0; p < 64000; ++p)
          for (int c = 0; c < 3; ++c)
            rgb[std::size_t(3 * p + c)] = std::uint8_t(pixels[std::size_t(p)] >> (16 - 8 * c));
      }
      held = screen.Held();
      if (screen.HaveShown() && screen.Shown().mode == 0x13) std::fwrite(rgb.data(), 1, rgb.size(), counter);
    };
    const ShowRun run = RunShow(setup);
    const int status = pclose(counter);
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(run.exitCode, 0) << card;
    EXPECT_EQ(status, 0) << "card " << card << ": " << text.str();
    EXPECT_NE(text.str().find("at most 3.0 and 0.0 red in any one second"), std::string::npos) << text.str();
    EXPECT_GT(held, 0u) << card << ": the show's flashes are more than three a second, so some are held";
    std::remove(report.c_str());
  }
}

}  // namespace
