// The layers' house rules (docs/architecture.md), read off the include lines of the tree. The
// table below is the rules: a newcomer reads here which folder may include what, and a change
// that breaks one fails here with the file, the line and the rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
// GCC 12 warns of maybe-uninitialized members inside <regex>'s own state machine at -O3 (a
// false positive of the library's header, GCC bug 105562).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string>
#include <vector>

namespace {

struct Rule {
  const char* says;      // the rule, as a sentence
  const char* files;     // the files it holds for (a path from the tree's root)...
  const char* exempt;    // ...except these ("" for none)
  const char* concerns;  // the includes it is about (the text after #include)...
  const char* allowed;   // ...and of those, the ones allowed ("" for none)
};

// Quoted includes are the tree's own headers; `kAny` is every one of them, so that a rule
// with an allow-list holds for every quoted include of its files, not only for one folder's.
constexpr const char* kAny = R"(".*")";
// The headers that start or share threads.
constexpr const char* kThreads =
    R"(<(thread|atomic|mutex|shared_mutex|condition_variable|future|semaphore|latch|barrier|stop_token)>)";
// The programs' folders: their entries and front ends, the benchmarks and the fuzz targets.
constexpr const char* kPrograms = R"((tools|web|bench|fuzz)/.*|control/main\.cpp)";

const Rule kRules[] = {
    // The layers of the platform, each an allow-list over every quoted include.
    {"the emulated PC includes only itself and the seam", "platform/pc/.*", "", kAny,
     R"("platform/pc/.*"|"platform/pc\.h")"},
    {"the host side works on the PC's output alone (frame.h), never on the machine, a back end or the show",
     "platform/host/.*", "", kAny, R"("platform/host/.*"|"platform/pc/frame\.h")"},
    {"the virtual-time back end uses the PC and the host side, no real-time one", "platform/backends/virtual/.*", "",
     kAny, R"("platform/backends/virtual/.*"|"platform/pc/.*"|"platform/host/.*")"},
    {"the back ends reach the PC, the host side and each other, never the show or the programs", "platform/backends/.*",
     "", kAny, R"("platform/.*")"},
    {"the window's back end includes nothing of the page's", "platform/backends/window/.*", "",
     R"("platform/backends/web/.*")", ""},
    {"the real-time pacing (the window's and the loop it shares with the page) uses nothing of the virtual back end",
     R"(platform/backends/(window/.*|paced_backend\.h))", "", R"("platform/backends/virtual/.*")", ""},
    {"the page's back end includes nothing of the window's", "platform/backends/web/.*", "",
     R"("platform/backends/window/.*")", ""},
    // The system headers that tie a file to one host.
    {"only the window's back end (and its tests) includes SDL", ".*",
     "platform/backends/window/.*|tests/platform/backends/window/.*", R"(<SDL.*>)", ""},
    {"only the window's back end and the sound-and-picture probe include X11", ".*",
     R"(platform/backends/window/.*|bench/av_probe\.cpp)", R"(<X11/.*>)", ""},
    {"only the window's sound-server query and the probe include PulseAudio", ".*",
     R"(platform/backends/window/server_latency\.cpp|bench/av_probe\.cpp)", R"(<pulse/.*>)", ""},
    {"only the page's back end includes emscripten", ".*", "platform/backends/web/.*", R"(<emscripten.*>)", ""},
    {"the show and the emulated PC run on one thread: no threads or atomics",
     "(control|scenes|gfx|music|platform/pc)/.*", "", kThreads, ""},
    // The show: control/, scenes/, gfx/ and music/.
    {"the show reaches the platform only through its seam (the program's entry picks the back end)",
     "(control|scenes|gfx|music)/.*", "control/main\\.cpp", R"("platform/.*")", R"("platform/pc\.h")"},
    {"the show includes none of the programs, the data makers, the benchmarks or the tests",
     "(control|scenes|gfx|music)/.*", "", R"("(tools|data|web|bench|fuzz|tests)/.*")", ""},
    {"the music reaches nothing of the pictures, the scenes or the timeline", "music/.*", "",
     R"("(gfx|scenes|control)/.*")", ""},
    {"the scenes reach the music only for the song state", "scenes/.*", "", R"("music/.*")",
     R"("music/song_state\.h")"},
    {"the pictures reach the music only for the song state the fade writes", "gfx/.*", "", R"("music/.*")",
     R"("music/song_state\.h")"},
    // The programs.
    {"the programs reach the emulated PC only through the headers made for them (the machine, its frames, "
     "the VGA's timing, the DOS files, the sound cards' set-up)",
     kPrograms, "tools/modplay/modplay\\.cpp", R"("platform/pc/.*")",
     R"("platform/pc/(machine|frame|vga|files)\.h"|"platform/pc/cards/sound_cards\.h")"},
    {"the data makers include the programs' code, never the other way round", "tools/.*", "", R"("data/.*")", ""},
};

struct SourceFile {
  std::string path;                   // from the tree's root, with '/'
  std::vector<std::string> includes;  // what follows each #include, in order
};

// Every rule broken by `tree`, one line each: "path: #include X: rule".
std::vector<std::string> Violations(const std::vector<SourceFile>& tree) {
  std::vector<std::string> found;
  for (const Rule& rule : kRules) {
    const std::regex files(rule.files), exempt(*rule.exempt ? rule.exempt : "$^");
    const std::regex concerns(rule.concerns), allowed(*rule.allowed ? rule.allowed : "$^");
    for (const SourceFile& file : tree) {
      if (!std::regex_match(file.path, files) || std::regex_match(file.path, exempt)) continue;
      for (const std::string& include : file.includes)
        if (std::regex_match(include, concerns) && !std::regex_match(include, allowed))
          found.push_back(file.path + ": #include " + include + ": " + rule.says);
    }
  }
  return found;
}

// The source files of the tree (C++ sources and headers of every folder of the project's own,
// the tests, benchmarks and fuzz targets too), each with every include it names (the tree's
// own headers and the system's).
std::vector<SourceFile> ReadTree(const std::filesystem::path& root) {
  static const std::regex includeLine(R"(^\s*#\s*include\s*([<"][^>"]+[>"]))");
  std::vector<SourceFile> tree;
  for (const char* top :
       {"platform", "control", "scenes", "gfx", "music", "tools", "data", "web", "bench", "fuzz", "tests"}) {
    for (auto it = std::filesystem::recursive_directory_iterator(root / top);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      const auto& entry = *it;
      // The page tests' own packages are not the project's.
      if (entry.is_directory() && entry.path().filename() == "node_modules") {
        it.disable_recursion_pending();
        continue;
      }
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".inc")) continue;
      SourceFile file{std::filesystem::relative(entry.path(), root).generic_string(), {}};
      std::ifstream in(entry.path());
      std::smatch m;
      for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, m, includeLine)) file.includes.push_back(m[1]);
      tree.push_back(std::move(file));
    }
  }
  return tree;
}

TEST(Layout, TheTreeKeepsEveryRule) {
  const std::vector<SourceFile> tree = ReadTree(MODE13_SOURCE_DIR);
  std::string report;
  for (const std::string& line : Violations(tree)) report += line + "\n";
  EXPECT_EQ(report, "");
}

// A rule whose folders hold no file (after a rename, say) would check nothing.
TEST(Layout, EveryRuleHoldsForSomeFile) {
  const std::vector<SourceFile> tree = ReadTree(MODE13_SOURCE_DIR);
  for (const Rule& rule : kRules) {
    const std::regex files(rule.files);
    bool any = false;
    for (const SourceFile& file : tree) any = any || std::regex_match(file.path, files);
    EXPECT_TRUE(any) << rule.says;
  }
}

// Each rule, broken by one include of a small made-up tree, is reported; the same tree
// without that include is clean.
TEST(Layout, EachBrokenRuleIsReported) {
  struct Case {
    const char* path;
    const char* include;
    const char* rule;  // the start of the rule reported
  };
  const Case cases[] = {
      {"platform/pc/machine.h", R"("platform/host/wav.h")", "the emulated PC"},
      {"platform/pc/cards/gus.cpp", R"("platform/backends/live.h")", "the emulated PC"},
      {"platform/pc/pit.cpp", R"("music/player.h")", "the emulated PC"},
      {"platform/host/picture.h", R"("platform/pc/machine.h")", "the host side"},
      {"platform/host/picture.cpp", R"("control/timeline.h")", "the host side"},
      {"platform/backends/virtual/virtual_backend.cpp", R"("platform/backends/window/audio_out.h")",
       "the virtual-time"},
      {"platform/backends/paced_backend.h", R"("scenes/cube.h")", "the back ends reach"},
      {"platform/backends/window/window.cpp", R"("platform/backends/web/page.h")", "the window's back end"},
      {"platform/backends/window/live.cpp", R"("platform/backends/virtual/virtual_backend.h")", "the real-time pacing"},
      {"platform/backends/paced_backend.h", R"("platform/backends/virtual/virtual_backend.h")", "the real-time pacing"},
      {"platform/backends/web/page.cpp", R"("platform/backends/window/window.h")", "the page's back end"},
      {"platform/host/wav.cpp", "<SDL.h>", "only the window's back end (and its tests) includes SDL"},
      {"bench/music.cpp", "<SDL.h>", "only the window's back end (and its tests) includes SDL"},
      {"tests/music/player_test.cpp", "<SDL.h>", "only the window's back end (and its tests) includes SDL"},
      {"tools/capture/capture.cpp", "<X11/Xlib.h>", "only the window's back end and the"},
      {"music/song_state.cpp", "<pulse/simple.h>", "only the window's sound-server"},
      {"platform/backends/window/audio_out.cpp", "<pulse/simple.h>", "only the window's sound-server"},
      {"web/player.cpp", "<emscripten.h>", "only the page's"},
      {"music/song_state.cpp", "<thread>", "the show and the emulated PC run on one thread"},
      {"platform/pc/machine.cpp", "<atomic>", "the show and the emulated PC run on one thread"},
      {"scenes/cube.cpp", R"("platform/pc/machine.h")", "the show reaches"},
      {"control/startup.cpp", R"("platform/backends/live.h")", "the show reaches"},
      {"music/player.cpp", R"("tools/program_args.h")", "the show includes none"},
      {"control/timeline.cpp", R"("tests/support/virtual_pc.h")", "the show includes none"},
      {"music/player.cpp", R"("scenes/cube.h")", "the music reaches nothing"},
      {"music/sequencer.cpp", R"("control/timeline.h")", "the music reaches nothing"},
      {"scenes/cube.cpp", R"("music/sequencer.h")", "the scenes reach the music"},
      {"gfx/raster.cpp", R"("music/player.h")", "the pictures reach"},
      {"tools/capture/recorder.cpp", R"("platform/pc/cards/gus.h")", "the programs reach the emulated PC"},
      {"web/player.cpp", R"("platform/pc/bus.h")", "the programs reach the emulated PC"},
      {"bench/music.cpp", R"("platform/pc/cards/sound_blaster.h")", "the programs reach the emulated PC"},
      {"tools/artmake/art.cpp", R"("data/art/pictures.h")", "the data makers include"},
  };
  for (const Case& c : cases) {
    std::vector<SourceFile> tree = {{c.path, {"<cstdint>"}}};
    EXPECT_TRUE(Violations(tree).empty()) << c.path;
    tree[0].includes.push_back(c.include);
    const std::vector<std::string> found = Violations(tree);
    ASSERT_EQ(found.size(), 1u) << c.path << " " << c.include;
    EXPECT_NE(found[0].find(std::string(": ") + c.rule), std::string::npos) << found[0];
  }
  // The exceptions the rules name.
  EXPECT_TRUE(Violations({{"control/main.cpp", {R"("platform/backends/live.h")"}}}).empty());
  EXPECT_TRUE(Violations({{"gfx/display.cpp", {R"("music/song_state.h")"}}}).empty());
  EXPECT_TRUE(Violations({{"platform/backends/window/audio_out.h", {"<SDL.h>"}}}).empty());
  EXPECT_TRUE(Violations({{"platform/host/flash_guard.h", {R"("platform/pc/frame.h")"}}}).empty());
  EXPECT_TRUE(Violations({{"bench/av_probe.cpp", {"<X11/Xlib.h>", "<pulse/simple.h>", "<thread>"}}}).empty());
  EXPECT_TRUE(Violations({{"tests/platform/backends/window/realtime_test.cpp", {"<SDL.h>", "<thread>"}}}).empty());
  EXPECT_TRUE(Violations({{"tools/capture/capture.cpp", {R"("platform/pc/machine.h")", "<thread>"}}}).empty());
}

}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
