// The web page's module player: the page hands it a module (written into the program's
// files) and a card; it plays it through the show's own player live, with the status line
// of mode13-modplay, or renders it into a WAV file in virtual time for the page to save.
// It waits for the page's commands between runs: a refused or broken module is reported
// and the player waits for the next.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "music/module.h"
#include "music/player.h"
#include "platform/backends/live.h"
#include "platform/pc/machine.h"
#include "platform/pc/cards/sound_cards.h"
#include "platform/backends/virtual/virtual_backend.h"
#include "platform/backends/web/page.h"
#include "tools/modplay/modplay.h"

namespace {

using pc::web::Report;

struct Command {
  std::string verb, device, path;
  bool loop = false;
};

// "play sb 0 /modules/x.mod", "wav gus 0 /modules/x.mod", "info sb 0 /modules/x.mod", "pause",
// "stop", "prev", "next", "volume 80", "mute 2 0" (the terminal player's key '2'; "mute 2 1":
// after s, "mute 0 0": all heard).
Command Parse(const std::string& text) {
  Command c;
  std::istringstream in(text);
  int loop = 0;
  in >> c.verb >> c.device >> loop;
  c.loop = loop != 0;
  // One space before the file's name, which is the rest as it stands (it may begin with one).
  if (in.peek() == ' ') in.get();
  std::getline(in, c.path);
  return c;
}

std::uint16_t Kind(const std::string& device) {
  return device == "gus" ? kDeviceGravis : device == "dac" ? kDevicePortDac : kDeviceSoundBlaster;
}

Command WaitForCommand() {
  for (;;) {
    const std::string text = pc::web::TakeCommand();
    if (!text.empty()) return Parse(text);
    pc::web::Sleep(20);
  }
}

// Runs `body` on a machine of the player's with the cards in it (the Gravis card given to it,
// for the view); run-time errors (a module that ends early) go to the page.
int RunOn(pc::Machine& machine, const std::function<void(const pc::Gus*)>& body) {
  machine.errorOutput = [](const std::string& message) { Report("error", message); };
  const int code = machine.Run(pc::WithSoundCards([&](pc::SoundCards& cards) { body(cards.Gravis()); }));
  ResetSongModel();
  return code;
}

// The view's report: the row heard and each channel as the player holds it, one line
// "position pattern row muted" (muted: MutedChannels' bits) and a line a channel "note sample
// volume level s0 s1 ... s63".
std::string ViewReport(const pc::Gus* gravis) {
  std::string text = std::to_string(SongPosition == 0xFFFF ? -1 : int(SongPosition)) + " " +
                     std::to_string(modplay::PatternHeard()) + " " + std::to_string(SongRow & 63) + " " +
                     std::to_string(int(MutedChannels));
  for (const modplay::ChannelView& v : modplay::ChannelViews(gravis)) {
    text +=
        "\n" + v.note + " " + std::to_string(v.sample) + " " + std::to_string(v.volume) + " " + std::to_string(v.level);
    for (const std::int8_t point : v.scope) text += " " + std::to_string(point);
  }
  return text;
}

// The pattern's 64 rows, one a line, when the view comes to a pattern it has not shown.
void ReportPattern(int pattern, int& shown) {
  if (pattern == shown || pattern < 0) return;
  shown = pattern;
  std::string rows;
  for (int row = 0; row < kRowsPerPattern; ++row) rows += (row ? "\n" : "") + modplay::PatternRowText(pattern, row);
  Report("pattern", std::to_string(pattern) + "\n" + rows);
}

// Plays one pass of the module on a virtual-time machine (as fast as it goes), giving the
// browser a turn every tenth of a second: `turn` is called then, and stops the pass by
// returning false.
void OnePass(pc::Machine& machine, const std::function<bool()>& turn) {
  modplay::WatchRows(machine.Now(), false, false);
  double lastTurn = pc::web::WallMs();
  const std::uint64_t limit = modplay::PlayLimit(machine.Now());
  while (modplay::PlayGoesOn(machine.Now(), limit, true)) {
    machine.WaitUntil(std::min(limit, machine.Now() + pc::kTimerHz / 20));  // to the cap exactly, as mode13-modplay
    if (pc::web::WallMs() - lastTurn > 100) {
      pc::web::Sleep(0);
      lastTurn = pc::web::WallMs();
      if (!turn()) break;
    }
  }
  StopPlayback();
}

// How long one pass of the module plays (0 when refused).
double PassSeconds(std::uint16_t kind, const std::string& path) {
  pc::VirtualBackend backend("");  // the module is named as the user chose it
  backend.hashFrames = false;
  pc::Machine machine(backend, modplay::PlayerMachine());
  double seconds = 0;
  RunOn(machine, [&](const pc::Gus*) {
    if (!modplay::LoadOnCard(kind, path).empty() || StartPlayback(kShowMixRate) != 1) return;
    OnePass(machine, [] { return true; });
    seconds = pc::SecondsFromTicks(machine.Now() - modplay::g_watch.startTime);
  });
  return seconds;
}

void PlayLive(const Command& command) {
  const std::uint16_t kind = Kind(command.device);
  modplay::LiveStatus status;
  status.passSeconds = PassSeconds(kind, command.path);
  std::string noSound;
  const std::unique_ptr<pc::live::Speakers> speakers = pc::live::SpeakerBackend(noSound);
  if (!noSound.empty()) Report("notice", "no sound: " + noSound + "; the player runs silent");
  pc::Machine machine(speakers->AsBackend(), modplay::PlayerMachine());
  Report("state", "playing");
  RunOn(machine, [&](const pc::Gus* gravis) {
    if (const std::string problem = modplay::LoadOnCard(kind, command.path); !problem.empty()) {
      Report("error", problem);
      return;
    }
    Report("info", modplay::ModuleInfo(command.path));
    if (StartPlayback(kShowMixRate) != 1) {
      Report("error", "the player would not start");
      return;
    }
    modplay::WatchRows(machine.Now(), false, command.loop);
    // One pass, or with the loop for as long as the page plays.
    const std::uint64_t limit = command.loop ? pc::kNever : modplay::PlayLimit(machine.Now());
    double nextStatus = 0;
    int patternShown = -1;
    double nextView = 0;
    for (bool stop = false; !stop;) {
      if (!modplay::PlayGoesOn(machine.Now(), limit, !command.loop)) break;
      for (std::string text; !(text = pc::web::TakeCommand()).empty();) {
        const Command c = Parse(text);
        const int position = int(SongPosition == 0xFFFF ? 0 : SongPosition);
        if (c.verb == "pause") speakers->SetPaused(!speakers->Paused());
        else if (c.verb == "stop") stop = true;
        else if (c.verb == "prev") modplay::JumpTo(position - 1);
        else if (c.verb == "next") modplay::JumpTo(position + 1);
        else if (c.verb == "volume") speakers->SetVolume(std::atoi(c.device.c_str()));
        else if (c.verb == "mute" && !c.device.empty())
          MutedChannels = modplay::MutedAfterKey(MutedChannels, c.device[0], c.loop);
        nextStatus = 0;
      }
      status.paused = speakers->Paused();
      status.volume = speakers->Volume();
      status.playedSeconds = pc::SecondsFromTicks(machine.Now() - modplay::g_watch.startTime);
      if (pc::web::WallMs() >= nextStatus) {
        Report("status", modplay::StatusLine(&status));
        nextStatus = pc::web::WallMs() + 100;
      }
      // The view at most 50 times a second: the page draws the newest at the display's rate.
      if (pc::web::WallMs() >= nextView) {
        ReportPattern(modplay::PatternHeard(), patternShown);
        Report("view", ViewReport(gravis));
        nextView = pc::web::WallMs() + 20;
      }
      // Paused, machine time stands still: the page's commands are waited for instead.
      if (status.paused) {
        pc::web::Sleep(50);
      } else {
        // One sleep a turn, then the machine up to the page's clock: the pacing loop would give
        // the browser a turn every 4 ms while the mixer's interrupts are due (the show's sound
        // batches), four times the turns, and a third more of a core, for a player that has
        // 100 ms of sound queued ahead anyway.
        pc::web::Sleep(15);
        const auto host = static_cast<std::uint64_t>(std::max(0.0, pc::web::ClockSeconds()) * double(pc::kTimerHz));
        machine.WaitUntil(std::max(machine.Now(), host));
      }
    }
    // Stopped while paused: the clock goes on again first, or stopping the player (which waits
    // on machine time for the card to fall silent) would wait for ever.
    if (speakers->Paused()) speakers->SetPaused(false);
    StopPlayback();
  });
  pc::web::DropSound();
  Report("state", "stopped");
}

void RenderWav(const Command& command) {
  const std::uint16_t kind = Kind(command.device);
  // The render is the whole song, as mode13-modplay --wav writes it: the channels muted for
  // listening are heard in it, and muted again after it.
  const std::uint8_t muted = MutedChannels;
  MutedChannels = 0;
  const std::string out = "/render.wav";
  pc::VirtualBackend backend("");  // the module is named as the user chose it
  backend.hashFrames = false;
  modplay::WavSink wav(out, modplay::kLongestPassSeconds);
  backend.onSound = [&](const pc::SoundBlock& block) { wav.Sound(block); };
  pc::Machine machine(backend, modplay::PlayerMachine());
  bool stopped = false, refused = false;
  double rendered = 0;
  Report("state", "rendering");
  const int code = RunOn(machine, [&](const pc::Gus*) {
    if (const std::string problem = modplay::LoadOnCard(kind, command.path); !problem.empty()) {
      Report("error", problem);
      refused = true;
      return;
    }
    if (StartPlayback(kShowMixRate) != 1) {
      refused = true;
      return;
    }
    OnePass(machine, [&] {
      Report("status", "rendering: " + modplay::Clock(pc::SecondsFromTicks(machine.Now())));
      for (std::string text; !(text = pc::web::TakeCommand()).empty();)
        if (Parse(text).verb == "stop") stopped = true;
      return !stopped && !wav.Failed();
    });
    rendered = pc::SecondsFromTicks(machine.Now() - modplay::g_watch.startTime);
  });
  if (code != 0 || refused || stopped) {
    wav.Abandon();
  } else if (!wav.Finish()) {
    Report("error", wav.Error());
  } else {
    // The status ends at the song's length, not at the last turn the browser had.
    Report("status", "rendered: " + modplay::Clock(rendered));
    Report("wav", out);
  }
  MutedChannels = muted;
  Report("state", "stopped");
}

// The module's insides (--info's text) for the page to show beside the player, or why the
// module is refused.
void ShowInfo(const Command& command) {
  pc::VirtualBackend backend("");  // the module is named as the user chose it
  backend.hashFrames = false;
  pc::Machine machine(backend, modplay::PlayerMachine());
  RunOn(machine, [&](const pc::Gus*) {
    const std::string problem = modplay::LoadOnCard(Kind(command.device), command.path);
    Report("info", problem.empty() ? modplay::ModuleInfo(command.path) : problem);
  });
}

}  // namespace

int main() {
  Report("state", "ready");
  for (;;) {
    const Command command = WaitForCommand();
    if (command.verb == "play") PlayLive(command);
    else if (command.verb == "wav") RenderWav(command);
    else if (command.verb == "info") ShowInfo(command);
  }
}
