// Every program as a user first meets it: --help and --version answered, an unknown option
// refused with exit code 2, and the data makers' and the module compiler's inputs and
// outputs that are not what they should be (a missing parent folder, a folder or a device
// given as a score) refused with a message naming them, leaving nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/command.h"
#include "tests/support/process_folder.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int exitCode;
  std::string output;  // standard output and standard error
};

Result RunCommand(const std::string& command) {
  const test::CommandResult r = test::RunCommand(command + " 2>&1 </dev/null");
  return {r.exitCode, r.output};
}

std::string Program(const std::string& name) { return std::string(MODE13_BINARY_DIR) + "/bin/" + name; }

TEST(Programs, AnswerHelpAndVersionAndRefuseUnknownOptions) {
  for (const char* name :
       {"mode13", "mode13-capture", "mode13-modplay", "mode13-modc", "mode13-synth", "mode13-artmake"}) {
    const Result help = RunCommand(Program(name) + " --help");
    EXPECT_EQ(help.exitCode, 0) << name << ": " << help.output;
    EXPECT_NE(help.output.find("Usage: " + std::string(name)), std::string::npos) << name << ": " << help.output;
    const Result version = RunCommand(Program(name) + " --version");
    EXPECT_EQ(version.exitCode, 0) << name;
    EXPECT_EQ(version.output, std::string(name) + " " + MODE13_VERSION + "\n" + MODE13_LICENCE + "\n");
    const Result bogus = RunCommand(Program(name) + " --bogus");
    EXPECT_EQ(bogus.exitCode, 2) << name << ": " << bogus.output;
  }
}

TEST(Programs, TheShowRefusesBadOptionValuesBeforeOpeningAWindow) {
  const std::pair<const char*, const char*> cases[] = {
      {"--device pc", "--device is sb or gus"}, {"--device sb --port 290", "--port is one of 210"},
      {"--port 220", "give --device too"},      {"--scale fuzzy", "--scale is sharp, nearest or smooth"},
      {"--volume 101", "--volume is 0 to 100"}, {"--volume", "--volume needs a value"},
  };
  for (const auto& [args, says] : cases) {
    const Result r = RunCommand(Program("mode13") + " " + args);
    EXPECT_EQ(r.exitCode, 2) << args << ": " << r.output;
    EXPECT_NE(r.output.find(says), std::string::npos) << args << ": " << r.output;
  }
}

// With no display the show's one line says so (the flash warning is for a show that is shown);
// --scene without the dialog's answers takes the capture's card (the Sound Blaster at 220h)
// rather than refusing, and so gets as far as the display.
TEST(Programs, WithNoDisplayTheShowSaysSoAloneAndASceneNeedsNoAnswers) {
  for (const char* args : {"--device sb --port 220", "--scene shaded-cube", "--device gus --scene end-card"}) {
    const Result r =
        RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + Program("mode13") + " " + args);
    EXPECT_EQ(r.exitCode, 1) << args << ": " << r.output;
    EXPECT_EQ(r.output.find("mode13: no display to open the window on"), 0u) << args << ": " << r.output;
    EXPECT_EQ(r.output.find("warning"), std::string::npos) << args << ": " << r.output;
  }
}

TEST(Programs, TheDataMakersAndTheCompilerRefuseWhatTheyCannotUse) {
  const fs::path folder = test::ProcessFolder(fs::path(MODE13_BINARY_DIR) / "tools-fixtures", "programs");
  fs::create_directories(folder / "adir");
  struct Case {
    std::string command;
    int exitCode;
    std::string says;
  };
  const std::string missing = (folder / "no" / "deeper").string();
  const Case cases[] = {
      // The output folder is made, but not its missing parents (a mistyped path).
      {Program("mode13-synth") + " '" + missing + "'", 1, "\"" + (folder / "no").string() + "\" does not exist"},
      {Program("mode13-artmake") + " '" + missing + "'", 1, "\"" + (folder / "no").string() + "\" does not exist"},
      {Program("mode13-artmake") + " '" + (folder / "adir").string() + "' a b", 2, "Usage"},
      // A score must be a plain file of sensible size: a folder, a device is named as such.
      {Program("mode13-modc") + " '" + (folder / "adir").string() + "' out.mod", 1, "a folder, not a score"},
      {Program("mode13-modc") + " /dev/zero out.mod", 1, "/dev/zero: not a plain file, so not a score"},
      {Program("mode13-modc") + " '" + (folder / "none.score").string() + "' out.mod", 1, "does not exist"},
  };
  for (const Case& c : cases) {
    const Result r = RunCommand("cd '" + folder.string() + "' && " + c.command);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.command << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.command << ": " << r.output;
  }
  EXPECT_FALSE(fs::exists(folder / "no"));
  EXPECT_FALSE(fs::exists(folder / "out.mod"));
  // A folder whose parent exists is made and filled.
  const Result made = RunCommand(Program("mode13-synth") + " '" + (folder / "instruments").string() + "'");
  EXPECT_EQ(made.exitCode, 0) << made.output;
  EXPECT_FALSE(fs::is_empty(folder / "instruments"));
}

}  // namespace
