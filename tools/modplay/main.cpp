// mode13-modplay: plays a four-channel MOD file through the show's own music player on the
// emulated Sound Blaster or port DAC: live to the speakers with a status line, or into a
// WAV file in virtual time; --rows lists the rows as they are played, for comparing our
// timeline with other players'.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "music/module.h"
#include "music/player.h"
#include "music/sb_mixer.h"
#include "music/sequencer.h"
#include "platform/backends/live.h"
#include "platform/pc/machine.h"
#include "platform/host/output_file.h"
#include "platform/pc/cards/sound_cards.h"
#include "platform/backends/virtual/virtual_backend.h"
#include "platform/host/wav.h"
#include "tools/modplay/modplay.h"
#include "tools/program_args.h"

using namespace modplay;

namespace {

constexpr const char* kUsage =
    "Usage: mode13-modplay [options] FILE.mod|FOLDER ...\n"
    "Plays a four-channel MOD module through mode13's own music player.\n"
    "\n"
    "  --wav FILE      render into a WAV file (virtual time, as fast as the host allows)\n"
    "                  instead of playing to the speakers\n"
    "  --seconds N     stop after N seconds (default: one pass through the song, live as\n"
    "                  into a file; live play also ends with q or Ctrl-C)\n"
    "  --device KIND   sb (Sound Blaster at 220h, the default), dac (port DAC at 378h) or\n"
    "                  gus (Gravis Ultrasound at 220h)\n"
    "  --rows          print one tab-separated line per row played: order, pattern, row,\n"
    "                  sequencer ticks before the row's first tick, its time in seconds\n"
    "                  (renders in virtual time unless --live is given)\n"
    "  --live          play to the speakers even with --rows\n"
    "  --loop          live: play the song over and over (default: one pass)\n"
    "  --quiet         no status line\n"
    "  --view          live: above the status line, a meter per channel and the rows of the\n"
    "                  pattern playing, the row heard marked with >; v turns it on and off\n"
    "  --info          print the module's format, title, song length, patterns and samples\n"
    "                  (name, length, loop, volume, finetune) as the loader read them, and end\n"
    "  --seen-log FILE live: each change of the song position the scenes would read, as\n"
    "                  host time (CLOCK_REALTIME ns), order and row, for measuring how\n"
    "                  well the published position meets the sound\n"
    "  --shuffle       with several modules: play them in a random order\n"
    "  --help          this text\n"
    "  --version       the program's version and licence\n"
    "\n"
    "Several modules (or a folder's .mod files) play one after another; with --wav FOLDER\n"
    "each goes into FOLDER/NAME.wav. --shuffle plays them in a random order, --loop plays\n"
    "the list over and over. A refused module is named and skipped. A render ends with a\n"
    "line naming the WAV file written, the module's title and file, and its length.\n"
    "\n"
    "Keys while playing live (h shows them): space pauses, q quits, left and right seek to\n"
    "the previous or next order position, n and p go to the next or previous module, - and\n"
    "+ turn the volume down and up, v shows or hides the view, 1 to 4 mute or unmute a\n"
    "channel, s then 1 to 4 plays that channel alone, 0 unmutes them all.\n"
    "\n"
    "Exit codes: 0 played, 1 refused module or device (with several: any refused), 2 bad\n"
    "arguments, 100 the file ends early (a truncated module).\n";

struct Options {
  std::string module;                // the one being played
  std::vector<std::string> modules;  // all of them, in the order given (folders expanded)
  bool shuffle = false;
  bool wavFolder = false;  // --wav names a folder: one WAV a module in it
  std::string wav;
  double seconds = 0;  // 0: one pass (virtual) or forever (live)
  std::uint16_t kind = kDeviceSoundBlaster;
  bool rows = false;
  bool live = false;
  bool quiet = false;
  bool info = false;
  bool loop = false;
  bool view = false;
  std::string seenLog;
};

std::atomic<bool> g_stop{false};
// The list's keys: n and p move to the next or previous module, q ends the list too.
int g_listStep = 0;
bool g_listQuit = false;
volatile std::sig_atomic_t g_signal = 0;  // the signal that stopped the player, if any
void OnSignal(int signal) {
  g_signal = signal;
  g_stop.store(true);
}

// The WAV files a list has finished (--wav FOLDER): a stop keeps them.
int g_wavsWritten = 0;

// A run stopped by Ctrl-C or a termination signal exits with 128 plus the signal's number,
// saying so; what it was writing is taken away.
int StoppedBySignal(bool writing) {
  const int signal = g_signal;
  std::string said;
  if (writing && g_wavsWritten == 0) said = "; nothing was written";
  else if (writing)
    said = "; the WAV being written was taken away, the " + std::to_string(g_wavsWritten) +
           (g_wavsWritten == 1 ? " finished before it is kept" : " finished before it are kept");
  std::fprintf(stderr, "\nmode13-modplay: stopped by %s%s\n", tools::SignalName(signal), said.c_str());
  return 128 + signal;
}

// The WAV a list writes for `module` into `folder`.
std::string WavName(const std::string& folder, const std::string& module) {
  return (std::filesystem::path(folder) / std::filesystem::path(module).stem()).string() + ".wav";
}

[[noreturn]] void BadArguments(const std::string& message) {
  std::fprintf(stderr, "mode13-modplay: %s\n(see mode13-modplay --help)\n", message.c_str());
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  bool liveAsked = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) BadArguments(a + " needs a value");
      return argv[++i];
    };
    // A file name: an empty one names no file (and would read as no option at all).
    auto name = [&]() -> std::string {
      const std::string v = value();
      if (v.empty()) BadArguments(a + " needs a file name, not an empty one");
      return v;
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--version") {
      std::printf("mode13-modplay %s\n%s\n", MODE13_VERSION, MODE13_LICENCE);
      std::exit(0);
    } else if (a == "--wav") {
      o.wav = name();
    } else if (a == "--seconds") {
      const std::string v = value();
      char* end = nullptr;
      o.seconds = std::strtod(v.c_str(), &end);
      if (!end || *end || !(o.seconds > 0) || o.seconds > 24 * 3600)
        BadArguments("--seconds wants a number of seconds above 0, at most 86400 (a day), not \"" + v + "\"");
    } else if (a == "--device") {
      const std::string v = value();
      if (v == "sb") o.kind = kDeviceSoundBlaster;
      else if (v == "dac") o.kind = kDevicePortDac;
      else if (v == "gus") o.kind = kDeviceGravis;
      else BadArguments("--device is sb, dac or gus, not \"" + v + "\"");
    } else if (a == "--rows") {
      o.rows = true;
    } else if (a == "--live") {
      liveAsked = true;
    } else if (a == "--seen-log") {
      o.seenLog = name();
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--loop") {
      o.loop = true;
    } else if (a == "--info") {
      o.info = true;
    } else if (a == "--view") {
      o.view = true;
    } else if (a == "--shuffle") {
      o.shuffle = true;
    } else if (!a.empty() && a[0] == '-') {
      BadArguments("unknown option " + a);
    } else {
      o.modules.push_back(a);
    }
  }
  if (o.modules.empty()) BadArguments("no module given");
  // A folder stands for its .mod files, in name order.
  std::error_code folderError;
  const bool folderGiven = o.modules.size() == 1 && std::filesystem::is_directory(o.modules[0], folderError);
  std::vector<std::string> files;
  for (const std::string& m : o.modules) {
    std::error_code error;
    if (!std::filesystem::is_directory(m, error)) {
      files.push_back(m);
      continue;
    }
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(m, error)) {
      std::string ext = entry.path().extension().string();
      for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (ext == ".mod" && entry.is_regular_file(error)) found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    if (found.empty()) {
      std::fprintf(stderr, "mode13-modplay: %s: refused: a folder with no .mod files\n", m.c_str());
      if (o.modules.size() == 1) std::exit(1);
    }
    files.insert(files.end(), found.begin(), found.end());
  }
  if (files.empty()) std::exit(1);
  o.modules = files;
  o.module = o.modules[0];
  o.wavFolder = !o.wav.empty() && (o.modules.size() > 1 || folderGiven);
  if (o.wavFolder && !std::filesystem::is_directory(o.wav, folderError))
    BadArguments("--wav with several modules names the folder their WAV files go in: \"" + o.wav +
                 "\" is not a folder");
  // Into a folder each module's WAV is named after it: two of one name would write one file.
  for (std::size_t i = 0; o.wavFolder && i < o.modules.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (WavName(o.wav, o.modules[j]) == WavName(o.wav, o.modules[i]))
        BadArguments("\"" + o.modules[j] + "\" and \"" + o.modules[i] + "\" would both be written to \"" +
                     WavName(o.wav, o.modules[i]) + "\": give modules of different names");
  if (o.info && o.modules.size() > 1) BadArguments("--info describes one module at a time");
  for (const std::string* output : {&o.wav, &o.seenLog}) {
    if (output->empty() || (output == &o.wav && o.wavFolder)) continue;
    const std::string problem = pc::OutputProblem(*output);
    if (!problem.empty()) {
      std::fprintf(stderr, "mode13-modplay: %s\n", problem.c_str());
      std::exit(1);
    }
  }
  o.live = o.wav.empty() && (!o.rows || liveAsked);
  if (!o.wav.empty() && liveAsked) BadArguments("--wav and --live exclude each other");
  if (o.view && !o.live) BadArguments("--view is for live play (not with --wav or --rows)");
  return o;
}

// The terminal as it was and as live play sets it, for the signal handlers: Ctrl-Z gives the
// shell the terminal as it was, and `fg` (SIGCONT) sets it for live play again (the shell
// gives it back in its own, line by line, mode).
termios g_savedTerminal{}, g_rawTerminal{};
volatile std::sig_atomic_t g_rawActive = 0;

void OnSuspend(int) {
  const int saved = errno;
  if (g_rawActive) ::tcsetattr(0, TCSANOW, &g_savedTerminal);
  // Stopped as Ctrl-Z stops any program once this handler returns; OnContinue follows.
  std::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  errno = saved;
}

void CatchSuspend();

void OnContinue(int) {
  const int saved = errno;
  if (g_rawActive) ::tcsetattr(0, TCSANOW, &g_rawTerminal);
  CatchSuspend();
  errno = saved;
}

void CatchSuspend() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnSuspend;
  sigaction(SIGTSTP, &action, nullptr);
  action.sa_handler = OnContinue;
  sigaction(SIGCONT, &action, nullptr);
}

// The terminal while playing live: keys are read as they are typed, without echo (Ctrl-C
// still stops the player); put back as it was at the end, and over a Ctrl-Z and `fg`.
class RawTerminal {
 public:
  RawTerminal() {
    if (!::isatty(0) || ::tcgetattr(0, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    g_savedTerminal = saved_;
    g_rawTerminal = raw;
    active_ = ::tcsetattr(0, TCSANOW, &raw) == 0;
    g_rawActive = active_;
  }
  ~RawTerminal() {
    g_rawActive = 0;
    if (active_) ::tcsetattr(0, TCSANOW, &saved_);
  }
  // The keys typed since the last call; the arrow keys come as 'L' and 'R'.
  std::string Keys() {
    std::string keys;
    char buffer[64];
    for (ssize_t n; active_ && (n = ::read(0, buffer, sizeof buffer)) > 0;) pending_.append(buffer, std::size_t(n));
    std::size_t i = 0;
    while (i < pending_.size()) {
      if (pending_[i] == '\033') {
        if (i + 2 >= pending_.size()) break;  // the rest of an arrow key comes with the next read
        if (pending_[i + 1] == '[' && pending_[i + 2] == 'D') keys += 'L';
        if (pending_[i + 1] == '[' && pending_[i + 2] == 'C') keys += 'R';
        i += 3;
      } else {
        keys += pending_[i++];
      }
    }
    pending_.erase(0, i);
    return keys;
  }

 private:
  termios saved_{};
  bool active_ = false;
  std::string pending_;
};

// The status line is redrawn in place only on a terminal: sized to its width as it is now (a
// resized terminal gets lines of its new width), each update clearing what is left of the
// line before. Anywhere else (a log) no progress is written, only the last line at the end.
const bool g_statusTerminal = ::isatty(2);

struct TerminalSize {
  int width = 79, height = 24;
};
TerminalSize SizeNow() {
  struct winsize size {};
  TerminalSize t;
  if (::ioctl(2, TIOCGWINSZ, &size) != 0) return t;
  if (size.ws_col > 0) t.width = size.ws_col - 1;  // the last column would wrap on some terminals
  if (size.ws_row > 0) t.height = size.ws_row;
  return t;
}

// The view's lines drawn last time, which the next drawing goes back up over.
int g_viewDrawn = 0;

// The status line with `view` above it (none: just the line), drawn over the last drawing:
// each line clears what is left of it, and what was below (a longer view's lines) goes.
void ShowScreen(const std::vector<std::string>& view, const std::string& status) {
  std::string out = "\r";
  if (g_viewDrawn > 0) out += "\033[" + std::to_string(g_viewDrawn) + "A";
  for (const std::string& line : view) out += line + "\033[K\n";
  out += status + "\033[K";
  if (int(view.size()) < g_viewDrawn) out += "\033[J";
  g_viewDrawn = int(view.size());
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
}

// The keys, as h shows them above the status line.
const char* const kKeyHelp[] = {
    "keys: space pause  q quit  left/right seek  n/p next/previous module  h help",
    "      -/+ volume  v view  1-4 mute a channel  s 1-4 solo  0 all channels",
};

// Live play's controls: the speakers (pause and volume) and the terminal's keys.
struct LiveControls {
  pc::live::Speakers* speakers = nullptr;
  double passSeconds = 0;
  bool view = false;
  bool help = false;
  bool soloNext = false;            // s was pressed: the next 1 to 4 plays that channel alone
  const pc::Gus* gravis = nullptr;  // the card, for the view
  RawTerminal terminal;
};

// What a live run draws: the view (when on) and the status line, sized to the terminal now.
void ShowLive(const LiveStatus* status, const LiveControls* live) {
  const TerminalSize size = SizeNow();
  std::vector<std::string> view;
  if (live && live->help)
    for (const char* line : kKeyHelp) view.push_back(std::string(line).substr(0, std::size_t(size.width)));
  // Four meter lines, up to nine rows, and the status line (under the keys' two).
  if (live && live->view) {
    const std::vector<std::string> lines =
        ViewLines(live->gravis, size.width, std::clamp(size.height - 6 - int(view.size()), 0, 9));
    view.insert(view.end(), lines.begin(), lines.end());
  }
  ShowScreen(view, StatusLine(status, size.width));
}

// The player's run on the machine: 0 played, 1 refused.
int PlayOn(pc::Machine& machine, const Options& o, bool endsWithPass, const std::string& noSound, LiveControls* live) {
  if (const std::string problem = LoadOnCard(o.kind, o.module); !problem.empty()) {
    std::fprintf(stderr, "mode13-modplay: %s\n", problem.c_str());
    return 1;
  }
  if (!noSound.empty()) {
    // Live with nothing to hear it on: say so rather than play silence for ever.
    std::fprintf(stderr, "mode13-modplay: no sound: %s; to render the module into a file, use --wav FILE\n",
                 noSound.c_str());
    return 1;
  }
  if (StartPlayback(kShowMixRate) != 1) {
    std::fprintf(stderr, "mode13-modplay: the player would not start\n");
    return 1;
  }
  WatchRows(machine.Now(), o.rows, !endsWithPass);

  const std::uint64_t limit = PlayLimit(machine.Now(), o.seconds);
  std::FILE* seen = nullptr;
  if (!o.seenLog.empty() && !(seen = std::fopen(o.seenLog.c_str(), "w"))) {
    std::fprintf(stderr, "mode13-modplay: cannot write %s: %s\n", o.seenLog.c_str(), std::strerror(errno));
    StopPlayback();
    return 1;
  }
  std::uint16_t seenPosition = SongPosition, seenRow = SongRow;
  double behindTicks = 0;  // what the back end says the speakers lag the machine, summed
  long behindCount = 0;
  // The view's meters move at 25 drawings a second, the status line alone at 10.
  auto viewOn = [&] { return live && live->view && !o.quiet; };
  auto step = [&] { return seen ? pc::kTimerHz / 1000 : viewOn() ? pc::kTimerHz / 50 : pc::kTimerHz / 20; };
  std::uint64_t nextStatus = machine.Now();
  LiveStatus status;
  status.passSeconds = live ? live->passSeconds : 0;
  status.loop = live && !endsWithPass && o.seconds <= 0;
  bool quit = false;
  while (PlayGoesOn(machine.Now(), limit, endsWithPass) && !g_stop.load() && !quit) {
    if (live) {
      for (const char key : live->terminal.Keys()) {
        const bool solo = live->soloNext;
        live->soloNext = false;
        // 1 to 4 mute a channel (after s: play it alone), 0 unmutes them all.
        MutedChannels = MutedAfterKey(MutedChannels, key, solo);
        switch (key) {
          case 's':
          case 'S': live->soloNext = true; break;
          case 'h':
          case 'H': live->help = !live->help; break;
          case ' ': live->speakers->SetPaused(!live->speakers->Paused()); break;
          case 'q':
          case 'Q':
            quit = true;
            g_listQuit = true;
            break;
          case 'n':
          case 'N':
            quit = true;
            g_listStep = 1;
            break;
          case 'p':
          case 'P':
            quit = true;
            g_listStep = -1;
            break;
          case 'L': JumpTo(int(SongPosition == 0xFFFF ? 0 : SongPosition) - 1); break;
          case 'R': JumpTo(int(SongPosition == 0xFFFF ? 0 : SongPosition) + 1); break;
          case 'v':
          case 'V': live->view = !live->view; break;
          case '-': live->speakers->SetVolume(live->speakers->Volume() - 10); break;
          case '+':
          case '=': live->speakers->SetVolume(live->speakers->Volume() + 10); break;
          default: break;
        }
        nextStatus = machine.Now();  // show the change at once
      }
      status.paused = live->speakers->Paused();
      status.volume = live->speakers->Volume();
      if (status.paused) {
        // Machine time stands still: the machine is not asked to wait, the keys are.
        if (!o.quiet && g_statusTerminal) ShowLive(&status, live);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
    }
    machine.WaitUntil(std::min(limit, machine.Now() + step()));
    status.playedSeconds = pc::SecondsFromTicks(machine.Now() - g_watch.startTime);
    if (seen) {
      behindTicks += double(machine.Now() - pc::HeardTime());
      ++behindCount;
    }
    if (seen && (SongPosition != seenPosition || SongRow != seenRow)) {
      seenPosition = SongPosition;
      seenRow = SongRow;
      const auto ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
      std::fprintf(seen, "%lld\t%u\t%u\n", static_cast<long long>(ns), unsigned(seenPosition), unsigned(seenRow));
    }
    if (!o.quiet && g_statusTerminal && machine.Now() >= nextStatus) {
      ShowLive(live ? &status : nullptr, live);
      nextStatus = machine.Now() + (!o.live ? pc::kTimerHz : viewOn() ? pc::kTimerHz / 25 : pc::kTimerHz / 10);
    }
  }
  g_watch.passSeconds = pc::SecondsFromTicks(machine.Now() - g_watch.startTime);
  StopPlayback();
  if (seen) {
    std::fprintf(seen, "# the back end's heard time lagged the machine by %.1f ms on average\n",
                 behindCount ? behindTicks / double(behindCount) * 1000.0 / double(pc::kTimerHz) : 0.0);
    std::fclose(seen);
  }
  // On a terminal the last status stays; elsewhere (a log) the run's one line is its summary.
  // A render's progress goes: the line naming what it wrote follows (PlayOne).
  if (!o.quiet && !o.live) {
    if (g_statusTerminal) std::fputs("\r\033[K", stderr);
  } else if (!o.quiet) {
    if (!g_statusTerminal) std::fputs(StatusLine(live ? &status : nullptr).c_str(), stderr);
    std::fputc('\n', stderr);
    g_viewDrawn = 0;  // what follows starts below the last drawing
  }
  return 0;
}

// `noSound`: why the speakers cannot play, live ("" when they can, or in virtual time).
int Run(pc::Machine& machine, const Options& o, bool endsWithPass, const std::string& noSound = "",
        LiveControls* live = nullptr) {
  machine.errorOutput = [](const std::string& message) {
    std::fprintf(stderr, "mode13-modplay: %s\n", message.c_str());
  };
  int result = 1;
  const int code = machine.Run(pc::WithSoundCards([&](pc::SoundCards& cards) {
    if (live) live->gravis = cards.Gravis();
    result = PlayOn(machine, o, endsWithPass, noSound, live);
    if (live) live->gravis = nullptr;
  }));
  return code != 0 ? code : result;
}

}  // namespace

// One module, as the options say: its exit code.
int PlayOne(const Options& o) {
  if (o.info) {
    // The module loaded as for playing on the card asked for, then described; nothing plays.
    pc::VirtualBackend backend("");
    backend.hashFrames = false;
    pc::Machine machine(backend, PlayerMachine());
    machine.errorOutput = [](const std::string& message) {
      std::fprintf(stderr, "mode13-modplay: %s\n", message.c_str());
    };
    int result = 1;
    const int code = machine.Run(pc::WithSoundCards([&] {
      if (const std::string problem = LoadOnCard(o.kind, o.module); !problem.empty()) {
        std::fprintf(stderr, "mode13-modplay: %s\n", problem.c_str());
        return;
      }
      std::printf("%s\n%s", o.module.c_str(), ModuleInfo(o.module).c_str());
      result = 0;
    }));
    return code != 0 ? code : result;
  }
  if (!o.live) {
    // No data folder: the module is the file the user named, and is named so in any message.
    pc::VirtualBackend backend("");
    backend.hashFrames = false;
    // A longer --seconds than the longest pass may need an RF64 header.
    WavSink wav(o.wav, o.seconds > 0 ? o.seconds : kLongestPassSeconds);
    if (!o.wav.empty()) {
      backend.onSound = [&](const pc::SoundBlock& block) {
        wav.Sound(block);
        if (wav.Failed()) g_stop.store(true);
      };
    }
    pc::Machine machine(backend, PlayerMachine());
    Options quiet = o;
    quiet.quiet = o.quiet || o.rows;
    const int code = Run(machine, quiet, o.seconds <= 0);
    if (g_signal != 0) {  // what it interrupted (a wait for a FIFO's reader) is no fault
      wav.Abandon();
      return StoppedBySignal(!o.wav.empty());
    }
    if (wav.Failed()) {
      std::fprintf(stderr, "mode13-modplay: %s\n", wav.Error().c_str());
      return 1;
    }
    if (code != 0) return code;  // the unfinished WAV is dropped
    if (g_signal != 0) {
      wav.Abandon();
      return StoppedBySignal(!o.wav.empty());
    }
    if (!o.wav.empty() && !wav.Finish()) {
      std::fprintf(stderr, "mode13-modplay: %s\n", wav.Error().c_str());
      return 1;
    }
    if (!o.wav.empty() && !o.quiet)
      std::fprintf(stderr, "mode13-modplay: wrote %s: \"%s\" (%s), %s\n", o.wav.c_str(), Title().c_str(),
                   o.module.c_str(), wav.Holds().c_str());
    return 0;
  }
  // The song's length, for the status line: one pass in virtual time first (a module the
  // player refuses is refused here).
  LiveControls controls;
  {
    pc::VirtualBackend quick("");
    quick.hashFrames = false;
    pc::Machine machine(quick, PlayerMachine());
    Options pass = o;
    pass.quiet = true;
    pass.rows = false;
    pass.seconds = 0;
    pass.seenLog.clear();
    if (const int code = Run(machine, pass, true); code != 0) return code;
    controls.passSeconds = g_watch.passSeconds;
  }
  ResetSongModel();
  std::string noSound;
  const std::unique_ptr<pc::live::Speakers> speakers = pc::live::SpeakerBackend(noSound);
  if (!speakers) {
    std::fprintf(stderr, "mode13-modplay: %s; use --wav FILE\n", noSound.c_str());
    return 1;
  }
  controls.speakers = speakers.get();
  controls.view = o.view;
  pc::Machine machine(speakers->AsBackend(), PlayerMachine());
  // Live play ends with one pass unless --loop (or --seconds) says otherwise.
  const int code = Run(machine, o, !o.loop && o.seconds <= 0, noSound, &controls);
  return code == 0 && g_signal != 0 ? StoppedBySignal(false) : code;
}

int main(int argc, char** argv) {
  tools::CheckOutputAtExit("mode13-modplay");
  Options o = Parse(argc, argv);
  tools::CatchStopSignals(OnSignal, true);
  CatchSuspend();
  if (o.modules.size() == 1 && !o.wavFolder) return PlayOne(o);
  std::vector<std::string> list = o.modules;
  if (o.shuffle) std::shuffle(list.begin(), list.end(), std::mt19937(std::random_device{}()));
  const std::string folder = o.wav;
  bool anyRefused = false;
  for (std::size_t i = 0; i < list.size();) {
    o.module = list[i];
    if (o.wavFolder) o.wav = WavName(folder, o.module);
    if (!o.quiet && o.live) std::fprintf(stderr, "mode13-modplay: %zu/%zu %s\n", i + 1, list.size(), o.module.c_str());
    g_listStep = 0;
    Options one = o;
    one.loop = false;  // in a list --loop is the list's: each module plays one pass
    const int code = PlayOne(one);
    if (g_signal != 0) return code;
    if (code == 0 && o.wavFolder) ++g_wavsWritten;
    if (code != 0) anyRefused = true;  // named above; the list goes on
    if (g_listQuit) break;
    if (g_listStep < 0) {
      i = i > 0 ? i - 1 : 0;
    } else {
      ++i;
      // Live, the list again (not after a refusal, which would repeat); a render ends.
      if (i == list.size() && o.loop && o.live && !anyRefused) i = 0;
    }
  }
  return anyRefused ? 1 : 0;
}
