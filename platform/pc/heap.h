// heap.h: the program's heap in conventional memory. Blocks are rounded up to 16 bytes and
// placed first-fit in an address space of `capacity` bytes, so that fragmentation and the
// largest free block are real; each block is backed by its own host allocation, so that the
// host's memory checkers see any access outside it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace pc {

class Heap {
 public:
  void Reset(std::uint32_t capacity);
  // nullptr when no free range is large enough.
  void* Alloc(std::uint32_t bytes);
  // false when `block` is not a block of this heap or `bytes` is not its size.
  bool Free(void* block, std::uint32_t bytes);
  std::uint32_t MaxAvail() const;
  std::uint32_t FreeBytes() const;
  std::uint32_t Capacity() const { return capacity_; }
  static std::uint32_t Rounded(std::uint32_t bytes) { return (bytes + 15u) & ~15u; }

 private:
  struct Block {
    std::uint32_t address;
    std::uint32_t size;
    std::unique_ptr<std::uint8_t[]> memory;
  };
  std::uint32_t capacity_ = 0;
  std::map<std::uint32_t, std::uint32_t> free_;  // address -> size
  std::map<const void*, Block> used_;
};

}  // namespace pc
