#include "platform/pc/machine.h"

#include <cstdio>

namespace pc {

constinit thread_local Machine* g_currentMachine = nullptr;

Machine::Machine(Backend& backend, const MachineConfig& config)
    : backend_(backend), accessTicks_(backend.fixedAccessTicks), config_(config) {
  heap.Reset(config.heapBytes);
  files.Reset(backend.DataFolder());
  clock.Reset({config.year, config.month, config.day, config.hours, config.minutes, config.seconds});
  biosTicks = TicksOfTimeOfDay(config.hours, config.minutes, config.seconds, 0);
  timerVector = BiosTimerHandler;
  errorOutput = [](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); };
  pit.Reset();
  pic.Reset();
  vga.Reset();
  keyboard.Reset();
  pit.Attach(*this);
  pic.Attach(*this);
  vga.Attach(*this);
  backend.Attach(*this);
}

Machine::~Machine() {
  for (auto& file : openFiles)
    if (file && file->handle) std::fclose(file->handle);
}

int Machine::Run(const std::function<void()>& program) {
  previous_ = g_currentMachine;
  g_currentMachine = this;
  int exitCode = 0;
  try {
    program();
  } catch (const ProgramEnded& ended) {
    exitCode = ended.exitCode;
  } catch (...) {
    g_currentMachine = previous_;
    throw;
  }
  g_currentMachine = previous_;
  return exitCode;
}

void Machine::AddEventSource(EventSource* source) {
  source->order_ = sources_.size();
  sources_.push_back(source);
  dues_.push_back(kNever);
  stale_.push_back(true);
  anyStale_ = true;
  EventsChanged();
}

void Machine::RemoveEventSource(EventSource* source) {
  for (auto it = sources_.begin(); it != sources_.end(); ++it)
    if (*it == source) {
      sources_.erase(it);
      dues_.pop_back();
      stale_.pop_back();
      for (std::size_t i = 0; i < sources_.size(); ++i) sources_[i]->order_ = i;
      EventsChanged();
      return;
    }
}

void Machine::WaitUntil(std::uint64_t until) {
  if (until <= clock_.now) {
    Sync();
    return;
  }
  backend_.WaitUntil(*this, until);
}

// The source is asked again at once, and the next event follows from what it says (all
// sources are compared again only when the one that was next has moved later).
void Machine::SourceMoved(EventSource* s) {
  if (s == firing_) return;
  const std::uint64_t due = s->Due();
  dues_[s->order_] = due;
  stale_[s->order_] = false;
  if (!dueKnown_) return;
  if (s == nextSource_) {
    if (due > nextDue_) return ForgetNextEvent();
    nextDue_ = due;
  } else if (due < nextDue_ || (due == nextDue_ && due != kNever && s->order_ < nextSource_->order_)) {
    secondDue_ = std::min(secondDue_, nextDue_);
    nextDue_ = due;
    nextSource_ = s;
  } else {
    secondDue_ = std::min(secondDue_, due);
  }
  Requiet();
}

void Machine::FindNextEvent() {
  dues_[pit.edgeSource()->order_] = pit.NextEdge();
  const std::size_t n = sources_.size();
  if (anyStale_) {
    for (std::size_t i = 0; i < n; ++i)
      if (stale_[i]) {
        dues_[i] = sources_[i]->Due();
        stale_[i] = false;
      }
    anyStale_ = false;
  }
  std::uint64_t first = kNever, second = kNever;
  std::size_t at = n;
  const std::uint64_t* dues = dues_.data();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t due = dues[i];
    if (due < first) {  // on equal times the source registered first stays first
      second = first;
      first = due;
      at = i;
    } else if (due < second) {
      second = due;
    }
  }
  nextSource_ = at < n ? sources_[at] : nullptr;
  nextDue_ = first;
  secondDue_ = second;
  dueKnown_ = true;
  Requiet();
}

void Machine::RunUntil(std::uint64_t target) {
  const EventSource* const timer = pit.edgeSource();
  for (;;) {
    // nextDue_ is 0 while the next event is not known, so one comparison tells whether
    // anything is left to do before `target`.
    if (nextDue_ > target) break;
    if (!dueKnown_) {
      FindNextEvent();
      continue;
    }
    if (!nextSource_) break;
    if (nextDue_ > clock_.now) clock_.now = nextDue_;
    EventSource* next = nextSource_;
    if (next == timer) {
      PassTimerEdges(target);
      DeliverReadyInterrupts();
      continue;
    }
    {
      struct Firing {
        EventSource*& slot;
        ~Firing() { slot = nullptr; }
      } firing{firing_ = next};
      next->Fire(*this);
    }
    if (dueKnown_ && nextSource_ == next) {
      const std::uint64_t due = next->Due();
      dues_[next->order_] = due;
      stale_[next->order_] = false;
      Rearmed(due);
    } else {
      stale_[next->order_] = true;
      anyStale_ = true;
      ForgetNextEvent();
    }
    DeliverInterrupts();
  }
  if (target > clock_.now) clock_.now = target;
  DeliverInterrupts();
}

// The timer is next, at or before `target`. Its edges up to the next other event (or past
// `target`) are taken one after another, each delivering its interrupt at its own time, as
// the general loop would: without asking whether the next event is the timer's at each, and
// with the handler's state (in a handler, interrupts off, the quiet limit) said once for the
// run of edges rather than on every entry and exit. Returns to the general loop as soon as
// anything else may be due: another source before the next edge, a handler that changed the
// next event (the timer reprogrammed, a source moved ahead), a request not delivered.
void Machine::PassTimerEdges(std::uint64_t target) {
  // The timer's due time is not kept among the others: FindNextEvent asks the timer.
  auto passEdge = [&] {
    if (nextDue_ > clock_.now) clock_.now = nextDue_;
    pit.PassEdge();
    RaiseIrq0();
    Rearmed(pit.NextEdge());
  };
  const InterruptHandler handler = timerVector;
  if (!interruptsOn_ || !accessTicks_ || !handler) {
    passEdge();
    DeliverReadyInterrupts();
    return;
  }
  // While a run of handlers goes on the machine is in a handler with interrupts off, as
  // each handler finds it on entry; the state between them is seen by no one.
  ++handlerDepth_;
  struct Leave {
    Machine& m;
    ~Leave() {
      --m.handlerDepth_;
      m.interruptsOn_ = true;
      m.Requiet();
    }
  } leave{*this};
  for (;;) {
    if (nextDue_ > clock_.now) clock_.now = nextDue_;
    pit.PassEdge();
    RaiseIrq0();
    const std::uint64_t due = pit.NextEdge();
    if (due >= secondDue_) return ForgetNextEvent();  // Rearmed: another source may come first
    nextDue_ = due;
    // The request is delivered only if the last handler ended its interrupt (an unmasked
    // request with none in service); the CPU clears IF on entry, and IRET sets it again.
    if (!pic.ReadyToDeliver()) return;
    pic.state.requested = false;
    pic.state.inService = true;
    interruptsOn_ = false;
    clock_.quiet = due;
    handler();
    // A handler that turned interrupts on, left a request raised (an edge passed in it, to be
    // delivered at once), installed another vector, or after which the next event is not
    // this edge of the timer's (forgotten, or another source's sooner: the timer wins ties,
    // being the first source), hands back to the general loop, as does an edge past `target`.
    if (interruptsOn_ || pic.state.requested || timerVector != handler || nextDue_ != due || due > target) return;
  }
}

// The source that fired has re-armed: while it stays before every other, it is next again
// without comparing them all.
void Machine::Rearmed(std::uint64_t due) {
  if (due < secondDue_) {
    nextDue_ = due;
    Requiet();
  } else {
    ForgetNextEvent();
  }
}

void Machine::SetInterruptsOn(bool on) {
  interruptsOn_ = on;
  Requiet();
  if (on) DeliverInterrupts();
}

void Machine::DeliverInterrupts() { DeliverReadyInterrupts(); }

// Inline where the timer's edge has just raised the request, which the compiler then need
// not test.
void Machine::DeliverReadyInterrupts() {
  while (interruptsOn_ && pic.ReadyToDeliver()) EnterTimerHandler();
}

void Machine::EnterTimerHandler() {
  pic.state.requested = false;
  pic.state.inService = true;
  interruptsOn_ = false;  // the CPU clears IF on entry; IRET restores it
  ++handlerDepth_;
  clock_.quiet = accessTicks_ ? nextDue_ : 0;  // Requiet() with interrupts off
  struct Leave {
    Machine& m;
    ~Leave() {
      --m.handlerDepth_;
      m.interruptsOn_ = true;
      m.clock_.quiet = 0;  // Requiet() with interrupts on
    }
  } leave{*this};
  InterruptHandler handler = timerVector ? timerVector : BiosTimerHandler;
  handler();
}

}  // namespace pc
