// server_latency.h: how long the sound this process plays waits in the host's sound server,
// as the server itself says. SDL gives no way to ask, so the server is asked directly, over
// its own client library: PulseAudio, or PipeWire's PulseAudio service. Ten times a second it
// is asked for this process's playback stream (found by the process id SDL's stream carries)
// and answers with the stream's buffer and its sink's latency, which change with the server,
// the device and the load. Without that library or server nothing is asked (Start: false).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace pc::realtime {

class ServerLatency {
 public:
  // Called on the server library's own thread with each answer: how long the newest frame
  // handed to the server waits before it is played (ns), and the host's steady clock (ns)
  // when the answer came.
  using Listener = std::function<void(std::int64_t latencyNs, std::int64_t answeredNs)>;

  ServerLatency();
  ~ServerLatency();
  // Connects and starts asking; false when no server answers (nothing then runs).
  bool Start(Listener listener);
  // Stops asking and disconnects (the listener is not called after this returns).
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pc::realtime
