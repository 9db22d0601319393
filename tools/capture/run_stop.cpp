#include "tools/capture/run_stop.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/host/output_file.h"
#include "tools/program_args.h"

namespace capture {

// A signal that asked the capture to stop (0: none); the run notices it at the next frame
// and takes away what it began to write.
volatile std::sig_atomic_t gSignal = 0;

bool gWorker = false;

void OnSignal(int signal) {
  if (gSignal != 0) {
    // A second signal: the run did not stop in time; leave nothing (no part file, no private
    // folder; the ffmpegs end with the process) and go, saying so.
    if (!gWorker) {
      pc::OutputFile::AbandonAllFromSignal();
      static const char kSaid[] = "mode13-capture: stopped by a second signal; nothing was written\n";
      if (::write(2, kSaid, sizeof kSaid - 1) < 0) {
      }
    }
    ::_exit(128 + signal);
  }
  gSignal = signal;
}

std::function<void()> gAbandon;

// Bad usage ends with exit code 2, a failure while recording with 1; either way nothing
// half-made is left under the names asked for.
[[noreturn]] void Fail(const std::string& message, int exitCode) {
  // A failure while a stop was asked for is the stop's doing (an interrupted wait for a
  // pipe's reader, an encoder that the signal ended too): it is reported as the stop.
  std::string said = message;
  if (gSignal != 0 && exitCode != 2) {
    said = std::string("stopped by ") + tools::SignalName(gSignal) + "; nothing was written";
    exitCode = 128 + gSignal;
  }
  if (!gWorker) std::fprintf(stderr, "mode13-capture: %s\n", said.c_str());
  if (gAbandon) {
    auto abandon = std::move(gAbandon);
    gAbandon = nullptr;
    abandon();
  }
  if (gWorker) ::_exit(exitCode);
  std::exit(exitCode);
}

[[noreturn]] void Usage(const std::string& message) { Fail(message, 2); }

void StopOnSignal() {
  if (gSignal == 0) return;
  const int signal = gSignal;
  Fail(std::string("stopped by ") + tools::SignalName(signal) + "; nothing was written", 128 + signal);
}

}  // namespace capture
