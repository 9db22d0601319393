// run_stop.h: how a capture run stops before its end: a failure (said once, with exit code 1,
// or 2 for bad usage), or a signal noticed at the next frame; either way whatever the run
// began to write is taken away first (the abandon step the recorder sets), so that nothing
// half-made is left under the names asked for.
#pragma once

#include <csignal>
#include <functional>
#include <string>

namespace capture {

// A signal that asked the capture to stop (0: none).
extern volatile std::sig_atomic_t gSignal;
// True in a video worker: a child process that runs the same show and encodes some segments
// of the video (video_segments.h). Every failure of the run but its own encoder's is also the
// main process's, which reports it; a worker leaves without a word and without touching the
// main process's files.
extern bool gWorker;
// What a failed run must take away again (the outputs begun so far); set while recording.
extern std::function<void()> gAbandon;

// The handler of SIGINT and SIGTERM.
void OnSignal(int signal);
[[noreturn]] void Fail(const std::string& message, int exitCode = 1);
[[noreturn]] void Usage(const std::string& message);
// A signal asked the run to stop: it stops here, taking away what it began.
void StopOnSignal();

}  // namespace capture
