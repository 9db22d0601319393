// The outputs under hostile conditions: a disk that fills (no endless padding), a file the
// user may not write (refused, as ">" would be) or keeps private (its mode kept), names that
// merely look like a killed run's leftovers (kept), names as long as a file system allows,
// and the flushes to the disk that make a renamed file survive a power loss.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/host/output_file.h"
#include "platform/host/wav.h"
#include "tests/support/process_folder.h"

namespace {

namespace fs = std::filesystem;

// A folder of this test process's own, one a test.
fs::path Fresh(const std::string& name) {
  return test::ProcessFolder(fs::path(MODE13_BINARY_DIR) / "platform-fixtures", "safety-" + name);
}

std::string Slurp(const fs::path& path) { return test::FileText(path); }

// Runs `work` in a child process and gives its exit code, or -1 when it has not ended within
// `seconds` (then it is killed): a hang is a failure, not a test that never ends.
int ExitWithin(double seconds, const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(work());
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// A number no process has: a child's, once it has been waited for.
pid_t GonePid() {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  return gone;
}

// Once a write has failed (a full disk), padding and gaps end at once, however much silence
// they were asked for, and the file is reported as not written.
TEST(OutputSafety, AFullDiskEndsTheSoundAtOnce) {
  struct Case {
    const char* what;
    std::function<void(pc::WavWriter&)> fill;
  };
  const std::int16_t samples[2048] = {};
  pc::SoundBlock block;
  block.rateHz = 22096;
  block.samples = samples;
  block.frames = 2048;
  const Case cases[] = {
      {"padding to an hour", [&](pc::WavWriter& wav) { wav.PadUntil(3600 * pc::kTimerHz); }},
      {"a block after an hour's gap",
       [&](pc::WavWriter& wav) {
         pc::SoundBlock late = block;
         late.time = 3600 * pc::kTimerHz;
         wav.Append(late);
       }},
  };
  for (const Case& c : cases) {
    const int code = ExitWithin(20, [&] {
      pc::WavWriter wav;
      if (!wav.Open("/dev/full", 22096, 1)) return 3;
      wav.Append(block);
      c.fill(wav);
      return wav.Failed() && !wav.Complete() ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << c.what << (code == -1 ? ": still writing after 20 s" : "");
  }
}

// What the user could not write with ">" is refused, saying so; what they could keeps its
// mode when it is replaced. As root every file is writable, so the refusal is checked by a
// child that has become the unprivileged user "nobody".
TEST(OutputSafety, AnEarlierOutputKeepsItsModeAndAReadOnlyOneIsRefused) {
  char base[] = "/tmp/mode13-safety-XXXXXX";
  ASSERT_NE(::mkdtemp(base), nullptr);
  const fs::path folder = base;
  ::chmod(base, 0777);
  struct Case {
    const char* name;
    mode_t mode;
    bool refused;
  };
  const Case cases[] = {
      {"ro.wav", 0444, true},
      {"private.wav", 0600, false},
      {"group.wav", 0640, false},
      {"plain.wav", 0644, false},
  };
  const bool root = ::geteuid() == 0;
  for (const Case& c : cases) {
    const fs::path path = folder / c.name;
    std::ofstream(path) << "earlier";
    ::chmod(path.c_str(), c.mode);
    if (root) ::chown(path.c_str(), 65534, 65534);
    const int code = ExitWithin(20, [&] {
      if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 9;
      const std::string problem = pc::OutputProblem(path.string());
      pc::OutputFile out;
      const bool opened = out.Open(path.string());
      if (c.refused) {
        const bool said = problem.find("Permission denied") != std::string::npos &&
                          out.Error().find("Permission denied") != std::string::npos;
        return !opened && said ? 0 : 1;
      }
      if (!problem.empty() || !opened) return 2;
      std::fputs("new", out.File());
      return out.Commit() ? 0 : 3;
    });
    EXPECT_EQ(code, 0) << c.name;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    EXPECT_EQ(Slurp(path), c.refused ? "earlier" : "new") << c.name;
    if (root) {
      EXPECT_EQ(st.st_uid, 65534u) << c.name;
    }
  }
  EXPECT_EQ(test::FolderNames(folder).size(), std::size(cases));  // no part file left
  fs::remove_all(folder);
}

// An output with another name (a hard link) is written over in place: both names then hold the
// new bytes, as after ">".
TEST(OutputSafety, AHardLinkedOutputKeepsItsOtherName) {
  const fs::path folder = Fresh("linked");
  std::ofstream(folder / "out.wav") << "earlier";
  fs::create_hard_link(folder / "out.wav", folder / "other-name.wav");
  pc::OutputFile out;
  ASSERT_TRUE(out.Open((folder / "out.wav").string())) << out.Error();
  std::fputs("new bytes", out.File());
  ASSERT_TRUE(out.Commit()) << out.Error();
  EXPECT_EQ(Slurp(folder / "out.wav"), "new bytes");
  EXPECT_EQ(Slurp(folder / "other-name.wav"), "new bytes");
  EXPECT_EQ(fs::hard_link_count(folder / "out.wav"), 2u);
  EXPECT_EQ(test::FolderNames(folder), (std::vector<std::string>{"other-name.wav", "out.wav"}));
}

// Only what a killed run itself made beside an output is removed by the next run: a part
// file or a private folder of exactly its names, the folder only while it holds only the
// pieces a run writes there. Names that merely start the same way stay, with their contents.
TEST(OutputSafety, OnlyTheProgramsOwnLeftoversAreRemoved) {
  const fs::path folder = Fresh("leftovers");
  const std::string dead = ".out.wav." + std::to_string(GonePid()) + "-";
  struct Case {
    std::string name;
    std::vector<std::string> holds;  // empty: a file; else a folder with these files
    bool removed;
  };
  const std::vector<Case> cases = {
      {dead + "abcd1234.part", {}, true},
      {dead + "Ab12Cd", {"sound.wav", "video0.mp4", "video.log", "frame_000012.png"}, true},
      {dead + "Xy34Zw", {".segments.ffconcat." + std::to_string(GonePid()) + "-0a1b2c3d.part"}, true},
      {".out.wav.2024-01-05 backup", {"notes.txt"}, false},
      {dead + "Ef56Gh", {"notes.txt"}, false},  // a folder with what is not ours
      {dead + "Ij78Kl", {"video0.mp4", "Notes.md"}, false},
      {dead + "abcd1234.part.bak", {}, false},
      {dead + "abcd123.part", {}, false},   // a letter short
      {dead + "ABCD1234.part", {}, false},  // not the part files' letters
      {dead + "abcd1234", {}, false},       // a file with a folder's kind of name
      {".out.wav.0-abcd1234.part", {}, false},
      {".out.wav.12x-abcd1234.part", {}, false},
  };
  for (const Case& c : cases) {
    if (c.holds.empty()) {
      std::ofstream(folder / c.name) << "x";
    } else {
      fs::create_directory(folder / c.name);
      for (const std::string& file : c.holds) std::ofstream(folder / c.name / file) << "x";
    }
  }
  pc::OutputFile out;
  ASSERT_TRUE(out.Open((folder / "out.wav").string())) << out.Error();
  out.Abandon();
  for (const Case& c : cases) {
    EXPECT_EQ(!fs::exists(folder / c.name), c.removed) << c.name;
    if (!c.removed) {
      for (const std::string& file : c.holds) EXPECT_TRUE(fs::exists(folder / c.name / file)) << c.name << "/" << file;
    }
  }
}

// An output's name may be as long as the file system allows (255 bytes): the run's own names
// beside it stay within that, and a killed run's leftovers beside such a name still go.
TEST(OutputSafety, NamesUpToTheFileSystemsLimitAreWritten) {
  const fs::path folder = Fresh("long");
  for (const std::size_t length : {5u, 200u, 232u, 239u, 250u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".wav";
    pc::OutputFile out;
    ASSERT_TRUE(out.Open((folder / name).string())) << length << ": " << out.Error();
    EXPECT_LE(fs::path(out.WritePath()).filename().string().size(), 255u) << length;
    std::fputs("whole", out.File());
    ASSERT_TRUE(out.Commit()) << length << ": " << out.Error();
    EXPECT_EQ(Slurp(folder / name), "whole") << length;
    pc::PrivateFolder own;
    ASSERT_TRUE(own.Make((folder / name).string())) << length << ": " << own.Error();
    fs::remove(folder / name);
  }
  // A multi-byte character is not cut in two.
  std::string accented;
  while (accented.size() < 240) accented += "\xc3\xa9";
  pc::OutputFile out;
  ASSERT_TRUE(out.Open((folder / (accented + ".wav")).string())) << out.Error();
  const std::string part = fs::path(out.WritePath()).filename().string();
  EXPECT_EQ(part.compare(1, 200, accented, 0, 200), 0);
  EXPECT_EQ(part[201], '.');  // 200 bytes are 100 whole characters
  out.Abandon();
  // A killed run's part file beside a long name is found again by the next run.
  const std::string longName = std::string(250, 'k') + ".wav";
  const std::string leftover = "." + longName.substr(0, 200) + "." + std::to_string(GonePid()) + "-abcd1234.part";
  std::ofstream(folder / leftover) << "half";
  ASSERT_TRUE(out.Open((folder / longName).string())) << out.Error();
  out.Abandon();
  EXPECT_FALSE(fs::exists(folder / leftover));
}

// Before a regular output is renamed into place, its data reach the disk (fsync of the file),
// and after it the rename itself (fsync of its folder): seen in the system calls of a child
// that writes one, under strace.
TEST(OutputSafety, AnOutputIsOnTheDiskBeforeAndAfterItsRename) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  const fs::path folder = Fresh("sync");
  const fs::path log = folder / "calls.txt";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // LeakSanitizer (in the sanitizer build) cannot work in a process strace traces: off for it.
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 MODE13_SAFETY_WRITE=" + (folder / "out.txt").string() +
                              " strace -f -o " + log.string() +
                              " -e trace=fsync,fdatasync,rename,renameat,renameat2,openat " + self +
                              " --gtest_filter=OutputSafety.WriterForTheSyncTest >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(log);
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  // The part file's descriptor, its fsync, the rename, then an fsync of the folder opened.
  auto find = [&](std::size_t from, const std::function<bool(const std::string&)>& match) {
    for (std::size_t i = from; i < calls.size(); ++i)
      if (match(calls[i])) return i;
    return calls.size();
  };
  const std::size_t open =
      find(0, [](const std::string& l) { return l.find(".part\", O_WRONLY") != std::string::npos; });
  ASSERT_LT(open, calls.size()) << "no part file opened";
  const std::string fd = calls[open].substr(calls[open].rfind("= ") + 2);
  const std::size_t fileSync =
      find(open, [&](const std::string& l) { return l.find("fsync(" + fd + ")") != std::string::npos; });
  const std::size_t rename = find(open, [](const std::string& l) { return l.find("rename") != std::string::npos; });
  const std::size_t folderOpen =
      find(rename, [](const std::string& l) { return l.find("O_DIRECTORY") != std::string::npos; });
  ASSERT_LT(folderOpen, calls.size()) << "the folder is not opened after the rename";
  const std::string folderFd = calls[folderOpen].substr(calls[folderOpen].rfind("= ") + 2);
  const std::size_t folderSync =
      find(folderOpen, [&](const std::string& l) { return l.find("fsync(" + folderFd + ")") != std::string::npos; });
  EXPECT_LT(fileSync, rename) << "the file is not flushed before its rename";
  EXPECT_LT(rename, calls.size());
  EXPECT_LT(folderSync, calls.size()) << "the folder is not flushed after the rename";
}

// The child of the test above: writes one output (only when the test asks for it).
TEST(OutputSafety, WriterForTheSyncTest) {
  const char* path = std::getenv("MODE13_SAFETY_WRITE");
  if (!path) GTEST_SKIP() << "run by AnOutputIsOnTheDiskBeforeAndAfterItsRename";
  pc::OutputFile out;
  ASSERT_TRUE(out.Open(path));
  std::fputs("data", out.File());
  ASSERT_TRUE(out.Commit());
}

}  // namespace
