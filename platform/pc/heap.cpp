/*
 * Keeps an emulated address map beside real host allocations: Alloc carves the lowest free range
 * that fits, and Free returns it and merges it with its neighbours. Program pointers are host
 * addresses, used as keys to find the emulated block.
 */
#include "platform/pc/heap.h"

#include <cstring>

namespace pc {

void Heap::Reset(std::uint32_t capacity) {
  // Rounded down so every range stays a multiple of 16: 1000 becomes 992.
  capacity_ = capacity & ~15u;
  free_.clear();
  used_.clear();
  if (capacity_) free_[0] = capacity_;
}

void* Heap::Alloc(std::uint32_t bytes) {
  // A zero-byte request still takes 16 bytes, so it gets a pointer of its own.
  const std::uint32_t size = Rounded(bytes ? bytes : 1);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < size) continue;
    const std::uint32_t address = it->first;
    const std::uint32_t left = it->second - size;
    free_.erase(it);
    if (left) free_[address + size] = left;
    Block block{address, size, std::make_unique<std::uint8_t[]>(size)};
    // DOS memory holds whatever was there before; we give a fixed pattern so that runs are
    // repeatable and nothing relies on zeroed blocks.
    std::memset(block.memory.get(), 0xCC, size);
    void* pointer = block.memory.get();
    used_.emplace(pointer, std::move(block));
    return pointer;
  }
  return nullptr;
}

bool Heap::Free(void* pointer, std::uint32_t bytes) {
  auto it = used_.find(pointer);
  // Sizes are compared after rounding, so a 20-byte block is also accepted with 17 to 32.
  if (it == used_.end() || it->second.size != Rounded(bytes ? bytes : 1)) return false;
  std::uint32_t address = it->second.address;
  std::uint32_t size = it->second.size;
  used_.erase(it);
  // Merging both sides keeps free ranges from touching. Freeing 16 bytes at 16 between free 0..15
  // and 32..95 first grows to 80, then joins the range at 0 as 96.
  auto next = free_.lower_bound(address);
  if (next != free_.end() && next->first == address + size) {
    size += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == address) {
      previous->second += size;
      return true;
    }
  }
  free_[address] = size;
  return true;
}

std::uint32_t Heap::MaxAvail() const {
  std::uint32_t best = 0;
  for (const auto& [address, size] : free_) best = size > best ? size : best;
  return best;
}

std::uint32_t Heap::FreeBytes() const {
  std::uint32_t total = 0;
  for (const auto& [address, size] : free_) total += size;
  return total;
}

}  // namespace pc
