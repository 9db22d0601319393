// The heap: rounding, the largest free block, and running out.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/pc.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::VirtualPc;

TEST(Heap, RoundsToSixteenBytesAndKnowsItsLargestFreeBlock) {
  pc::Heap heap;
  heap.Reset(256 * 1024);
  void* a = heap.Alloc(65535);
  void* b = heap.Alloc(65535);
  void* c = heap.Alloc(65535);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(heap.MaxAvail(), 65536u);
  EXPECT_FALSE(heap.Free(b, 100));  // not its size
  EXPECT_TRUE(heap.Free(b, 65535));
  EXPECT_EQ(heap.MaxAvail(), 65536u);  // two holes of 64 KB, not joined
  EXPECT_TRUE(heap.Free(c, 65535));
  EXPECT_EQ(heap.MaxAvail(), 3u * 65536u);  // b, c and the rest are one range again
  EXPECT_EQ(heap.FreeBytes(), 3u * 65536u);
}

// A block of exactly the largest free size is granted (the loader takes the largest free
// block, then that much): a whole fresh heap, and the largest hole between blocks; one byte
// more is refused.
TEST(Heap, GrantsABlockOfExactlyItsLargestFreeSize) {
  pc::Heap heap;
  heap.Reset(200 * 1024);
  void* whole = heap.Alloc(heap.MaxAvail());
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(heap.MaxAvail(), 0u);
  EXPECT_EQ(heap.Alloc(1), nullptr);
  EXPECT_TRUE(heap.Free(whole, 200 * 1024));

  void* a = heap.Alloc(1000);
  void* b = heap.Alloc(70000);
  void* c = heap.Alloc(1000);
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(heap.Free(b, 70000));
  const std::uint32_t largest = heap.MaxAvail();
  EXPECT_EQ(heap.Alloc(largest + 1), nullptr);
  void* exact = heap.Alloc(largest);
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(heap.MaxAvail(), 70000u);  // the tail is taken whole; b's hole is left
}

TEST(Heap, ExhaustionEndsTheProgramWithTheOutOfMemoryReport) {
  pc::MachineConfig config;
  config.heapBytes = 200 * 1024;
  VirtualPc pc(".", config);
  int taken = 0;
  EXPECT_EQ(pc.Run([&] {
    for (;;) {
      pc::HeapAlloc(65535);
      ++taken;
    }
  }),
            203);
  EXPECT_EQ(taken, 3);
  ASSERT_EQ(pc.errors.size(), 1u);
  EXPECT_NE(pc.errors[0].find("203"), std::string::npos);
}

}  // namespace
