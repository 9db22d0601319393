// mode13-capture as its users meet it: --help, clear errors for bad option values, paths it
// cannot write, a missing ffmpeg and missing data, each with a non-zero exit code and nothing
// left behind; and one short recording with its trace and WAV.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Capture changes into the test's folder before it runs this path, so MODE13_BINARY_DIR has to be
// absolute; a relative one would be looked up from the wrong place.
const std::string kCapture = MODE13_BINARY_DIR "/bin/mode13-capture";

// Both streams share one string, so a check on the text cannot tell which stream a message came
// from.
struct Result {
  int exitCode;
  std::string output;   // standard output and standard error
};

// Makes one shell word of any text. Nothing is special inside single quotes except the quote
// itself, so each one closes the word, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the capture in `folder` with `args` (each quoted), `env` put before the command.
Result Capture(const fs::path& folder, const std::vector<std::string>& args, const std::string& env = "") {
  // `env` stays unquoted because the shell must read NAME=value as an assignment; in quotes it
  // would be taken for the command's name. It holds for the capture alone, and the && keeps the
  // capture from running in another folder when cd fails.
  std::string command = "cd " + Quote(folder.string()) + " && " + env + " " + Quote(kCapture) + " --quiet";
  for (const std::string& a : args) command += " " + Quote(a);
  // popen hands back standard output only, so the error messages the tests look for have to be
  // sent there too.
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // The loop above reads to end of file first, so the capture can write all its output before the
  // pipe is closed. pclose then waits for the shell and returns a wait status, not an exit code.
  const int status = pclose(pipe);
  // WEXITSTATUS means something only after a normal exit; -1 marks any other end of the shell.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Emptying the folder keeps files of an earlier run, or of the previous case in a loop, out of the
// Contents checks. Tests need names of their own, since a second call with the same name deletes
// what the first one left.
fs::path FreshFolder(const std::string& name) {
  const fs::path folder = fs::path(MODE13_BINARY_DIR) / "capture-tests" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Goes into subfolders and lists folders as well as files, each by its last path component. The
// order is unspecified, so a caller that expects more than one name must sort.
std::vector<std::string> Contents(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(Capture, HelpListsTheOptions) {
  const Result r = Capture(FreshFolder("help"), {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* option : {"--device", "--port", "--key", "--scroller-key", "--seed", "--video", "--fps", "--frames",
                             "--wav", "--trace"})
    EXPECT_NE(r.output.find(option), std::string::npos) << option;
}

TEST(Capture, BadOptionValuesAreNamedAndNothingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"--device", "pc"}, "--device is sb or gus"},
      {{"--port", "290"}, "--port is one of 210"},
      {{"--port", "22"}, "--port is one of 210"},
      {{"--port"}, "--port needs a value"},
      {{"--video", "show.avi"}, ".mp4 or .webm"},
      {{"--fps", "30"}, "--fps takes 60"},
      {{"--scale", "0"}, "--scale is 1 to 4"},
      {{"--key", "-1"}, "--key wants seconds"},
      {{"--scroller-key", "soon"}, "--scroller-key wants seconds"},
      {{"--seed", "1x"}, "--seed is 0 to 86400"},
      {{"--data", "no-such-folder"}, "is not a folder"},
      {{"--colour"}, "unknown option \"--colour\""},
  };
  for (const Case& c : cases) {
    const fs::path folder = FreshFolder("bad-option");
    // A valid --trace comes first, so each run has a file it could have left behind. The case's
    // arguments go last, which leaves the bare --port with no value after it.
    std::vector<std::string> args = {"--trace", "t.jsonl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Capture(folder, args);
    EXPECT_EQ(r.exitCode, 2) << c.says;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(Contents(folder), std::vector<std::string>{}) << c.says;
  }
}

TEST(Capture, OutputsItCannotWriteAreNamedBeforeTheRun) {
  struct Case {
    std::vector<std::string> args;
    std::string names;
  };
  const std::vector<Case> cases = {
      {{"--trace", "missing/t.jsonl"}, "missing/t.jsonl"},
      {{"--wav", "missing/s.wav"}, "missing/s.wav"},
      {{"--frames", "file/frames"}, "file/frames"},   // a file stands where the folder would go
  };
  for (const Case& c : cases) {
    const fs::path folder = FreshFolder("unwritable");
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // capture starts.
    std::ofstream(folder / "file") << "x";
    const Result r = Capture(folder, c.args);
    EXPECT_EQ(r.exitCode, 1) << c.names;
    EXPECT_NE(r.output.find("\"" + c.names + "\""), std::string::npos) << r.output;
    // The folder "missing" must not appear either: the capture may not create parents for its
    // outputs.
    EXPECT_EQ(Contents(folder), std::vector<std::string>{"file"}) << c.names;
  }
}

TEST(Capture, VideoWithoutFfmpegSaysHowToInstallIt) {
  const fs::path folder = FreshFolder("no-ffmpeg");
  // The capture itself still starts with this PATH, because its name contains slashes and the
  // shell does no search for it.
  const Result r = Capture(folder, {"--video", "show.mp4", "--trace", "t.jsonl"}, "PATH=/nonexistent");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("ffmpeg"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("apt-get install ffmpeg"), std::string::npos) << r.output;
  EXPECT_EQ(Contents(folder), std::vector<std::string>{});
}

TEST(Capture, AShowThatStopsWithAnErrorLeavesNoRecording) {
  const fs::path folder = FreshFolder("no-data");
  // The folder exists but holds no data, so the run gets past the "is not a folder" error and
  // fails on a data file instead.
  fs::create_directories(folder / "empty");
  const Result r = Capture(folder, {"--data", "empty", "--trace", "t.jsonl", "--wav", "s.wav"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.output.find("squaroot.tbl"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("nothing was written"), std::string::npos) << r.output;
  EXPECT_EQ(Contents(folder), std::vector<std::string>{"empty"});
}

// A key a second in: the show runs to its end with one frame a scene, about 24 s of machine
// time.
TEST(Capture, AShortRecordingHasItsTraceAndSound) {
  const fs::path folder = FreshFolder("short");
  const Result r = Capture(folder, {"--data", MODE13_DATA_DIR, "--key", "1", "--trace", "t.jsonl", "--wav", "s.wav"});
  // Stops the test here on failure, since the checks below read files that only a finished run
  // leaves.
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("exit code 0"), std::string::npos) << r.output;
  std::ifstream trace(folder / "t.jsonl");
  std::string line, last;
  int scenes = 0;
  while (std::getline(trace, line)) {
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
    // The comparison adds 1 for a scene-start line and 0 for any other. The early key shortens
    // scenes but skips none, so all twelve are still counted.
    scenes += line.find("\"event\":\"scene-start\"") != std::string::npos;
    // Keeps the final line after the loop, where the exit event has to be.
    last = line;
  }
  EXPECT_EQ(scenes, 12);
  EXPECT_NE(last.find("\"event\":\"exit\""), std::string::npos);
  EXPECT_NE(last.find("\"code\":0"), std::string::npos);
  // The card's own rate: the Sound Blaster's interrupt rate, one channel.
  std::ifstream wav(folder / "s.wav", std::ios::binary);
  char header[44];
  ASSERT_TRUE(wav.read(header, 44));
  EXPECT_EQ(std::string(header, 4), "RIFF");
  // Byte 22 is the low byte of the WAV header's little-endian channel count.
  EXPECT_EQ(header[22], 1);
  // The bound is 44 + 22000 * 2 = 44,044 bytes: the header and a second of two-byte samples at
  // 22,000 a second.
  EXPECT_GT(fs::file_size(folder / "s.wav"), 44u + 22000u * 2u);
  std::vector<std::string> names = Contents(folder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"s.wav", "t.jsonl"}));   // no part files left
}

}  // namespace
