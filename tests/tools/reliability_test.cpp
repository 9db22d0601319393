// The programs where things go wrong around them: a full disk, standard output that cannot
// be written, a closed terminal or pipe, a FIFO nobody reads, a kill -9, Ctrl-Z and fg, two
// modules of one name, an earlier run's frames, names that ffmpeg or the file system could
// misread, paths too long for any file system. Each ends promptly, says what happened and
// leaves either the whole output or what was there before.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/music/mod_writer.h"
#include "tests/support/process_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The programs tried: the build's, or (MODE13_TOOLS_BIN) another build's, to see the checks
// fail on a build from before their fixes.
const std::string kBin = std::getenv("MODE13_TOOLS_BIN") ? std::string(std::getenv("MODE13_TOOLS_BIN")) + "/"
                                                         : std::string(MODE13_BINARY_DIR "/bin/");
const std::string kData = MODE13_DATA_DIR;

fs::path Fresh(const std::string& name) {
  return test::ProcessFolder(fs::path(MODE13_BINARY_DIR) / "tools-fixtures", "reliability-" + name);
}

std::string Slurp(const fs::path& path) { return test::FileText(path); }

// Waits up to `seconds` for `done`; true when it came.
bool WaitFor(double seconds, const std::function<bool()>& done) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// One of our programs started in `folder` (standard output into `stdoutPath`, standard error
// kept), its environment with `env` (NAME=value) added.
struct Program {
  pid_t pid = -1;
  fs::path err;
  int status = 0;

  Program(const fs::path& folder, const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& env = {}, const std::string& stdoutPath = "/dev/null") {
    err = folder / ("." + program + "-" + std::to_string(::getpid()) + ".err");
    pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);  // its own group: what it starts can be found and is not ours
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::freopen(stdoutPath.c_str(), "w", stdout);
      std::freopen(err.c_str(), "w", stderr);
      std::freopen("/dev/null", "r", stdin);
      const std::string path = kBin + program;
      std::vector<char*> argv = {const_cast<char*>(path.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~Program() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove(err, ignored);
  }
  // Its exit code (128 + N for a signal N), or -1 when it has not ended within `seconds`.
  int Wait(double seconds) {
    const bool ended = WaitFor(seconds, [&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string Said() const { return Slurp(err); }
};

// The ffmpegs in process group `group` (a program's, with all it started) whose command line
// holds `text`.
std::vector<pid_t> Ffmpegs(pid_t group, const std::string& text = "") {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = Slurp(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.compare(stat.find('(') + 1, 7, "ffmpeg)") != 0) continue;
    std::istringstream fields(stat.substr(close + 2));
    char state;
    long parent, pgrp;
    fields >> state >> parent >> pgrp;
    if (pgrp != group || state == 'Z') continue;
    std::string line = Slurp(entry.path() / "cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (line.find(text) != std::string::npos) found.push_back(pid_t(std::stol(name)));
  }
  return found;
}

// The names in a folder, hidden ones too, without the programs' own error logs.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const std::string& n : test::FolderNames(folder))
    if (n.size() < 4 || n.compare(n.size() - 4, 4, ".err") != 0) names.push_back(n);
  return names;
}

// A module of one pattern at speed 2 (2.56 s a pass), written as `name` into `folder`.
void WriteModule(const fs::path& folder, const std::string& name) {
  test::ModWriter w;
  w.samples[0].data = test::Square(1024, 32, 80);
  w.Cell(0, 0, 0, 254, 1, 0xF, 0x02);
  fs::create_directories(folder);
  const test::Bytes bytes = w.Build();
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Once a write fails (a full disk; /dev/full fails every write), the run ends with the cause
// at once rather than rendering on into nothing (or padding for ever).
TEST(Reliability, AWriteErrorEndsTheRunAtOnce) {
  const fs::path folder = Fresh("full");
  WriteModule(folder, "m.mod");
  struct Case {
    std::string program;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"mode13-capture", {"--quiet", "--data", kData, "--wav", "/dev/full"}},
      {"mode13-modplay", {"--quiet", "--wav", "/dev/full", "--seconds", "3600", kData + "/demomod.mod"}},
      {"mode13-modplay", {"--quiet", "--device", "gus", "--wav", "/dev/full", "--seconds", "3600", "m.mod"}},
  };
  for (const Case& c : cases) {
    Program run(folder, c.program, c.args);
    const int code = run.Wait(60);
    EXPECT_EQ(code, 1) << c.program << " " << c.args[c.args.size() - 1] << (code == -1 ? ": still running" : "");
    EXPECT_NE(run.Said().find("No space left on device"), std::string::npos) << run.Said();
  }
}

// Standard output that cannot be written fails the program, as it fails the standard tools.
TEST(Reliability, StandardOutputThatCannotBeWrittenIsAFailure) {
  const fs::path folder = Fresh("stdout");
  WriteModule(folder, "m.mod");
  struct Case {
    std::string program;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"mode13-modplay", {"--rows", "m.mod"}}, {"mode13-modplay", {"--info", "m.mod"}}, {"mode13-modplay", {"--help"}},
      {"mode13-capture", {"--help"}},          {"mode13-capture", {"--version"}},       {"mode13-synth", {"--help"}},
      {"mode13-artmake", {"--version"}},
  };
  for (const Case& c : cases) {
    Program run(folder, c.program, c.args, {}, "/dev/full");
    EXPECT_EQ(run.Wait(30), 1) << c.program << " " << c.args[0];
    EXPECT_NE(run.Said().find(c.program + ": write error: No space left on device"), std::string::npos)
        << c.program << " " << c.args[0] << ": " << run.Said();
  }
}

// A closed terminal (SIGHUP) and, for the player, a reader gone (SIGPIPE) stop a run as
// SIGTERM does: said, exit code 128 + the signal, nothing left (no part file, no folder, no
// ffmpeg).
TEST(Reliability, HangUpsAndBrokenPipesStopARunAsSigtermDoes) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int signal;
    const char* said;
  };
  const std::vector<Case> cases = {
      {"mode13-capture", {"--quiet", "--data", kData, "--video", "out.webm", "--wav", "out.wav"}, SIGHUP, "SIGHUP"},
      {"mode13-modplay",
       {"--quiet", "--wav", "out.wav", "--seconds", "86400", kData + "/demomod.mod"},
       SIGHUP,
       "SIGHUP"},
      {"mode13-modplay",
       {"--quiet", "--wav", "out.wav", "--seconds", "86400", kData + "/demomod.mod"},
       SIGPIPE,
       "SIGPIPE"},
  };
  for (const Case& c : cases) {
    const fs::path folder = Fresh(std::string("hangup-") + c.said + c.program);
    Program run(folder, c.program, c.args);
    const pid_t group = run.pid;
    // Under way: something of the run's own is beside its outputs.
    ASSERT_TRUE(WaitFor(60, [&] { return !Names(folder).empty(); })) << c.program;
    if (c.program == "mode13-capture") {  // its encoders at work
      ASSERT_TRUE(WaitFor(60, [&] { return !Ffmpegs(group).empty(); }));
    }
    ::kill(run.pid, c.signal);
    EXPECT_EQ(run.Wait(20), 128 + c.signal) << c.program << " " << c.said << ": " << run.Said();
    EXPECT_NE(run.Said().find(std::string("stopped by ") + c.said), std::string::npos) << run.Said();
    EXPECT_TRUE(Names(folder).empty()) << c.program << " left " << Names(folder)[0];
    EXPECT_TRUE(WaitFor(10, [&] { return Ffmpegs(group).empty(); })) << "an ffmpeg goes on";
  }
}

// The ffmpeg on the PATH (the test's own stubs hand everything else to it).
std::string RealFfmpeg() {
  FILE* pipe = ::popen("command -v ffmpeg", "r");
  char line[4096] = "";
  if (pipe && std::fgets(line, sizeof line, pipe)) line[std::strcspn(line, "\n")] = '\0';
  if (pipe) ::pclose(pipe);
  return line;
}

// Writes into `folder`/bin an ffmpeg that runs `join` (shell commands; $last is its output)
// in place of the join and is the real one otherwise; gives the PATH that finds it.
std::string FfmpegWithJoin(const fs::path& folder, const std::string& join) {
  fs::create_directories(folder / "bin");
  std::ofstream(folder / "bin" / "ffmpeg") << "#!/bin/sh\nfor a; do last=$a; done\ncase \" $* \" in *\" concat \"*) "
                                           << join << ";; esac\nexec '" << RealFfmpeg() << "' \"$@\"\n";
  fs::permissions(folder / "bin" / "ffmpeg", fs::perms::owner_all);
  return "PATH=" + (folder / "bin").string() + ":" + std::getenv("PATH");
}

// A video into a FIFO that nobody reads: the join waits for a reader. A stop ends that wait
// at once and takes everything away, a second signal while the first is dealt with too
// (saying so: here the join ignores SIGTERM, so that the first stop takes its two seconds);
// a kill -9 of the capture ends the joining ffmpeg with it.
TEST(Reliability, AVideoIntoAFifoNobodyReadsCanBeStopped) {
  struct Case {
    int signal, times;
  };
  for (const Case c : {Case{SIGTERM, 1}, Case{SIGTERM, 2}, Case{SIGKILL, 1}}) {
    const std::string what = std::string(strsignal(c.signal)) + " x" + std::to_string(c.times);
    const fs::path folder = Fresh("fifo-" + std::to_string(c.signal) + "-" + std::to_string(c.times));
    const fs::path tmp = folder / "tmp";
    fs::create_directories(tmp);
    ASSERT_EQ(::mkfifo((folder / "p.webm").c_str(), 0600), 0);
    std::vector<std::string> env = {"TMPDIR=" + tmp.string()};
    if (c.times == 2) env.push_back(FfmpegWithJoin(folder, "trap '' TERM; while :; do sleep 0.1; done"));
    Program run(folder, "mode13-capture", {"--quiet", "--data", kData, "--video", "p.webm", "--to", "opening-sweep"},
                env);
    const pid_t group = run.pid;
    ASSERT_TRUE(WaitFor(60, [&] { return !Ffmpegs(group, "concat").empty(); }))
        << "the join never started: " << run.Said();
    for (int i = 0; i < c.times; ++i) {
      // The second while the first is being dealt with (ffmpeg is given two seconds to end).
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(run.pid, c.signal);
    }
    EXPECT_EQ(run.Wait(10), 128 + c.signal) << what << ": " << run.Said();
    EXPECT_TRUE(WaitFor(10, [&] { return Ffmpegs(group).empty(); }))
        << what << ": the joining ffmpeg outlives the capture";
    if (c.signal == SIGTERM) {
      EXPECT_NE(run.Said().find(c.times == 1 ? "stopped by SIGTERM; nothing was written"
                                             : "stopped by a second signal; nothing was written"),
                std::string::npos)
          << what << ": " << run.Said();
      EXPECT_TRUE(fs::is_empty(tmp)) << what << ": the run's folder is left in the temporary folder";
    }
  }
}

// Ctrl-Z and fg: the shell takes the terminal back in its own line mode while the player is
// stopped; continued, the player sets its own again (keys work at once, without echo).
TEST(Reliability, ContinuedTheLivePlayerTakesItsKeysAgain) {
  const fs::path folder = Fresh("suspend");
  WriteModule(folder, "m.mod");
  int fd = -1;
  const pid_t pid = ::forkpty(&fd, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string program = kBin + "mode13-modplay", module = (folder / "m.mod").string();
    ::execl(program.c_str(), program.c_str(), "--loop", module.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string screen;
  auto drain = [&] {
    pollfd p{fd, POLLIN, 0};
    char buffer[4096];
    while (::poll(&p, 1, 0) > 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      screen.append(buffer, std::size_t(n));
    }
  };
  auto lineMode = [&] {
    termios t{};
    ::tcgetattr(fd, &t);
    return (t.c_lflag & ICANON) != 0;
  };
  auto state = [&] {
    const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
  };
  EXPECT_TRUE(WaitFor(20, [&] {
    drain();
    return screen.find("pos ") != std::string::npos && !lineMode();
  })) << screen;
  // Stopped (the shell's Ctrl-Z), and the terminal in line mode as the shell leaves it.
  ::kill(pid, SIGSTOP);
  EXPECT_TRUE(WaitFor(10, [&] { return state() == 'T'; }));
  termios shell{};
  ::tcgetattr(fd, &shell);
  shell.c_lflag |= ICANON | ECHO;
  ::tcsetattr(fd, TCSANOW, &shell);
  ::kill(pid, SIGCONT);
  EXPECT_TRUE(WaitFor(10, [&] { return !lineMode(); })) << "still in line mode after fg";
  // q alone, without Enter, quits.
  (void)!::write(fd, "q", 1);
  int status = 0;
  const bool ended = WaitFor(10, [&] {
    drain();
    return ::waitpid(pid, &status, WNOHANG) == pid;
  });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(fd);
  EXPECT_TRUE(ended) << "q did not quit";
}

// Two modules of one name into one folder would write one WAV: refused before the run, both
// named.
TEST(Reliability, AListIntoAFolderNeverWritesTwoModulesToOneWav) {
  const fs::path folder = Fresh("same-names");
  WriteModule(folder / "a", "song.mod");
  WriteModule(folder / "b", "song.mod");
  fs::create_directories(folder / "out");
  Program run(folder, "mode13-modplay", {"--quiet", "--wav", "out", "a/song.mod", "b/song.mod"});
  EXPECT_EQ(run.Wait(30), 2);
  EXPECT_NE(run.Said().find("\"a/song.mod\" and \"b/song.mod\" would both be written to \"out/song.wav\""),
            std::string::npos)
      << run.Said();
  EXPECT_TRUE(fs::is_empty(folder / "out"));
}

// A list stopped part way keeps the WAVs it finished and says so (not "nothing was written"):
// its second WAV is a FIFO nobody reads, where it waits until the stop.
TEST(Reliability, AStoppedListSaysWhatItKept) {
  const fs::path folder = Fresh("list-stop");
  WriteModule(folder, "a.mod");
  WriteModule(folder, "b.mod");
  fs::create_directories(folder / "out");
  ASSERT_EQ(::mkfifo((folder / "out" / "b.wav").c_str(), 0600), 0);
  Program run(folder, "mode13-modplay", {"--quiet", "--wav", "out", "a.mod", "b.mod"});
  ASSERT_TRUE(WaitFor(30, [&] { return fs::exists(folder / "out" / "a.wav"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // into the wait for b's reader
  ::kill(run.pid, SIGTERM);
  EXPECT_EQ(run.Wait(10), 143);
  EXPECT_NE(
      run.Said().find("stopped by SIGTERM; the WAV being written was taken away, the 1 finished before it is kept"),
      std::string::npos)
      << run.Said();
  EXPECT_GT(fs::file_size(folder / "out" / "a.wav"), 44u);
}

// --frames over an earlier run's frames: a stopped run leaves them as they were; a run that
// ends leaves its own frames only (the earlier run's beyond its last go), other files kept.
TEST(Reliability, AFramesFolderHoldsOneRunsFrames) {
  auto earlier = [](const fs::path& frames) {
    fs::create_directories(frames);
    char name[32];
    for (int i = 0; i < 1500; ++i) {
      std::snprintf(name, sizeof name, "frame_%06d.png", i);
      std::ofstream(frames / name) << "earlier";
    }
    std::ofstream(frames / "notes.txt") << "mine";
  };
  {
    const fs::path folder = Fresh("frames-stop");
    earlier(folder / "frames");
    const std::vector<std::string> before = test::FolderNames(folder / "frames");
    Program run(folder, "mode13-capture", {"--quiet", "--data", kData, "--frames", "frames"});
    // Under way: frames made (in the run's own folder beside, or over the earlier ones).
    ASSERT_TRUE(WaitFor(60, [&] {
      for (const std::string& n : Names(folder))
        if (n != "frames" && fs::is_directory(folder / n) && !fs::is_empty(folder / n)) return true;
      return Slurp(folder / "frames" / "frame_000001.png") != "earlier";
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(run.pid, SIGTERM);
    EXPECT_EQ(run.Wait(20), 143) << run.Said();
    EXPECT_EQ(test::FolderNames(folder / "frames"), before);
    EXPECT_EQ(Slurp(folder / "frames" / "frame_000000.png"), "earlier");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"frames"});
  }
  {
    const fs::path folder = Fresh("frames-shorter");
    earlier(folder / "frames");
    Program run(folder, "mode13-capture",
                {"--quiet", "--data", kData, "--to", "opening-sweep", "--frames", "frames", "--hashes", "h.json"});
    EXPECT_EQ(run.Wait(120), 0) << run.Said();
    std::vector<std::string> names = test::FolderNames(folder / "frames");
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "notes.txt");
    names.pop_back();
    char last[32];
    std::snprintf(last, sizeof last, "frame_%06zu.png", names.size() - 1);
    EXPECT_EQ(names.back(), last);
    EXPECT_LT(names.size(), 1500u) << "the part is shorter than the earlier run";
    for (const std::string& n : {names.front(), names.back()})
      EXPECT_EQ(Slurp(folder / "frames" / n).substr(1, 3), "PNG") << n;
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"frames", "h.json"}));
    // The summary names every output, the hashes too.
    EXPECT_NE(run.Said().find("  h.json ("), std::string::npos) << run.Said();
  }
}

// Names that ffmpeg would read as a protocol, and names as long as the file system allows
// (the run's own names beside them must stay within its 255 bytes), are written like any.
TEST(Reliability, OddAndLongOutputNamesAreWritten) {
  const fs::path folder = Fresh("names");
  struct Case {
    std::string option, name;
  };
  const std::vector<Case> cases = {
      {"--video", "take:2.webm"},
      {"--video", "-dash.webm"},
      {"--video", std::string(250, 'v') + ".webm"},
      {"--wav", std::string(251, 'w') + ".wav"},
  };
  for (const Case& c : cases) {
    Program run(folder, "mode13-capture", {"--quiet", "--data", kData, "--to", "opening-sweep", c.option, c.name});
    EXPECT_EQ(run.Wait(120), 0) << c.name << ": " << run.Said();
    EXPECT_GT(fs::file_size(folder / c.name), 1000u) << c.name;
    EXPECT_EQ(Names(folder), std::vector<std::string>{c.name});
    fs::remove(folder / c.name);
  }
}

// --crf sets the quality of a WebM as of an MP4 (0 to 63 for WebM).
TEST(Reliability, CrfSetsTheWebmsQuality) {
  const fs::path folder = Fresh("crf");
  std::vector<std::uintmax_t> sizes;
  for (const char* crf : {"10", "63"}) {
    const std::string name = std::string("crf") + crf + ".webm";
    Program run(folder, "mode13-capture",
                {"--quiet", "--data", kData, "--to", "opening-sweep", "--crf", crf, "--video", name});
    ASSERT_EQ(run.Wait(120), 0) << run.Said();
    sizes.push_back(fs::file_size(folder / name));
  }
  EXPECT_GT(sizes[0], sizes[1] * 3 / 2) << "a lower --crf makes a larger, better file";
}

// What stops a capture is said with its cause, as the last line, in the user's terms: a song
// the player refuses (the show would run on without it), a missing data file (a failed
// recording, exit code 1: 2 is for bad options), ffmpeg's own words when it fails (with the
// output's name, not the run's hidden paths).
TEST(Reliability, ACapturesFailureSaysItsCause) {
  const fs::path folder = Fresh("causes");
  if (RealFfmpeg().empty()) GTEST_SKIP() << "no ffmpeg";
  // An ffmpeg that fails the join as a full quota would, naming its output as it was given it.
  const std::string path =
      FfmpegWithJoin(folder, "echo \"[out#0] Error opening output $last: Disk quota exceeded\" >&2; exit 1");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> breakData;
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"no end song",
       [](const fs::path& data) { fs::remove(data / "brutal.mod"); },
       {},
       "the music player refused \"brutal.mod\": "},
      {"a folder for the end song",
       [](const fs::path& data) {
         fs::remove(data / "brutal.mod");
         fs::create_directory(data / "brutal.mod");
       },
       {},
       "the music player refused \"brutal.mod\": "},
      {"no square-root table",
       [](const fs::path& data) { fs::remove(data / "squaroot.tbl"); },
       {},
       "the show stopped with exit code"},
      {"ffmpeg fails the join",
       [](const fs::path&) {},
       {"--to", "opening-sweep", "--video", "take.webm"},
       "ffmpeg failed while adding the sound to the video: [out#0] Error opening output take.webm: Disk quota "
       "exceeded"},
  };
  for (const Case& c : cases) {
    const fs::path data = folder / "data";
    fs::remove_all(data);
    fs::copy(kData, data, fs::copy_options::recursive);
    c.breakData(data);
    std::vector<std::string> args = {"--quiet", "--data", "data", "--wav", "s.wav"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Program run(folder, "mode13-capture", args, {path});
    EXPECT_EQ(run.Wait(120), 1) << c.what << ": " << run.Said();
    std::string said = run.Said();
    while (!said.empty() && said.back() == '\n') said.pop_back();
    const std::string last = said.substr(said.rfind('\n') + 1);
    EXPECT_EQ(last.find("mode13-capture: " + c.said), 0u) << c.what << ": " << said;
    EXPECT_EQ(said.find(folder.string()), std::string::npos) << c.what << ": a hidden path is named: " << said;
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"bin", "data"})) << c.what;
  }
}

// Bad values that used to pass or to crash: a path no file system takes (a name over 255
// bytes), an empty number.
TEST(Reliability, ImpossiblePathsAndEmptyNumbersAreBadArguments) {
  const fs::path folder = Fresh("bad");
  const std::string tooLong = (folder / std::string(300, 'x')).string();
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"mode13-capture", {"--data", tooLong}, "is not a folder"},
      {"mode13-synth", {tooLong}, "longer than 255 bytes"},
      {"mode13-artmake", {tooLong}, "longer than 255 bytes"},
      {"mode13-capture", {"--key", ""}, "--key wants seconds"},
      {"mode13-capture", {"--scroller-key", ""}, "--scroller-key wants seconds"},
      {"mode13-capture", {"--seed", ""}, "--seed is 0 to 86400"},
  };
  for (const Case& c : cases) {
    Program run(folder, c.program, c.args);
    EXPECT_EQ(run.Wait(30), 2) << c.program << " " << c.args[0] << ": " << run.Said();
    EXPECT_NE(run.Said().find(c.said), std::string::npos) << run.Said();
    EXPECT_EQ(run.Said().find("terminate"), std::string::npos) << run.Said();
  }
}

}  // namespace
