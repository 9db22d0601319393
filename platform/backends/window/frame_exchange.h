// frame_exchange.h: hands finished frames from the CPU thread to the window thread. Three
// slots: the producer fills its own, then swaps it with the middle one; the consumer swaps
// the middle one with its own when a fresh frame is there. Neither side ever waits, and the
// consumer always gets the newest frame (older unseen ones are simply overwritten).
#pragma once

#include <atomic>
#include <memory>

#include "platform/pc/machine.h"

namespace pc::realtime {

class FrameExchange {
 public:
  FrameExchange() : slots_(new Frame[3]) {}

  // CPU thread.
  void Publish(const Frame& frame) {
    slots_[back_] = frame;
    back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndex;
  }

  // Window thread: true when a newer frame than the last taken one is now in Front().
  bool TakeNewest() {
    if (!(middle_.load(std::memory_order_acquire) & kFresh)) return false;
    front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
    return true;
  }
  const Frame& Front() const { return slots_[front_]; }

 private:
  static constexpr int kIndex = 3, kFresh = 4;
  std::unique_ptr<Frame[]> slots_;
  int back_ = 0;   // producer's own
  int front_ = 1;  // consumer's own
  std::atomic<int> middle_{2};
};

}  // namespace pc::realtime
