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

const Rule kRules[] = {
    {"the emulated PC includes nothing of the host side or the back ends", "platform/pc/.*", "", R"("platform/.*")",
     R"("platform/pc/.*"|"platform/pc\.h")"},
    {"the host side works on the PC's output alone (frame.h), never on the machine or a back end", "platform/host/.*",
     "", R"("platform/.*")", R"("platform/host/.*"|"platform/pc/frame\.h")"},
    {"the virtual-time back end uses no real-time one", "platform/backends/virtual/.*", "", R"("platform/backends/.*")",
     R"("platform/backends/virtual/.*")"},
    {"only the window's back end includes SDL and X11", ".*", "platform/backends/window/.*", R"(<SDL.*>|<X11/.*>)", ""},
    {"only the page's back end includes emscripten", ".*", "platform/backends/web/.*", R"(<emscripten.*>)", ""},
    {"the show reaches the platform only through its seam (the program's entry picks the back end)",
     "(control|scenes|gfx|music)/.*", "control/main\\.cpp", R"("platform/.*")", R"("platform/pc\.h")"},
    {"the show includes none of the programs or the data makers", "(control|scenes|gfx|music)/.*", "",
     R"("(tools|data|web)/.*")", ""},
    {"the pictures reach the music only for the song state the fade writes", "gfx/.*", "", R"("music/.*")",
     R"("music/song_state\.h")"},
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

// The source files of the tree (C++ sources and headers, outside the build folders), each
// with the includes it names.
std::vector<SourceFile> ReadTree(const std::filesystem::path& root) {
  static const std::regex includeLine(R"(^\s*#\s*include\s*([<"][^>"]+[>"]))");
  std::vector<SourceFile> tree;
  for (const char* top : {"platform", "control", "scenes", "gfx", "music", "tools", "data", "web"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / top)) {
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
      {"platform/host/picture.h", R"("platform/pc/machine.h")", "the host side"},
      {"platform/backends/virtual/virtual_backend.cpp", R"("platform/backends/window/audio_out.h")",
       "the virtual-time"},
      {"platform/host/wav.cpp", "<SDL.h>", "only the window's"},
      {"tools/capture/capture.cpp", "<X11/Xlib.h>", "only the window's"},
      {"web/player.cpp", "<emscripten.h>", "only the page's"},
      {"scenes/cube.cpp", R"("platform/pc/machine.h")", "the show reaches"},
      {"control/startup.cpp", R"("platform/backends/live.h")", "the show reaches"},
      {"music/player.cpp", R"("tools/program_args.h")", "the show includes none"},
      {"gfx/raster.cpp", R"("music/player.h")", "the pictures reach"},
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
}

}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
