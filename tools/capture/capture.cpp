// mode13-capture: runs the show in virtual time and records it: a video (through the ffmpeg
// command), PNG frames, the card's sound as a WAV file, and a trace of the scenes. The pieces:
// options.h (the command line), recorder.h (the outputs), video_segments.h (the video and its
// workers), trace_writer.h, sound_track.h, progress_line.h, run_stop.h (failures and signals).
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "control/startup.h"
#include "control/timeline.h"
#include "platform/backends/virtual/virtual_backend.h"
#include "platform/host/output_file.h"
#include "platform/host/run_digest.h"
#include "platform/pc/cards/sound_cards.h"
#include "platform/pc/machine.h"
#include "tools/capture/ffmpeg_run.h"
#include "tools/capture/options.h"
#include "tools/capture/recorder.h"
#include "tools/capture/run_stop.h"
#include "tools/program_args.h"

using capture::Fail;

int main(int argc, char** argv) {
  const capture::Options options = capture::Parse(argc, argv);
  // A dead ffmpeg must show as a failed write, with a message, not end the program silently.
  std::signal(SIGPIPE, SIG_IGN);
  tools::CatchStopSignals(capture::OnSignal);
  // An ffmpeg the run waits for ends when the run is asked to stop.
  FfmpegRun::stopAsked = [] { return capture::gSignal != 0; };
  pc::VirtualBackend backend(capture::DataFolder(options, argv[0]));
  backend.hashFrames = false;
  pc::MachineConfig config;
  const pc::CivilTime start =
      pc::AddSeconds({config.year, config.month, config.day, config.hours, config.minutes, config.seconds},
                     std::uint64_t(options.seed));
  config.year = start.year;
  config.month = start.month;
  config.day = start.day;
  config.hours = start.hours;
  config.minutes = start.minutes;
  config.seconds = start.seconds;
  pc::Machine machine(backend, config);
  capture::Recorder recorder(options, machine);
  recorder.Open();
  // The cards answer at every port the dialog offers. They go before the summary: taking
  // them out of the machine sends their last sound, which belongs in the recording.
  std::optional<pc::SoundCards> cards(std::in_place, machine);
  // --hashes: every frame and the sound as hashes, and the keys' times.
  pc::RunDigest digest;
  std::vector<std::uint64_t> keyTicks;
  // The frames' hashes go to the file as they come: {"digest":{"frames":{"N":"hash",...},
  // "sound":...},"keys":[...]}.
  const bool hashes = !options.hashes.empty();
  digest.keep = false;
  if (std::FILE* out = recorder.HashesFile()) {
    std::fputs("{\"digest\":{\"frames\":{", out);
    digest.onFrame = [out, first = true](std::uint64_t number, std::uint64_t hash) mutable {
      std::fprintf(out, "%s\"%llu\":\"%s\"", first ? "" : ",", static_cast<unsigned long long>(number),
                   pc::HexHash(hash).c_str());
      first = false;
    };
  }
  backend.onFrame = [&](const pc::Frame& f) {
    recorder.Frame(f);
    if (hashes) digest.Frame(f);
  };
  backend.onSound = [&](const pc::SoundBlock& b) {
    recorder.Sound(b);
    if (hashes) digest.Sound(b);
  };
  auto pressAt = [&](std::uint64_t ticks) {
    backend.ScheduleChar(ticks, ' ');
    keyTicks.push_back(ticks);
  };
  machine.traceListener = [&](const char* event, const char* name, std::int32_t a, std::int32_t b) {
    recorder.Trace(event, name, a, b);
    // The show's last scene waits for a key for ever.
    if (std::strcmp(event, "scene-start") == 0 && name && name == kSceneNames.back())
      pressAt(machine.Now() + std::uint64_t(options.scrollerKeySeconds * pc::kTimerHz));
  };
  // The dialog's answers, typed as the program starts; then the scripted keys.
  backend.ScheduleTyped({options.deviceAnswer, options.portAnswer});
  for (double seconds : options.keys) pressAt(std::uint64_t(seconds * pc::kTimerHz) + 3);

  int exitCode;
  try {
    exitCode = machine.Run(Mode13Main);
    cards.reset();
  } catch (...) {
    recorder.Abandon();
    throw;
  }
  return recorder.Finish(exitCode, [&] {
    std::sort(keyTicks.begin(), keyTicks.end());
    std::string keys;
    for (const std::uint64_t k : keyTicks) keys += (keys.empty() ? "" : ",") + std::to_string(k);
    return "}," + digest.SoundJson() + "},\"keys\":[" + keys + "]}\n";
  });
}
