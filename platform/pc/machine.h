// machine.h: the emulated PC behind pc.h, and the interface of its two back ends.
//
// One Machine runs on one thread (the CPU thread): the system's code, every device and the
// timer interrupts. Machine time is one integer clock in ticks of the timer's 1193182 Hz
// input. It moves only through Machine::Sync (a bus access or a key test) and
// Machine::WaitUntil; devices schedule their work as EventSources at machine times.
//
// Only the programs' entry code, the back ends and the tests include this header; the
// system's code sees pc.h alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/events.h"
#include "platform/pc/files.h"
#include "platform/pc/frame.h"
#include "platform/pc/heap.h"
#include "platform/pc/keyboard.h"
#include "platform/pc.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pc/vga.h"

namespace pc {

// The back end decides how machine time relates to the host and where pictures, sound and
// keys go. Virtual time: deterministic, time moves only by waits and a fixed cost per bus
// access. Real time: machine time follows the host's monotonic clock.
//
// The fixed cost of one bus access in virtual time (and in a real-time back end's run ahead):
// about a microsecond, an ISA bus cycle with its wait states.
constexpr std::uint64_t kVirtualAccessTicks = 1;

class Backend {
 public:
  virtual ~Backend() = default;
  // Set by a back end whose every access costs the same fixed time (virtual time), before a
  // machine is built on it: the machine then adds it itself instead of asking AccessTime
  // (0: ask).
  std::uint64_t fixedAccessTicks = 0;
  // Machine time after one bus access or key test by the main program at `now`.
  // In a handler (interrupts off) the real-time back end keeps the interrupt's own time.
  virtual std::uint64_t AccessTime(std::uint64_t now, bool inHandler) = 0;
  // Passes machine time up to `until` (sleeping on the host in real time).
  virtual void WaitUntil(Machine& machine, std::uint64_t until) = 0;
  // Called when the program waits for a key and the buffer is empty: returns once a key is
  // in the buffer, or ends the program.
  virtual void WaitForKey(Machine& machine) = 0;
  virtual void FrameOut(const Frame& frame) = 0;
  // The start of each vertical retrace (the scan-out of its frame follows 37 lines later).
  virtual void RetraceStarted(std::uint64_t time) { (void)time; }
  virtual void SoundOut(const SoundBlock& block) = 0;
  // The machine time of the sound leaving the speakers now: `now` less what is queued
  // between the devices and the host's loudspeaker (the same as `now` in virtual time).
  virtual std::uint64_t HeardTime(std::uint64_t now) const { return now; }
  // Where the data files are looked for.
  virtual std::string DataFolder() const = 0;
  // Called once the machine is built, to register the back end's own event sources.
  virtual void Attach(Machine& machine) { (void)machine; }
};

struct MachineConfig {
  std::uint32_t heapBytes = 600 * 1024;  // conventional memory left for the program's heap
  bool coprocessor = true;
  // The emulated real-time clock at power-on (local time of the emulated PC).
  int year = 1994, month = 8, day = 20, hours = 20, minutes = 0, seconds = 0;
};

// Thrown by Halt and RunError to end the program; Machine::Run catches it.
struct ProgramEnded {
  int exitCode;
};

class Machine {
 public:
  Machine(Backend& backend, const MachineConfig& config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Makes this the machine behind pc.h and runs `program` on it; returns its exit code
  // (0 when it returns normally). Error reports go to `errors` (standard error by default).
  int Run(const std::function<void()>& program);
  // The key (or a sequence of keys) arrives in the keyboard buffer now.
  bool PressKey(std::uint16_t keyWord) { return keyboard.Push(keyWord); }

  std::uint64_t Now() const { return clock_.now; }
  // A bus access or a key test: time moves on by the back end's rule, due events fire.
  void Sync() {
    const std::uint64_t target =
        accessTicks_ ? clock_.now + accessTicks_ : backend_.AccessTime(clock_.now, InHandler());
    // Most accesses find no event due and no interrupt to deliver.
    if (OnlyTimeMoves(target)) {
      if (target > clock_.now) clock_.now = target;
      return;
    }
    RunUntil(target);
  }
  // Sync when it has nothing to do but move time on (a fixed access cost, no event due, no
  // interrupt to deliver): does that and returns true. Otherwise changes nothing and returns
  // false, and Sync must be called. Lets a port access stay small in the common case.
  bool SyncWithoutEvents() {
    if (!accessTicks_) return false;
    const std::uint64_t target = clock_.now + accessTicks_;
    if (!OnlyTimeMoves(target)) return false;
    clock_.now = target;
    return true;
  }
  // The same for an access from an interrupt handler with interrupts off, the common case of
  // a sound card's handler: one comparison with a limit kept up to date (clock_.quiet).
  bool HandlerSyncWithoutEvents() {
    const std::uint64_t target = clock_.now + accessTicks_;
    if (target >= clock_.quiet) return false;
    clock_.now = target;
    return true;
  }
  // The port's handle (pc.h's FindPort): its inline access is HandlerSyncWithoutEvents and
  // the bus's call, on this machine's time and limit.
  PortHandle HandleOf(std::uint16_t port) { return {port, accessTicks_, &clock_, bus.RouteOf(port)}; }
  // Passes time to `until`, delivering events and interrupts on the way (no-op if past).
  void WaitUntil(std::uint64_t until);
  // Used by the back ends: fires every event due at or before `target` and sets Now().
  void RunUntil(std::uint64_t target);

  void AddEventSource(EventSource* source);
  void RemoveEventSource(EventSource* source);
  // Each source's next event is kept between calls (see EventSource): a device whose next
  // event may move outside its own Fire() and its ports (a key scheduled, a stream started),
  // says so here.
  void EventsChanged() {
    std::fill(stale_.begin(), stale_.end(), true);
    anyStale_ = true;
    ForgetNextEvent();
  }
  // A source whose next event moved outside its own Fire() (a device that knows when that
  // happens) says so here, and only this source is asked again.
  void SourceMoved(EventSource* source);
  // The machine time of the next event (kNever if none): a real-time back end sleeps until it.
  std::uint64_t NextEventTime() {
    if (!dueKnown_) FindNextEvent();
    return nextDue_;
  }

  // Interrupts.
  bool InterruptsOn() const { return interruptsOn_; }
  void SetInterruptsOn(bool on);
  bool InHandler() const { return handlerDepth_ > 0; }
  void RaiseIrq0() { pic.state.requested = true; }  // the timer's output edge
  InterruptHandler timerVector = nullptr;

  Backend& backend() { return backend_; }
  const MachineConfig& config() const { return config_; }

  Bus bus;
  Pit pit;
  Pic pic;
  Vga vga;
  Keyboard keyboard;
  Heap heap;
  Files files;
  Clock clock;
  std::uint32_t biosTicks = 0;            // 0040:006Ch
  std::uint32_t randSeed = 0;             // the run time's generator
  std::uint64_t lastFrameEndRetrace = 0;  // for EndOfFrame

  // Where the run time's error reports go (standard error unless a test listens).
  std::function<void(const std::string& message)> errorOutput;
  std::vector<std::unique_ptr<File>> openFiles;
  // Each heap block's size and the file being read when it was taken ("" for none), so that
  // an out-of-memory report can say where the memory went.
  std::unordered_map<const void*, std::pair<std::string, std::uint32_t>> heapOwners;

  // The trace hook: set by whoever records the run.
  std::function<void(const char* event, const char* name, std::int32_t a, std::int32_t b)> traceListener;

  // Polling: consecutive identical reads of one port by the main program let the machine
  // skip to the port's next change instead of spinning (the result is the same).
  std::uint16_t lastInPort = 0;
  std::uint8_t lastInValue = 0;
  int repeatedReads = 0;

 private:
  void DeliverInterrupts();
  [[gnu::always_inline]] inline void DeliverReadyInterrupts();
  [[gnu::always_inline]] inline void EnterTimerHandler();
  [[gnu::always_inline]] inline void Rearmed(std::uint64_t due);
  void PassTimerEdges(std::uint64_t target);
  void FindNextEvent();  // asks the stale sources, compares them all
  Backend& backend_;
  const std::uint64_t accessTicks_;  // the back end's fixedAccessTicks
  MachineConfig config_;
  // The time (now) and, in a handler with interrupts off and a fixed access cost, the limit
  // below which an access only moves it on (quiet; 0 elsewhere): one word beside the other,
  // as the PortHandles of pc.h read them.
  MachineClock clock_;
  bool interruptsOn_ = true;
  int handlerDepth_ = 0;
  std::vector<EventSource*> sources_;
  // Each source's next event as last asked (in the order of sources_), and whether it must be
  // asked again.
  std::vector<std::uint64_t> dues_;
  std::vector<char> stale_;
  bool anyStale_ = false;  // whether any of stale_ is set (FindNextEvent then asks them)
  // While the next event is not known nextDue_ is 0, so that one comparison with it tells Sync
  // whether it may only move time on.
  bool dueKnown_ = false;
  std::uint64_t nextDue_ = 0;
  void ForgetNextEvent() {
    dueKnown_ = false;
    nextDue_ = 0;
    clock_.quiet = 0;
  }
  // In a handler with interrupts off no interrupt can be delivered, so with a fixed access
  // cost an access below nextDue_ only moves time on (clock_.quiet); elsewhere it is 0. Said
  // again wherever nextDue_, the handler depth or the interrupt flag changes.
  void Requiet() { clock_.quiet = (handlerDepth_ > 0 && !interruptsOn_ && accessTicks_) ? nextDue_ : 0; }
  // Whether passing time to `target` fires no event and delivers no interrupt.
  bool OnlyTimeMoves(std::uint64_t target) const {
    return nextDue_ > target && !(interruptsOn_ && pic.ReadyToDeliver());
  }
  // At most the earliest next event of the sources other than nextSource_ (it may lag below
  // the true one, never above it).
  std::uint64_t secondDue_ = 0;
  EventSource* nextSource_ = nullptr;
  EventSource* firing_ = nullptr;  // the source in its Fire() (asked again after it anyway)
  Machine* previous_ = nullptr;
};

// The machine behind pc.h on this thread (set by Machine::Run).
extern constinit thread_local Machine* g_currentMachine;
inline Machine& CurrentMachine() { return *g_currentMachine; }

}  // namespace pc
