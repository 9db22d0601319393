// mode13-modplay's live keys, its lists and its options as their users meet them. The order
// positions the arrows go to, and where one pass then ends, are played in virtual time on the
// machine (the player's own JumpTo and row watch); the keys themselves in a terminal (a
// pseudo-terminal, SDL's dummy sound device), each pressed once what it acts on is on the
// screen, each effect waited for with a deadline. Then the lists: --loop over a list with a
// refused module ends, each module's status starts from its own tempo, and --loop does not
// repeat a render; the options refused and accepted, the rows listed, --info's finetunes.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "music/module.h"
#include "music/player.h"
#include "music/song_state.h"
#include "platform/pc/cards/sound_cards.h"
#include "tests/music/mod_writer.h"
#include "tests/support/command.h"
#include "tests/support/virtual_pc.h"
#include "tools/modplay/modplay.h"

namespace {

namespace fs = std::filesystem;

const std::string kModplay = MODE13_BINARY_DIR "/bin/mode13-modplay";

// A song of `positions` order positions (pattern `p` for position `p`, a note on each
// pattern's first row), `speed` ticks a row at tempo 125, its patterns broken after
// `rows` rows.
test::ModWriter Song(int positions, int speed, int rows = 64, const std::string& title = "keys") {
  test::ModWriter w;
  w.title = title;
  w.samples[0].data = test::Square(1024, 32, 80);
  w.samples[0].loopStart = 0;
  w.samples[0].loopLength = 512;
  w.orders.clear();
  for (int p = 0; p < positions; ++p) {
    w.orders.push_back(std::uint8_t(p));
    w.Cell(p, 0, 0, 254, 1, 0xF, std::uint8_t(speed));
    if (rows < 64) w.Cell(p, rows - 1, 1, 0, 0, 0xD, 0x00);
  }
  return w;
}

// The song at `path` on the Sound Blaster in virtual time, watched for the end of one pass as
// mode13-modplay watches it; `step` is called every 5 ms of machine time until it answers
// false or the pass ends. The (position, row) of every row started, in order.
std::vector<std::pair<int, int>> PlayInVirtualTime(const std::string& path, const std::function<bool()>& step) {
  std::vector<std::pair<int, int>> rows;
  test::VirtualPc pc("", modplay::PlayerMachine());
  pc.Run(pc::WithSoundCards([&] {
    ResetSongModel();
    ASSERT_EQ(modplay::LoadOnCard(kDeviceSoundBlaster, path), "");
    ASSERT_EQ(StartPlayback(kShowMixRate), 1);
    modplay::WatchRows(pc.machine.Now(), false, false);
    const std::uint64_t limit = modplay::PlayLimit(pc.machine.Now(), 120);
    std::uint32_t seen = 0;
    while (modplay::PlayGoesOn(pc.machine.Now(), limit, true)) {
      if (LastRowStart.rows != seen) {
        seen = LastRowStart.rows;
        rows.emplace_back(LastRowStart.position, LastRowStart.row);
      }
      if (!step()) break;
      pc.machine.WaitUntil(pc.machine.Now() + pc::kTimerHz / 200);
    }
    StopPlayback();
  }));
  for (const std::string& e : pc.errors) ADD_FAILURE() << e;
  return rows;
}

// The order positions of `rows`, each run of one position once.
std::vector<int> Positions(const std::vector<std::pair<int, int>>& rows) {
  std::vector<int> positions;
  for (const auto& [position, row] : rows)
    if (positions.empty() || positions.back() != position) positions.push_back(position);
  return positions;
}

// Going to another position starts the pass afresh there: a position played before the jump
// plays again in full, and the pass ends only where the song, from the jump on, starts over.
// Before the first position the arrow stays at the first; past the last it goes to the first.
TEST(ModplayJumps, APassStartsAfreshWhereTheArrowGoes) {
  const std::string folder = Song(3, 1, 4).WriteTo("modplay-jumps");
  const std::string path = folder + "/test.mod";
  struct Case {
    const char* what;
    int at;                  // the position playing when the arrow is pressed
    int to;                  // the position asked for (-1: before the first)
    std::vector<int> after;  // the positions played from the jump to the end of the pass
  };
  const std::vector<Case> cases = {
      {"left, back to one played", 2, 1, {1, 2, 0}},
      {"right, then the song wraps to positions played", 1, 2, {2, 0, 1}},
      {"left at the first position", 0, -1, {0, 1, 2}},
      {"right at the last position", 2, 3, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    bool jumped = false;
    std::size_t jumpRow = 0;
    std::vector<std::pair<int, int>> rows;
    rows = PlayInVirtualTime(path, [&] {
      // Two rows into position `at`, the arrow.
      if (!jumped && LastRowStart.rows > 0 && LastRowStart.position == c.at && LastRowStart.row == 1) {
        modplay::JumpTo(c.to);
        jumped = true;
        jumpRow = LastRowStart.rows;
      }
      return true;
    });
    ASSERT_TRUE(jumped) << c.what;
    const std::vector<std::pair<int, int>> after(rows.begin() + long(jumpRow), rows.end());
    EXPECT_EQ(Positions(after), c.after) << c.what;
    EXPECT_EQ(after.size(), 12u) << c.what << ": every row of three positions once";
  }
}

// The view shows the pattern of the position heard and no other: a Bxx past the song's end
// (B81: position 129 of a song of 2) leaves the sequencer a moment at position 128 before it
// wraps to the first; the view then shows no pattern rows (it does not read the order list
// past its end), and the song plays on from the first position.
TEST(ModplayView, APositionPastTheSongsEndShowsNoPattern) {
  test::ModWriter w = Song(2, 3);
  w.Cell(1, 2, 2, 0, 0, 0xB, 0x81);
  const std::string folder = w.WriteTo("modplay-b81");
  int pastTheEnd = 0;
  const std::vector<std::pair<int, int>> rows = PlayInVirtualTime(folder + "/test.mod", [&] {
    const int position = SongPosition;
    if (position == 0xFFFF || position < SongLength) return true;
    ++pastTheEnd;
    EXPECT_EQ(modplay::PatternHeard(), -1) << "at position " << position;
    const std::vector<std::string> lines = modplay::ViewLines(nullptr, 79, 5);
    EXPECT_EQ(lines.size(), 9u);
    for (std::size_t i = 4; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << "at position " << position;
    return true;
  });
  EXPECT_GT(pastTheEnd, 0) << "the B81 row was not seen";
  EXPECT_EQ(Positions(rows), (std::vector<int>{0, 1})) << "B81 wraps to the first position, played before";
}

// mode13-modplay in a pseudo-terminal of 100 columns, playing to SDL's dummy sound device.
class LivePlayer {
 public:
  explicit LivePlayer(const std::vector<std::string>& args) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    pid_ = forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      std::vector<char*> argv = {const_cast<char*>(kModplay.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(kModplay.c_str(), argv.data());
      _exit(127);
    }
  }
  ~LivePlayer() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }

  // Reads the terminal until `done` holds for what was written since `from` (a mark of
  // Mark()), or the player ends, or `seconds` pass: whether `done` held.
  bool WaitFor(const std::function<bool(const std::string&)>& done, std::size_t from, double seconds = 20) {
    const auto deadline = Deadline(seconds);
    while (!done(screen_.substr(from))) {
      if (std::chrono::steady_clock::now() > deadline || !Read(deadline)) return done(screen_.substr(from));
    }
    return true;
  }
  // Waits until a status line written since `from` shows `text` (see WaitFor).
  bool WaitForStatus(const std::string& text, std::size_t from, double seconds = 20) {
    return WaitFor([&](const std::string& s) { return LastStatus(s).find(text) != std::string::npos; }, from, seconds);
  }
  std::size_t Mark() const { return screen_.size(); }
  void Press(const std::string& keys) { (void)!write(fd_, keys.data(), keys.size()); }
  // The exit code once the player has ended (-1 if it is still playing after `seconds`).
  int ExitCode(double seconds = 20) {
    const auto deadline = Deadline(seconds);
    while (std::chrono::steady_clock::now() < deadline && Read(deadline)) {
    }
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      poll(nullptr, 0, 10);
    }
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Screen() const { return screen_; }

  // The last status line (the last update holding "pos ") in `screen`.
  static std::string LastStatus(const std::string& screen) {
    const std::size_t at = screen.rfind("pos ");
    if (at == std::string::npos) return "";
    const std::size_t start = screen.find_last_of("\r\n", at);
    const std::size_t end = screen.find_first_of("\r\n\033", at);
    return screen.substr(start == std::string::npos ? 0 : start + 1,
                         end == std::string::npos ? std::string::npos : end - start - 1);
  }

 private:
  static std::chrono::steady_clock::time_point Deadline(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  }
  // Reads what the terminal has within the deadline; false once the player has closed it.
  bool Read(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, int(std::max<long>(0, std::min<long>(left.count(), 50)))) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    screen_.append(buffer, std::size_t(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool ended_ = false;
  std::string screen_;
};

// The row shown by a status line ("row 12"), -1 for none.
int RowOf(const std::string& status) {
  std::smatch m;
  static const std::regex row(R"(row +([0-9]+))");
  return std::regex_search(status, m, row) ? std::stoi(m[1]) : -1;
}

// The arrows, live: right goes to the next position and from the last to the first; left to
// the one before, and at the first stays there; a position played before plays on after
// the arrow comes back to it (the pass starts afresh), and the module ends only with q.
TEST(ModplayKeys, TheArrowsGoToTheNextAndThePreviousPosition) {
  const std::string folder = Song(3, 3).WriteTo("modplay-arrows");  // 3.84 s a position
  LivePlayer player({folder + "/test.mod"});
  std::size_t mark = player.Mark();
  ASSERT_TRUE(player.WaitForStatus("pos   0/3", mark)) << player.Screen();
  struct Step {
    const char* key;
    const char* what;
    const char* position;  // the status's position after the key
  };
  const Step steps[] = {
      {"\033[D", "left at the first position", "pos   0/3"},
      {"\033[C", "right", "pos   1/3"},
      {"\033[C", "right", "pos   2/3"},
      {"\033[D", "left, back to a position played", "pos   1/3"},
      {"\033[C", "right", "pos   2/3"},
      {"\033[C", "right at the last position", "pos   0/3"},
  };
  for (const Step& s : steps) {
    mark = player.Mark();
    player.Press(s.key);
    // The position shown a few rows into it, and no other since the key.
    ASSERT_TRUE(player.WaitFor(
        [&](const std::string& since) {
          const std::string status = LivePlayer::LastStatus(since);
          return status.find(s.position) != std::string::npos && RowOf(status) >= 4;
        },
        mark))
        << s.what << ": " << LivePlayer::LastStatus(player.Screen());
    const std::string since = player.Screen().substr(mark);
    for (const char* other : {"pos   0/3", "pos   1/3", "pos   2/3"})
      if (std::string(other) != s.position && RowOf(LivePlayer::LastStatus(since)) < 16) {
        EXPECT_EQ(since.find(other), std::string::npos) << s.what << ": went by " << other;
      }
  }
  player.Press("q");
  EXPECT_EQ(player.ExitCode(), 0) << player.Screen();
}

// - and + (or =) turn the volume down and up by tenths, never above the card's own level.
TEST(ModplayKeys, MinusAndPlusTurnTheVolumeDownAndUp) {
  const std::string folder = Song(1, 3).WriteTo("modplay-volume");
  LivePlayer player({"--loop", folder + "/test.mod"});
  ASSERT_TRUE(player.WaitForStatus("pos ", 0)) << player.Screen();
  struct Step {
    const char* keys;
    const char* shows;  // in the status line
  };
  for (const Step& s : {Step{"-", "vol 90%"}, Step{"--", "vol 70%"}, Step{"+", "vol 80%"}, Step{"=", "vol 90%"}}) {
    const std::size_t mark = player.Mark();
    player.Press(s.keys);
    EXPECT_TRUE(player.WaitForStatus(s.shows, mark)) << s.keys << ": " << LivePlayer::LastStatus(player.Screen());
  }
  std::size_t mark = player.Mark();
  player.Press("++");  // 100%, then no higher
  ASSERT_TRUE(player.WaitFor(
      [](const std::string& since) {
        const std::string status = LivePlayer::LastStatus(since);
        return !status.empty() && status.find("vol") == std::string::npos;
      },
      mark))
      << LivePlayer::LastStatus(player.Screen());
  mark = player.Mark();
  player.Press("-");
  EXPECT_TRUE(player.WaitForStatus("vol 90%", mark)) << LivePlayer::LastStatus(player.Screen());
  player.Press("q");
  EXPECT_EQ(player.ExitCode(), 0);
}

// In a list, p goes back to the module before (at the first, that one again), n to the next.
TEST(ModplayKeys, PAndNGoToThePreviousAndTheNextModule) {
  const std::string folder = Song(1, 3, 64, "first tune").WriteTo("modplay-list-keys", "a.mod");
  Song(1, 3, 64, "second tune").WriteTo("modplay-list-keys", "b.mod");
  LivePlayer player({"--seconds", "60", folder + "/a.mod", folder + "/b.mod"});
  struct Step {
    const char* key;  // "" for none
    const char* title;
  };
  for (const Step& s : {Step{"", "first tune"}, Step{"p", "first tune"}, Step{"n", "second tune"},
                        Step{"p", "first tune"}, Step{"n", "second tune"}}) {
    const std::size_t mark = player.Mark();
    player.Press(s.key);
    EXPECT_TRUE(player.WaitForStatus(s.title, mark)) << s.key << ": " << player.Screen().substr(mark);
  }
  player.Press("q");
  EXPECT_EQ(player.ExitCode(), 0) << player.Screen();
}

// --loop over a list plays the list again and again; with a module the player refuses in it,
// the list is played once (the refusal would repeat for ever), and the exit code says so.
TEST(ModplayLists, LoopRepeatsAListButNotARefusal) {
  const std::string folder = Song(1, 1, 16, "short").WriteTo("modplay-loop-list", "a.mod");  // 0.32 s
  test::ModWriter eight = Song(1, 1, 16);
  eight.mark = "8CHN";
  eight.WriteTo("modplay-loop-list", "bad.mod");
  {
    LivePlayer player({"--loop", folder + "/a.mod", folder + "/bad.mod"});
    EXPECT_EQ(player.ExitCode(30), 1) << "the list went on: " << player.Screen();
    const std::string& screen = player.Screen();
    EXPECT_NE(screen.find("bad.mod: refused: an 8CHN module"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("1/2 "), screen.rfind("1/2 ")) << "the list was played again: " << screen;
  }
  {
    LivePlayer player({"--loop", folder + "/a.mod", folder + "/a.mod"});
    EXPECT_TRUE(player.WaitFor(
        [](const std::string& screen) {
          std::size_t n = 0;
          for (std::size_t at = 0; (at = screen.find("1/2 ", at)) != std::string::npos; ++at) ++n;
          return n >= 2;
        },
        0))
        << player.Screen();
    player.Press("q");
    EXPECT_EQ(player.ExitCode(), 0);
  }
}

struct Result {
  int exitCode;
  std::string err;  // or standard output (see Modplay)
};

// mode13-modplay with `args`, its standard error read back, or its standard output with
// `output` (ended after `seconds` at most).
Result Modplay(const std::string& args, int seconds = 60, bool output = false) {
  const std::string command = "timeout -s KILL " + std::to_string(seconds) + " '" + kModplay + "' " + args +
                              (output ? " 2>/dev/null" : " 2>&1 >/dev/null");
  const test::CommandResult r = test::RunCommand(command);
  return {r.exitCode, r.output};
}

// Options that cannot go together, or values out of range, are refused before anything plays
// (exit code 2, the reason); their edges are accepted (--info then describes the module and
// ends). The time played as the status line shows it: minutes and seconds.
TEST(ModplayOptions, CombinationsAndRangesAreRefusedBeforeAnythingPlays) {
  const std::string folder = Song(1, 3, 8).WriteTo("modplay-options");
  const std::string mod = "'" + folder + "/test.mod'";
  struct Case {
    std::string args;
    std::string says;  // "" for accepted
  };
  const Case cases[] = {
      {"--info --seconds 86400 " + mod, ""},
      {"--info --seconds 0.001 " + mod, ""},
      {"--info --seconds 86401 " + mod, "--seconds wants a number of seconds above 0, at most 86400"},
      {"--info --seconds 0 " + mod, "--seconds wants a number of seconds above 0"},
      {"--view --wav '" + folder + "/v.wav' " + mod, "--view is for live play"},
      {"--view --rows " + mod, "--view is for live play"},
      {"--live --wav '" + folder + "/v.wav' " + mod, "--wav and --live exclude each other"},
      {"--info " + mod + " " + mod, "--info describes one module at a time"},
      {"--device pc " + mod, "--device is sb, dac or gus, not \"pc\""},
      {"--seen-log '' " + mod, "--seen-log needs a file name, not an empty one"},
      {"--seconds", "--seconds needs a value"},
      {"--quiet", "no module given"},
  };
  for (const Case& c : cases) {
    const Result r = Modplay(c.args);
    if (c.says.empty()) {
      EXPECT_EQ(r.exitCode, 0) << c.args << ": " << r.err;
    } else {
      EXPECT_EQ(r.exitCode, 2) << c.args << ": " << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(folder + "/v.wav"));
  const std::pair<double, const char*> clocks[] = {{0, "0:00"},   {59.9, "0:59"},  {60, "1:00"},   {61, "1:01"},
                                                   {599, "9:59"}, {3600, "60:00"}, {3725, "62:05"}};
  for (const auto& [seconds, shown] : clocks) EXPECT_EQ(modplay::Clock(seconds), shown) << seconds;
}

// --rows lists every row played: one pass of the song, or with --seconds every row of that
// time, the pass's end and the song's new start included.
TEST(ModplayOptions, RowsListEveryRowPlayed) {
  // 8 rows of 20 ms; in a second, 49 rows start (the first a tick in).
  const std::string folder = Song(2, 1, 4).WriteTo("modplay-rows");
  for (const auto& [seconds, rows] : {std::pair{"", 8}, std::pair{"--seconds 1 ", 49}}) {
    const Result r = Modplay(std::string("--rows ") + seconds + "'" + folder + "/test.mod'", 60, true);
    EXPECT_EQ(r.exitCode, 0);
    std::istringstream lines(r.err);
    std::vector<int> positions;
    for (std::string line; std::getline(lines, line);) positions.push_back(std::stoi(line));
    EXPECT_EQ(int(positions.size()), rows) << seconds << r.err;
    for (std::size_t i = 0; i < positions.size(); ++i) EXPECT_EQ(positions[i], int(i / 4 % 2)) << "row " << i;
  }
}

// --info's finetune is the header's nibble as a signed number: 0 to 7 up, 8 to 15 down.
TEST(ModplayOptions, InfoShowsTheFinetuneSigned) {
  test::ModWriter w = Song(1, 3, 8);
  const std::pair<std::uint8_t, const char*> finetunes[] = {{7, "+7"}, {8, "-8"}, {15, "-1"}, {0, "+0"}};
  for (std::size_t i = 0; i < 4; ++i) {
    w.samples[i].data = test::Square(64);
    w.samples[i].finetune = finetunes[i].first;
  }
  const std::string folder = w.WriteTo("modplay-finetune");
  const Result r = Modplay("--info '" + folder + "/test.mod'", 60, true);
  EXPECT_EQ(r.exitCode, 0);
  std::istringstream lines(r.err);
  std::vector<std::string> shown;
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 6 && line[5] >= '1' && line[5] <= '4' && line[4] == ' ')
      shown.push_back(line.substr(line.rfind(' ') + 1));  // the last column
  ASSERT_GE(shown.size(), 4u) << r.err;
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(shown[i], finetunes[i].second) << "sample " << i + 1 << ": " << r.err;
}

// Each module of a list starts from the song's own speed and tempo: live, the second module's
// status says tempo 125, not the tempo the first one set.
TEST(ModplayLists, EachModuleStartsAtItsOwnTempo) {
  test::ModWriter fast = Song(1, 3, 64, "fast");
  fast.Cell(0, 0, 1, 0, 0, 0xF, 0xC8);  // tempo 200
  const std::string folder = fast.WriteTo("modplay-tempo", "a.mod");
  Song(1, 3, 64, "plain").WriteTo("modplay-tempo", "b.mod");
  LivePlayer player({"--seconds", "60", folder + "/a.mod", folder + "/b.mod"});
  EXPECT_TRUE(player.WaitForStatus("tempo 200", 0)) << player.Screen();
  const std::size_t mark = player.Mark();
  player.Press("n");
  EXPECT_TRUE(player.WaitForStatus("plain", mark)) << player.Screen().substr(mark);
  EXPECT_TRUE(player.WaitForStatus("plain 0:00/0:03 | pos   0/1   pat  0 row  0  speed  3 tempo 125", mark))
      << player.Screen().substr(mark);
  player.Press("q");
  EXPECT_EQ(player.ExitCode(), 0) << player.Screen();
}

// --loop is live play's: rendering a list into a folder renders each module once and ends.
TEST(ModplayLists, LoopDoesNotRepeatARender) {
  const std::string folder = Song(1, 3, 8).WriteTo("modplay-loop-render", "a.mod");
  Song(1, 3, 8).WriteTo("modplay-loop-render", "b.mod");
  fs::create_directories(folder + "/out");
  const Result r =
      Modplay("--quiet --loop --wav '" + folder + "/out' '" + folder + "/a.mod' '" + folder + "/b.mod'", 20);
  EXPECT_EQ(r.exitCode, 0) << "the render did not end: " << r.err;
  EXPECT_TRUE(fs::exists(folder + "/out/a.wav") && fs::exists(folder + "/out/b.wav"));
}

}  // namespace
