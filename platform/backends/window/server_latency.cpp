/*
 * Asks the PulseAudio server about ten times a second how much sound of this process is still on
 * its way to the loudspeaker, and passes each answer to a listener with the time it came. Start
 * connects on a PulseAudio thread of its own and sets a timer; the timer sends a request and
 * rearms itself, and the reply reaches the listener on that same thread. Once the thread runs,
 * other threads touch the shared state only under the loop's lock. Stop undoes it all, and a
 * failed connection goes through it too. Built without the client library, Start just returns
 * false.
 */
#include "platform/backends/window/server_latency.h"

#include "platform/backends/window/steady_ns.h"

#ifdef MODE13_HAVE_PULSE
#include <dlfcn.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <string>
#endif

namespace pc::realtime {

#ifdef MODE13_HAVE_PULSE

namespace {

// The client library is opened when it is there (as SDL opens it), so that mode13 runs
// without it: the functions used, by name.
// clang-format off
#define MODE13_PULSE_FUNCTIONS(X) \
  X(pa_threaded_mainloop_new) \
  X(pa_threaded_mainloop_get_api) \
  X(pa_threaded_mainloop_start) \
  X(pa_threaded_mainloop_stop) \
  X(pa_threaded_mainloop_free) \
  X(pa_threaded_mainloop_lock) \
  X(pa_threaded_mainloop_unlock) \
  X(pa_threaded_mainloop_wait) \
  X(pa_threaded_mainloop_signal) \
  X(pa_context_new) \
  X(pa_context_set_state_callback) \
  X(pa_context_connect) \
  X(pa_context_get_state) \
  X(pa_context_disconnect) \
  X(pa_context_unref) \
  X(pa_context_rttime_new) \
  X(pa_context_rttime_restart) \
  X(pa_context_get_sink_input_info_list) \
  X(pa_operation_unref) \
  X(pa_proplist_gets) \
  X(pa_rtclock_now)
// clang-format on

struct Pulse {
// The list is expanded once here to declare a pointer of each function's exact type, and again in
// Library() to fill it, so a function added to the list gets both.
#define MODE13_DECLARE(name) decltype(&::name) name = nullptr;
  MODE13_PULSE_FUNCTIONS(MODE13_DECLARE)
#undef MODE13_DECLARE
  bool loaded = false;
};

// Loaded at the first call and kept for the life of the process. The handle is not closed, since
// the pointers lead into the library.
const Pulse& Library() {
  static const Pulse pulse = [] {
    Pulse p;
    void* handle = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return p;
    bool all = true;
// The assignment stands before && all, so each name is looked up even after one was missing. A
// single missing name leaves loaded false.
#define MODE13_LOAD(name) all = (p.name = reinterpret_cast<decltype(p.name)>(::dlsym(handle, #name))) && all;
    MODE13_PULSE_FUNCTIONS(MODE13_LOAD)
#undef MODE13_LOAD
    p.loaded = all;
    return p;
  }();
  return pulse;
}

constexpr pa_usec_t kAskEveryUs = 100000;
// How long Start waits for the server to accept the connection.
constexpr pa_usec_t kConnectTimeoutUs = 2000000;
}  // namespace

// Its address is handed to the callbacks as self, so it lives on the heap: moving the unique_ptr
// into state_ leaves that address unchanged.
struct ServerLatency::State {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_time_event* timer = nullptr;
  Listener listener;
  std::string pid = std::to_string(::getpid());
  bool stopping = false;
  bool gaveUp = false;

  static void OnState(pa_context* c, void* self) {
    auto* s = static_cast<State*>(self);
    const pa_context_state_t state = Library().pa_context_get_state(c);
    // Steps in between, such as authorizing, wake nobody; only a ready or a failed or ended
    // connection does.
    if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) Library().pa_threaded_mainloop_signal(s->loop, 0);
  }
  static void OnGiveUp(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* s = static_cast<State*>(self);
    s->gaveUp = true;
    Library().pa_threaded_mainloop_signal(s->loop, 0);
  }
  static void OnTimer(pa_mainloop_api*, pa_time_event* e, const struct timeval*, void* self) {
    auto* s = static_cast<State*>(self);
    if (s->stopping) return;
    if (pa_operation* o = Library().pa_context_get_sink_input_info_list(s->context, OnSinkInput, s))
      Library().pa_operation_unref(o);
    // A time event fires once, so it is set again here, counted from now; a late call therefore
    // causes no burst of requests.
    Library().pa_context_rttime_restart(s->context, e, Library().pa_rtclock_now() + kAskEveryUs);
  }
  // Called once for each stream on the server, other programs' included, then once more with eol
  // set and no info. Only streams of this process that are not corked (paused) count.
  static void OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    auto* s = static_cast<State*>(self);
    if (eol || !info || s->stopping) return;
    const char* pid = Library().pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!pid || s->pid != pid || info->corked) return;
    // Microseconds to nanoseconds: 20000 in the stream's buffer and 15000 in the sink give
    // 35000000.
    s->listener(std::int64_t(info->buffer_usec + info->sink_usec) * 1000, SteadyNs());
  }
};

ServerLatency::ServerLatency() = default;
ServerLatency::~ServerLatency() { Stop(); }

// Blocks until the server accepts, refuses or the timeout passes. On true, the listener is called
// from PulseAudio's thread until Stop.
bool ServerLatency::Start(Listener listener) {
  Stop();
  if (!Library().loaded) return false;
  auto s = std::make_unique<State>();
  s->listener = std::move(listener);
  s->loop = Library().pa_threaded_mainloop_new();
  if (!s->loop) return false;
  s->context = Library().pa_context_new(Library().pa_threaded_mainloop_get_api(s->loop), "mode13 latency");
  if (!s->context) {
    Library().pa_threaded_mainloop_free(s->loop);
    return false;
  }
  // Set before connecting, so that no change of state is missed.
  Library().pa_context_set_state_callback(s->context, State::OnState, s.get());
  bool ready = false;
  if (Library().pa_context_connect(s->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0 &&
      Library().pa_threaded_mainloop_start(s->loop) == 0) {
    Library().pa_threaded_mainloop_lock(s->loop);
    // Woken by the state callback, or by this timer: a connection that neither succeeds nor
    // fails is given up.
    pa_time_event* giveUp = Library().pa_context_rttime_new(s->context, Library().pa_rtclock_now() + kConnectTimeoutUs,
                                                            State::OnGiveUp, s.get());
    // The state is read before the first wait because the connection may have been settled before
    // the lock was taken, and that signal is gone. The wait releases the lock while it sleeps,
    // which lets the callbacks run.
    for (;;) {
      const pa_context_state_t state = Library().pa_context_get_state(s->context);
      if (state == PA_CONTEXT_READY) {
        ready = true;
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(state) || s->gaveUp) break;
      Library().pa_threaded_mainloop_wait(s->loop);
    }
    if (giveUp) Library().pa_threaded_mainloop_get_api(s->loop)->time_free(giveUp);
    if (ready)
      s->timer = Library().pa_context_rttime_new(s->context, Library().pa_rtclock_now() + kAskEveryUs, State::OnTimer,
                                                 s.get());
    Library().pa_threaded_mainloop_unlock(s->loop);
  }
  // Stored even on failure, so that Stop can do the whole cleanup.
  state_ = std::move(s);
  if (!ready) {
    Stop();
    return false;
  }
  return true;
}

// Does nothing when not started. It must not be called from the listener, because the loop's
// thread cannot stop itself.
void ServerLatency::Stop() {
  if (!state_) return;
  State& s = *state_;
  if (s.loop) {
    Library().pa_threaded_mainloop_lock(s.loop);
    // Set under the lock before disconnecting, so a callback that still runs returns without using
    // the listener.
    s.stopping = true;
    if (s.timer) Library().pa_threaded_mainloop_get_api(s.loop)->time_free(s.timer);
    Library().pa_context_disconnect(s.context);
    Library().pa_threaded_mainloop_unlock(s.loop);
    // Called without the lock: it waits for the loop's thread to end, and that thread needs the
    // lock to finish. Afterwards nothing else uses the context, so it can be released.
    Library().pa_threaded_mainloop_stop(s.loop);
    Library().pa_context_unref(s.context);
    Library().pa_threaded_mainloop_free(s.loop);
  }
  state_.reset();
}

#else  // no PulseAudio client library: nothing to ask

struct ServerLatency::State {};
ServerLatency::ServerLatency() = default;
ServerLatency::~ServerLatency() = default;
bool ServerLatency::Start(Listener) { return false; }
void ServerLatency::Stop() {}

#endif

}  // namespace pc::realtime
