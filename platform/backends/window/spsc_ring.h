// spsc_ring.h: a fixed-capacity queue between exactly one producer thread and one consumer
// thread, without locks. The producer owns `tail_`, the consumer `head_`; each publishes its
// index with release and reads the other's with acquire, so every element is fully written
// before the consumer can see it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace pc::realtime {

template <typename T>
class SpscRing {
 public:
  // Holds up to `capacity` elements.
  explicit SpscRing(std::size_t capacity) : size_(capacity + 1), items_(new T[capacity + 1]) {}

  // Producer side. False when the queue is full (the element is not taken).
  bool Push(const T& item) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t next = tail + 1 == size_ ? 0 : tail + 1;
    if (next == head_.load(std::memory_order_acquire)) return false;
    items_[tail] = item;
    tail_.store(next, std::memory_order_release);
    return true;
  }
  // Producer side: pushes as many of `items` as fit, returns how many.
  std::size_t PushSome(const T* items, std::size_t count) {
    std::size_t pushed = 0;
    while (pushed < count && Push(items[pushed])) ++pushed;
    return pushed;
  }

  // Consumer side. False when the queue is empty.
  bool Pop(T& item) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    item = items_[head];
    head_.store(head + 1 == size_ ? 0 : head + 1, std::memory_order_release);
    return true;
  }

  // Either side: the number of elements queued (exact for the caller's own side's view).
  std::size_t Size() const {
    const std::size_t head = head_.load(std::memory_order_acquire);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    return tail >= head ? tail - head : tail + size_ - head;
  }
  std::size_t Capacity() const { return size_ - 1; }

 private:
  const std::size_t size_;
  std::unique_ptr<T[]> items_;
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace pc::realtime
