/*
 * Plays a key script into the machine and hands its output to listeners. Keys wait in one
 * time-ordered list, and a cursor marks the next one: scheduling inserts at or after the cursor,
 * the key source reports that key's time, and firing presses it and moves the cursor on. Frames
 * and sound blocks go straight to the callbacks that are set.
 */
#include "platform/backends/virtual/virtual_backend.h"

#include <algorithm>

namespace pc {

VirtualBackend::VirtualBackend(std::string dataFolder) : dataFolder_(std::move(dataFolder)) {
  fixedAccessTicks = kVirtualAccessTicks;
}

std::uint64_t VirtualBackend::AccessTime(std::uint64_t now, bool) { return now + kVirtualAccessTicks; }

void VirtualBackend::WaitUntil(Machine& machine, std::uint64_t until) { machine.RunUntil(until); }

void VirtualBackend::WaitForKey(Machine& machine) {
  if (nextKey_ >= keys_.size()) {
    machine.errorOutput("The program waits for a key, and the key script has no more keys.");
    throw ProgramEnded{3};
  }
  // The target always lies ahead of now, even for an overdue key: one set for tick 5 at tick 9
  // gives 10.
  machine.WaitUntil(std::max(keys_[nextKey_].time, machine.Now() + 1));
}

void VirtualBackend::FrameOut(const Frame& frame) {
  ++frames;
  if (hashFrames) frameHash = HashFrame(frame, frameHash);
  if (onFrame) onFrame(frame);
}

void VirtualBackend::SoundOut(const SoundBlock& block) {
  if (onSound) onSound(block);
}

void VirtualBackend::Attach(Machine& machine) {
  machine_ = &machine;
  machine.AddEventSource(&keySource_);
}

void VirtualBackend::ScheduleKey(std::uint64_t time, std::uint16_t key) {
  // Searching from the cursor keeps a late key out of those already pressed. Equal times keep
  // their scheduling order: 2 added to 1, 2, 5 goes just before 5.
  auto at = std::upper_bound(keys_.begin() + static_cast<std::ptrdiff_t>(nextKey_), keys_.end(), time,
                             [](std::uint64_t t, const Key& k) { return t < k.time; });
  keys_.insert(at, Key{time, key});
  if (machine_) machine_->EventsChanged();
}

void VirtualBackend::ScheduleChar(std::uint64_t time, char c) { ScheduleKey(time, KeyWordForChar(c)); }

void VirtualBackend::ScheduleTyped(const std::string& typed) {
  for (std::size_t i = 0; i < typed.size(); ++i) ScheduleChar(i + 1, typed[i]);
}

std::uint64_t VirtualBackend::KeySource::Due() const {
  return backend_.nextKey_ < backend_.keys_.size() ? backend_.keys_[backend_.nextKey_].time : kNever;
}

// Valid only while Due() is not kNever, as the index is not checked. The cursor has already moved
// when PressKey runs.
void VirtualBackend::KeySource::Fire(Machine& machine) { machine.PressKey(backend_.keys_[backend_.nextKey_++].key); }

}  // namespace pc
