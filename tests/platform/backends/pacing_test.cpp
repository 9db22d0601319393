// The real-time back ends' pacing loop (paced_backend.h) on a host clock of the test's own:
// the host is taken as infinitely fast (a run ahead costs it no time, an access of the program
// one tick), so what the keys cost on the host's clock is only what the loop lets pass. Live,
// machine time then moves exactly as in virtual time, and every frame shown must be the
// recording's frame of the same number. The keys are those of the window and the page:
// Page Down (the next scene), Page Up (the scene before, from power-on), a key for the show,
// and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/startup.h"
#include "control/timeline.h"
#include "platform/backends/paced_backend.h"
#include "platform/backends/virtual/virtual_backend.h"
#include "platform/host/bios_keys.h"
#include "platform/host/run_digest.h"
#include "platform/pc/cards/sound_cards.h"

namespace {

using namespace pc;

constexpr std::uint64_t Ms(double ms) { return std::uint64_t(ms * double(kTimerHz) / 1000.0); }
double Seconds(std::uint64_t ticks) { return double(ticks) / double(kTimerHz); }

// The most a key may wait on the host's clock before it acts: the pacing loop's longest sleep
// (10 ms) and a little.
constexpr std::uint64_t kPromptTicks = kTimerHz * 12 / 1000;
constexpr int kClosed = 99;  // the exit code of a run the test closes
// A run whose machine gets this far (the show is over in about 200 s; a run ahead gives up
// after 600) is stopped with kRanAway: the test's host clock does not move while running ahead.
constexpr std::uint64_t kRanAwayTicks = 1000 * kTimerHz;
constexpr int kRanAway = 98;

// The recording: the whole show in virtual time, the dialog's keys in the buffer at power-on
// (as the paced loop types them), stopped a few seconds into the end scroller.
struct Recording {
  std::map<std::string, std::uint64_t> sceneStart;  // machine time
  std::vector<std::uint64_t> frameHash;             // by frame number
};

const Recording& TheRecording() {
  static const Recording recording = [] {
    Recording r;
    VirtualBackend backend(MODE13_DATA_DIR);
    backend.hashFrames = false;
    Machine machine(backend);
    std::uint64_t scrollerAt = 0;
    machine.traceListener = [&](const char* event, const char* name, std::int32_t, std::int32_t) {
      if (std::strcmp(event, "scene-start") != 0) return;
      r.sceneStart[name] = machine.Now();
      if (std::strcmp(name, "end-scroller") == 0) scrollerAt = machine.Now();
    };
    backend.onFrame = [&](const Frame& frame) {
      r.frameHash.resize(frame.number + 1);
      r.frameHash[frame.number] = HashFrame(frame);
      if (scrollerAt && frame.time > scrollerAt + 8 * kTimerHz) throw ProgramEnded{0};
    };
    for (const char c : std::string("12")) machine.PressKey(KeyWordForChar(c));
    machine.Run(WithSoundCards(Mode13Main));
    machine.Run(WithSoundCards(PutRightStoppedShow));
    return r;
  }();
  return recording;
}

// What the host holds across the runs of one show (a Page Up starts a new machine and a new
// back end): its clock, the keys to press on it, and what it saw.
struct Host {
  enum class Key { kNextScene, kPreviousScene, kShowKey, kClose };
  struct Press {
    std::uint64_t at;  // the host's clock (ticks since it started)
    Key key;
    char typed = ' ';  // the show's key
  };
  struct Event {
    std::string scene;
    std::uint64_t host, machine;
  };
  struct Shown {
    std::uint64_t number, hash, host, machine;
  };
  std::uint64_t wall = 0;
  std::vector<Press> presses;  // in time order
  std::size_t nextPress = 0;
  std::vector<Press> pressed;  // as they were taken, at the host's time then
  std::vector<Event> starts;   // the scenes that started live
  std::vector<Event> landed;   // where a run ahead landed
  std::vector<Shown> frames;   // the frames shown
  // Called at each live scene start: may schedule presses (kept in order).
  std::function<void(Host&, const std::string&)> onScene;
  void Schedule(std::uint64_t at, Key key, char typed = ' ') {
    presses.insert(std::upper_bound(presses.begin() + std::ptrdiff_t(nextPress), presses.end(), at,
                                    [](std::uint64_t t, const Press& p) { return t < p.at; }),
                   {at, key, typed});
  }
};

// The paced loop on the test's host clock. Live, an access of the main program costs the host
// one tick (as virtual time costs the machine), one of a handler too, and a sleep lasts
// exactly as long as asked.
class VirtualHost final : public PacedBackend {
 public:
  explicit VirtualHost(Host& host)
      : PacedBackend(kTimerHz * 2 / 1000, kTimerHz * 10 / 1000),
        host_(host),
        offset_(-std::int64_t(host.wall)) {  // a new back end's clock starts at 0
    SetScenes(kSceneNames);
  }
  void FrameOut(const Frame& frame) override {
    if (!FastForwarding()) host_.frames.push_back({frame.number, HashFrame(frame), host_.wall, frame.time});
  }
  void SoundOut(const SoundBlock&) override {}
  std::string DataFolder() const override { return MODE13_DATA_DIR; }
  void Attach(Machine& machine) override { machine_ = &machine; }
  std::uint64_t AccessTime(std::uint64_t now, bool inHandler) override {
    if (now > kRanAwayTicks && !inHandler) throw ProgramEnded{kRanAway};
    return PacedBackend::AccessTime(now, inHandler);
  }
  void WaitUntil(Machine& machine, std::uint64_t until) override {
    if (machine.Now() > kRanAwayTicks && !machine.InHandler()) throw ProgramEnded{kRanAway};
    PacedBackend::WaitUntil(machine, until);
  }

 private:
  std::uint64_t LiveAccessTime(std::uint64_t now, bool inHandler) override {
    if (inHandler) return now + pc::kVirtualAccessTicks;
    host_.wall += pc::kVirtualAccessTicks;
    Poll();
    return std::max(now + pc::kVirtualAccessTicks, HostTicks());
  }
  void ClockTo(std::uint64_t machineNow) override { offset_ = std::int64_t(machineNow) - std::int64_t(host_.wall); }
  std::uint64_t HostTicks() override { return std::uint64_t(std::int64_t(host_.wall) + offset_); }
  void SleepUntil(std::uint64_t host, std::uint64_t wake) override {
    if (wake > host) host_.wall += wake - host;
  }
  void Landed(const std::string& scene) override { host_.landed.push_back({scene, host_.wall, machine_->Now()}); }
  void SceneStarted(const std::string& name, std::uint64_t now) override {
    if (FastForwarding()) return;
    host_.starts.push_back({name, host_.wall, now});
    if (host_.onScene) host_.onScene(host_, name);
  }
  // The keys due on the host's clock, as the window's CPU side takes them.
  void Poll() override {
    while (host_.nextPress < host_.presses.size() && host_.presses[host_.nextPress].at <= host_.wall) {
      const Host::Press press = host_.presses[host_.nextPress++];
      host_.pressed.push_back({host_.wall, press.key, press.typed});
      switch (press.key) {
        case Host::Key::kNextScene: SkipScene(machine_->Now()); break;
        case Host::Key::kPreviousScene: RestartAtPreviousScene(); break;
        case Host::Key::kShowKey: PressShowKey(*machine_, KeyWordForChar(press.typed)); break;
        case Host::Key::kClose: throw ProgramEnded{kClosed};
      }
    }
  }

  Host& host_;
  std::int64_t offset_;
  Machine* machine_ = nullptr;
};

// The show as the window runs it (RunPaced, Page Up's restarts included) on the test's host;
// its exit code.
int RunShow(Host& host, const std::string& startScene = "", const std::string& typed = "12",
            const SoundCardPorts& cards = {}) {
  return RunPaced([&] { return std::make_unique<VirtualHost>(host); }, MachineConfig{}, typed, startScene,
                  WithSoundCards(Mode13Main, cards), WithSoundCards(PutRightStoppedShow));
}

std::string SceneBefore(const std::string& scene) {
  const auto at = std::find(kSceneNames.begin(), kSceneNames.end(), scene);
  return at == kSceneNames.begin() ? scene : *(at - 1);
}

// Every frame shown (on the host's clock from `from` to `until`) is the recording's of the
// same number: the show runs live as it runs in a recording, whatever was skipped or started
// again before.
void ExpectRecordedFrames(const Host& host, const std::string& what, std::uint64_t from = 0,
                          std::uint64_t until = ~0ull) {
  const Recording& r = TheRecording();
  ASSERT_FALSE(host.frames.empty()) << what;
  int wrong = 0;
  for (const Host::Shown& f : host.frames) {
    if (f.host < from || f.host > until) continue;
    const bool known = f.number < r.frameHash.size();
    if (!known || r.frameHash[f.number] != f.hash) {
      if (++wrong <= 3)
        ADD_FAILURE() << what << ": frame " << f.number << " shown at " << Seconds(f.host)
                      << " s is not the recording's";
    }
  }
  EXPECT_EQ(wrong, 0) << what << ": of " << host.frames.size() << " frames shown";
}

// Page Down from every scene, pressed in the middle of what the scene does then (the
// opening's one-second steps, the closing card's four seconds): at once on the host's clock,
// on the next scene's start; in the end scroller it does nothing (the show goes on live), and
// the scroller's key ends the show.
TEST(PacingPageDown, FromEverySceneToTheNextAtOnce) {
  // How long after each scene's start the key comes: mid-step in the opening (its steps are a
  // second each from its start), in the closing card's pause.
  const std::map<std::string, double> after = {{"opening-sweep", 6.5}, {"end-card", 3.0}, {"end-scroller", 1.0}};
  Host host;
  host.onScene = [&](Host& h, const std::string& scene) {
    const auto a = after.find(scene);
    h.Schedule(h.wall + Ms(1000 * (a == after.end() ? 1.5 : a->second)), Host::Key::kNextScene);
    if (scene == "end-scroller") h.Schedule(h.wall + Ms(3000), Host::Key::kShowKey);
  };
  EXPECT_EQ(RunShow(host), 0);
  const Recording& r = TheRecording();
  ASSERT_EQ(host.pressed.size(), kSceneNames.size() + 1);
  ASSERT_EQ(host.landed.size(), kSceneNames.size() - 1) << "one landing a Page Down, none in the end scroller";
  for (std::size_t i = 0; i + 1 < kSceneNames.size(); ++i) {
    const std::string& next = kSceneNames[i + 1];
    const Host::Event& landed = host.landed[i];
    EXPECT_EQ(landed.scene, next) << "Page Down in " << kSceneNames[i];
    EXPECT_EQ(landed.machine, r.sceneStart.at(next)) << "Page Down in " << kSceneNames[i] << ": not at its start";
    EXPECT_LE(landed.host - host.pressed[i].at, kPromptTicks)
        << "Page Down in " << kSceneNames[i] << " took " << Seconds(landed.host - host.pressed[i].at) << " s";
  }
  // In the end scroller: no run ahead, machine time went on with the host's clock from the
  // scroller's start to the end of the show, which the scroller's key ended.
  const Host::Event& scroller = host.landed.back();
  ASSERT_EQ(scroller.scene, "end-scroller");
  const std::uint64_t showKey = host.pressed.back().at;
  ExpectRecordedFrames(host, "Page Down from every scene", 0, showKey);
  for (const Host::Shown& f : host.frames) {
    if (f.host <= scroller.host) continue;
    ASSERT_NEAR(Seconds(f.machine - scroller.machine), Seconds(f.host - scroller.host), 0.02)
        << "frame " << f.number << ": machine time left the host's clock in the end scroller";
  }
  EXPECT_GT(host.frames.back().host, showKey) << "the show faded out after the scroller's key";
}

// Page Down at other moments of the opening's steps: just after one starts, just before the
// next, and just before the opening ends.
TEST(PacingPageDown, AtAnyMomentOfTheOpening) {
  for (const double seconds : {0.05, 1.02, 3.9, 9.99, 15.95}) {
    Host host;
    host.Schedule(Ms(1000 * seconds), Host::Key::kNextScene);
    host.Schedule(Ms(1000 * seconds) + Ms(500), Host::Key::kClose);
    EXPECT_EQ(RunShow(host), kClosed);
    ASSERT_EQ(host.landed.size(), 1u) << seconds << " s";
    EXPECT_EQ(host.landed[0].scene, "point-helix") << seconds << " s";
    EXPECT_LE(host.landed[0].host - host.pressed[0].at, kPromptTicks)
        << "Page Down at " << seconds << " s took " << Seconds(host.landed[0].host - host.pressed[0].at);
    ExpectRecordedFrames(host, "Page Down at " + std::to_string(seconds) + " s");
  }
}

// Page Up from every scene (the show started there, as --scene and ?scene= do, the key a
// while in): the show starts again from power-on and lands, at once on the host's clock, on
// the start of the scene before (the first scene's own), and goes on there as the recording
// does, the music with it.
TEST(PacingPageUp, FromEverySceneToTheOneBefore) {
  const Recording& r = TheRecording();
  for (const std::string& scene : kSceneNames) {
    Host host;
    host.onScene = [&](Host& h, const std::string& started) {
      if (h.starts.size() == 1) h.Schedule(h.wall + Ms(3000), Host::Key::kPreviousScene);
      if (h.starts.size() == 2) h.Schedule(h.wall + Ms(2500), Host::Key::kClose);
      (void)started;
    };
    EXPECT_EQ(RunShow(host, scene), kClosed) << scene;
    const std::string before = SceneBefore(scene);
    ASSERT_EQ(host.landed.size(), 2u) << scene;
    EXPECT_EQ(host.landed[0].scene, scene);
    EXPECT_EQ(host.landed[1].scene, before) << "Page Up in " << scene;
    EXPECT_EQ(host.landed[1].machine, r.sceneStart.at(before)) << "Page Up in " << scene;
    ASSERT_EQ(host.pressed.size(), 2u) << scene;
    EXPECT_LE(host.landed[1].host - host.pressed[0].at, kPromptTicks)
        << "Page Up in " << scene << " took " << Seconds(host.landed[1].host - host.pressed[0].at) << " s";
    ExpectRecordedFrames(host, "Page Up in " + scene);
  }
}

// Before the first scene (the dialog) the scene keys do nothing; the dialog's answers typed
// as keys are typed again by Page Up, which in the opening starts it again at its own start.
TEST(PacingPageUp, TypesTheDialogsAnswersAgain) {
  Host host;
  host.Schedule(Ms(300), Host::Key::kNextScene);
  host.Schedule(Ms(400), Host::Key::kPreviousScene);
  host.Schedule(Ms(1000), Host::Key::kShowKey, '1');
  host.Schedule(Ms(1100), Host::Key::kShowKey, '2');
  host.onScene = [&](Host& h, const std::string&) {
    if (h.starts.size() == 1) h.Schedule(h.wall + Ms(2000), Host::Key::kPreviousScene);
    if (h.starts.size() == 2) h.Schedule(h.wall + Ms(1000), Host::Key::kClose);
  };
  EXPECT_EQ(RunShow(host, "", ""), kClosed);
  ASSERT_EQ(host.starts.size(), 2u);
  EXPECT_EQ(host.starts[0].scene, "opening-sweep");
  EXPECT_GT(host.starts[0].machine, Ms(1100)) << "the dialog waited for its answers";
  EXPECT_LT(host.starts[0].machine, Ms(1500)) << "and nothing else";
  ASSERT_EQ(host.landed.size(), 1u) << "Page Down and Page Up in the dialog ran nothing ahead";
  EXPECT_EQ(host.landed[0].scene, "opening-sweep");
  EXPECT_EQ(host.landed[0].machine, TheRecording().sceneStart.at("opening-sweep"));
  ExpectRecordedFrames(host, "Page Up in the opening", host.landed[0].host);
}

// A run ahead that meets no scene's start (a show without a sound card waits in the helix for
// a key for ever) gives up after ten minutes of machine time and goes on live from there.
TEST(PacingRunAhead, GivesUpWhereNoSceneStarts) {
  Host host;
  host.onScene = [&](Host& h, const std::string& scene) {
    if (scene != "point-helix") return;
    h.Schedule(h.wall + Ms(2000), Host::Key::kNextScene);
    h.Schedule(h.wall + Ms(3000), Host::Key::kClose);
  };
  SoundCardPorts none;
  none.soundBlaster.clear();
  none.gravis.clear();
  none.portDac = false;
  EXPECT_EQ(RunShow(host, "", "12", none), kClosed);
  ASSERT_EQ(host.pressed.size(), 2u);
  EXPECT_TRUE(host.landed.empty());
  // Shown live again at once on the host's clock, ten minutes of machine time on.
  const std::uint64_t key = host.pressed[0].at;
  const auto after =
      std::find_if(host.frames.begin(), host.frames.end(), [&](const Host::Shown& f) { return f.host > key; });
  ASSERT_NE(after, host.frames.end()) << "nothing shown after the run ahead";
  EXPECT_LE(after->host - key, Ms(50));
  const auto before = after - 1;
  EXPECT_NEAR(Seconds(after->machine - before->machine), Seconds(PacedBackend::kLongestRunAheadTicks), 0.1);
}

}  // namespace
