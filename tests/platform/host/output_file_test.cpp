// The outputs as a run's end and its faults meet them: a stop that comes during the final
// renames lands after the last one (all outputs in place, never some), the part files a
// second signal leaves are removed by the handler's one call, a write error leaves nothing,
// a folder given as an output is named as one, and a device or FIFO the user cannot write is
// refused before the run (checked as an ordinary user: root may write anything).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/output_file.h"
#include "tests/support/process_folder.h"

namespace {

// Called at every rename this program makes, before the rename itself (nullptr: none).
std::function<void()> g_beforeRename;

}  // namespace

// The outputs are put in place by rename(3): this program's own, so that a test can act at
// the moment of a rename (the C library's is reached by the system call itself).
extern "C" int rename(const char* from, const char* to) noexcept {
  if (g_beforeRename) {
    auto act = std::move(g_beforeRename);
    g_beforeRename = nullptr;
    act();
  }
  return int(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

namespace {

namespace fs = std::filesystem;

fs::path Fresh(const std::string& name) {
  return test::FreshFolder(fs::path(MODE13_BINARY_DIR) / "platform-fixtures", "outputs", name);
}

std::vector<std::string> Names(const fs::path& folder) { return test::FolderNames(folder); }

// Which of the run's outputs the stop found in place when its handler ran (-1: it never ran).
int g_inPlaceAtStop = -1;
fs::path g_stopFolder;
void CountOutputsAtStop(int) {
  g_inPlaceAtStop = int(fs::exists(g_stopFolder / "a.wav")) + int(fs::exists(g_stopFolder / "b.jsonl")) +
                    int(fs::exists(g_stopFolder / "c.json"));
}

// Ctrl-C during the renames that put a run's outputs in place is held back until the last is
// done: the program that then stops leaves all of them, not some written and others gone.
// Afterwards the signals reach the program again.
TEST(OutputCommit, AStopDuringTheRenamesLandsAfterTheLast) {
  for (const int signal : {SIGINT, SIGTERM}) {
    g_stopFolder = Fresh("stop-in-renames");
    pc::OutputFile a, b, c;
    for (auto [out, name] : {std::pair{&a, "a.wav"}, std::pair{&b, "b.jsonl"}, std::pair{&c, "c.json"}}) {
      ASSERT_TRUE(out->Open((g_stopFolder / name).string())) << out->Error();
      std::fputs("data", out->File());
    }
    struct sigaction action {
    }, before{};
    action.sa_handler = CountOutputsAtStop;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(signal, &action, &before), 0);
    g_inPlaceAtStop = -1;
    g_beforeRename = [signal] { ::raise(signal); };  // the stop comes as the first rename starts
    std::string error;
    const bool committed = pc::CommitTogether({&a, &b, &c}, error);
    const int seen = g_inPlaceAtStop;
    g_beforeRename = nullptr;
    ::raise(signal);  // not held back any longer: its handler runs at once
    const int afterwards = g_inPlaceAtStop;
    ::sigaction(signal, &before, nullptr);
    EXPECT_TRUE(committed) << error;
    EXPECT_EQ(seen, 3) << strsignal(signal) << " reached the program with only some outputs in place";
    EXPECT_EQ(afterwards, 3) << strsignal(signal) << " still held back after the commit";
    EXPECT_EQ(Names(g_stopFolder), (std::vector<std::string>{"a.wav", "b.jsonl", "c.json"}));
  }
}

// When the second of a run's renames fails, the first output stays (it is whole) and the rest
// are taken away: no part file is left beside any name.
TEST(OutputCommit, ARenameThatFailsLeavesNoPartFiles) {
  const fs::path folder = Fresh("rename-fails");
  pc::OutputFile a, b, c;
  ASSERT_TRUE(a.Open((folder / "a.wav").string()));
  ASSERT_TRUE(b.Open((folder / "b.jsonl").string()));
  ASSERT_TRUE(c.Open((folder / "c.json").string()));
  // Between the first rename and the second, a folder takes the second's name.
  g_beforeRename = [&] { g_beforeRename = [&] { fs::create_directory(folder / "b.jsonl"); }; };
  std::string error;
  EXPECT_FALSE(pc::CommitTogether({&a, &b, &c}, error));
  g_beforeRename = nullptr;
  EXPECT_NE(error.find("b.jsonl"), std::string::npos) << error;
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"a.wav", "b.jsonl"}));
  EXPECT_TRUE(fs::is_empty(folder / "b.jsonl"));
}

// What a second signal leaves to the handler: every part file still open or waiting for its
// rename is removed by the one async-signal-safe call; files already in place stay.
TEST(OutputCommit, TheSignalHandlersCallRemovesEveryPartFile) {
  const fs::path folder = Fresh("second-signal");
  pc::OutputFile done, open, waiting, stream;
  ASSERT_TRUE(done.Open((folder / "done.wav").string()));
  ASSERT_TRUE(done.Commit());
  for (auto [out, name] : {std::pair{&open, "open.wav"}, std::pair{&waiting, "waiting.jsonl"}}) {
    ASSERT_TRUE(out->Open((folder / name).string()));
    std::fputs("half", out->File());
  }
  ASSERT_TRUE(waiting.Complete());
  ASSERT_TRUE(stream.Open("/dev/null"));
  EXPECT_EQ(Names(folder).size(), 3u);
  pc::OutputFile::AbandonAllFromSignal();
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"done.wav"}));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A write error (here the file-size limit, as a full disk would) leaves nothing: no part
// file, no output, and the message names the output.
TEST(OutputCommit, AWriteErrorLeavesNothing) {
  const fs::path folder = Fresh("write-error");
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    pc::OutputFile out;
    if (!out.Open((folder / "big.wav").string())) ::_exit(10);
    const std::string block(1000, 'x');
    for (int i = 0; i < 20; ++i) std::fputs(block.c_str(), out.File());
    if (out.Commit()) ::_exit(11);
    ::_exit(out.Error().find("\"" + (folder / "big.wav").string() + "\"") == std::string::npos ? 12 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "10: not opened, 11: committed, 12: message";
  EXPECT_EQ(Names(folder), std::vector<std::string>{});
}

// A folder given as an output, by name or through a link, is named as a folder, in our words
// (not the system's "Is a directory"), by the check before a run and by the opening itself.
TEST(OutputFolder, AFolderGivenAsAFileIsNamedAsOne) {
  const fs::path folder = Fresh("folder");
  fs::create_directory(folder / "adir");
  fs::create_directory_symlink("adir", folder / "link");
  for (const std::string name : {"adir", "adir/", "link"}) {
    const std::string path = (folder / name).string();
    const std::string problem = pc::OutputProblem(path);
    EXPECT_NE(problem.find("\"" + path + "\" is a folder, not a file"), std::string::npos) << problem;
    pc::OutputFile out;
    EXPECT_FALSE(out.Open(path)) << name;
    EXPECT_NE(out.Error().find("\"" + path + "\" is a folder, not a file"), std::string::npos) << out.Error();
    EXPECT_EQ(out.Error().find("Is a directory"), std::string::npos) << out.Error();
  }
  EXPECT_TRUE(fs::is_empty(folder / "adir"));
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"adir", "link"}));
}

// A FIFO the user may not write into is refused by the check before a run, with the reason;
// one the user may write into is accepted. Root may write into anything, so as root the check
// runs in a child that has become an ordinary user.
TEST(OutputStream, AnUnwritableFifoIsRefusedBeforeTheRun) {
  char made[] = "/tmp/mode13-outputs-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const fs::path folder = made;
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const fs::path theirs = folder / "theirs", ours = folder / "ours";
  ASSERT_EQ(::mkfifo(theirs.c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(ours.c_str(), 0666), 0);
  ::chmod(ours.c_str(), 0666);  // whatever the umask
  const bool root = ::geteuid() == 0;
  if (!root) ::chmod(theirs.c_str(), 0444);  // not even its owner may write into it
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const std::string said = pc::OutputProblem(theirs.string()) + "\n" + pc::OutputProblem(ours.string()) + "\n";
    (void)!::write(pipeFds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, std::size_t(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  fs::remove_all(folder);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become an ordinary user here";
  ASSERT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  const std::string theirsSaid = said.substr(0, said.find('\n'));
  EXPECT_EQ(theirsSaid, "cannot write \"" + theirs.string() + "\": Permission denied");
  EXPECT_EQ(said.substr(said.find('\n') + 1), "\n") << "a FIFO the user may write into is accepted";
}

}  // namespace
