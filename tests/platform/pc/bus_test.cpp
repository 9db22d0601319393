// The port bus: unmapped ports, and the recorder that sees every access with its time.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/pc.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::VirtualPc;

TEST(Bus, UnmappedPortsReadFFAndRecorderSeesEveryAccess) {
  VirtualPc pc;
  std::vector<pc::PortAccess> seen;
  pc.machine.bus.SetRecorder([&](const pc::PortAccess& a) { seen.push_back(a); });
  pc.Run([] {
    EXPECT_EQ(pc::PortIn8(0x2A0), 0xFF);
    EXPECT_EQ(pc::PortIn16(0x2A0), 0xFFFF);  // two byte reads on a byte-wide bus
    pc::PortOut8(0x2A0, 0x12);               // lost, no fault
    pc::PortOut16(0x3C8, 0x0005);            // split: 05h to 3C8h, 00h to 3C9h
  });
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_FALSE(seen[0].write);
  EXPECT_EQ(seen[2].port, 0x2A1);
  EXPECT_EQ(seen[4].port, 0x3C8);
  EXPECT_EQ(seen[4].value, 0x05);
  EXPECT_EQ(seen[5].port, 0x3C9);
  EXPECT_EQ(seen[5].value, 0x00);
  EXPECT_LT(seen[0].time, seen[5].time);  // every access costs machine time
}

// While recording, each access goes through a twin of its port's handler: a port mapped
// meanwhile is recorded too, Find still gives the device's own handler, and once the
// recorder is gone the accesses reach the device alone.
TEST(Bus, RecordingReachesTheDeviceAndPortsMappedMeanwhile) {
  VirtualPc pc;
  struct Latch {
    std::uint8_t value = 0;
  } latch;
  const pc::PortHandler handlers{
      .in = [](void* d, std::uint16_t, std::uint64_t) { return static_cast<Latch*>(d)->value; },
      .out = [](void* d, std::uint16_t, std::uint8_t v, std::uint64_t) { static_cast<Latch*>(d)->value = v; }};
  int recorded = 0;
  pc.machine.bus.SetRecorder([&](const pc::PortAccess&) { ++recorded; });
  pc.machine.bus.Map(0x300, 1, &latch, handlers);
  ASSERT_NE(pc.machine.bus.Find(0x300), nullptr);
  EXPECT_EQ(pc.machine.bus.Find(0x300)->device, &latch);
  pc.Run([] {
    pc::PortOut8(0x300, 0x5A);
    EXPECT_EQ(pc::PortIn8(0x300), 0x5A);
  });
  EXPECT_EQ(recorded, 2);
  pc.machine.bus.SetRecorder(nullptr);
  pc.Run([] {
    pc::PortOut8(0x300, 0x66);
    EXPECT_EQ(pc::PortIn8(0x300), 0x66);
  });
  EXPECT_EQ(recorded, 2);
  EXPECT_EQ(latch.value, 0x66);
}

// A card taken out unmaps every port it mapped, at any base, and no port of another device.
TEST(Bus, UnmapDeviceTakesAwayThatDevicesPortsOnly) {
  VirtualPc pc;
  struct Latch {
    std::uint8_t value = 0;
  } first, second;
  const pc::PortHandler handlers{
      .in = [](void* d, std::uint16_t, std::uint64_t) { return static_cast<Latch*>(d)->value; },
      .out = [](void* d, std::uint16_t, std::uint8_t v, std::uint64_t) { static_cast<Latch*>(d)->value = v; }};
  pc.machine.bus.Map(0x220, 4, &first, handlers);
  pc.machine.bus.Map(0x240, 1, &first, handlers);
  pc.machine.bus.Map(0x224, 2, &second, handlers);
  first.value = 0x11;
  second.value = 0x22;
  pc.machine.bus.UnmapDevice(&first);
  for (std::uint16_t port : {0x220, 0x223, 0x240}) EXPECT_EQ(pc.machine.bus.Find(port), nullptr) << port;
  ASSERT_NE(pc.machine.bus.Find(0x225), nullptr);
  EXPECT_EQ(pc.machine.bus.Find(0x225)->device, &second);
  pc.Run([] {
    EXPECT_EQ(pc::PortIn8(0x221), 0xFF);
    EXPECT_EQ(pc::PortIn8(0x224), 0x22);
  });
}

// A port found once (FindPort) is the access of its number: the same device, the same
// machine time, in the main program and in a handler, and it follows the port when a device
// is mapped there later or a recorder is set.
struct Stamped {
  std::uint8_t value = 0;
  std::vector<std::uint64_t> times;
};
Stamped g_stamped;
pc::PortHandle g_found;
std::vector<std::uint64_t> g_handlerEntries;
void HandlerThroughTheHandle() {
  g_handlerEntries.push_back(pc::MachineTime());
  pc::PortOut8(g_found, 0x11);
  EXPECT_EQ(pc::PortIn8(0x310), 0x11);
  EXPECT_EQ(pc::PortIn8(g_found), 0x11);
  pc::PortOut8(0x20, 0x20);
}

TEST(Bus, AFoundPortIsTheAccessOfItsNumber) {
  VirtualPc pc;
  g_stamped = {};
  g_handlerEntries.clear();
  const pc::PortHandler handlers{.in =
                                     [](void* d, std::uint16_t, std::uint64_t now) {
                                       static_cast<Stamped*>(d)->times.push_back(now);
                                       return static_cast<Stamped*>(d)->value;
                                     },
                                 .out =
                                     [](void* d, std::uint16_t, std::uint8_t v, std::uint64_t now) {
                                       static_cast<Stamped*>(d)->times.push_back(now);
                                       static_cast<Stamped*>(d)->value = v;
                                     }};
  std::vector<pc::PortAccess> seen;
  pc.Run([&] {
    g_found = pc::FindPort(0x310);
    EXPECT_EQ(pc::PortIn8(g_found), 0xFF);  // nothing there yet: the empty bus
    pc.machine.bus.Map(0x310, 1, &g_stamped, handlers);
    const std::uint64_t before = pc::MachineTime();
    pc::PortOut8(g_found, 0x42);  // the main program's access: one tick, like any other
    EXPECT_EQ(g_stamped.times, std::vector<std::uint64_t>{before + 1});
    EXPECT_EQ(pc::PortIn8(g_found), 0x42);
    pc.machine.bus.SetRecorder([&](const pc::PortAccess& a) { seen.push_back(a); });
    g_stamped.times.clear();
    pc::PortOut8(0x40, 100);  // a period of 100 ticks (the next event is nearly always an edge)
    pc::PortOut8(0x40, 0);
    pc::SetTimerVector(HandlerThroughTheHandle);
    pc::Delay(60);  // past the BIOS's own period, then hundreds of interrupts
    pc::SetTimerVector(pc::BiosTimerHandler);
  });
  ASSERT_GE(g_handlerEntries.size(), 100u);
  // Each handler's three accesses at its first three ticks, recorded with those times.
  ASSERT_EQ(g_stamped.times.size(), 3 * g_handlerEntries.size());
  for (std::size_t i = 0; i < g_handlerEntries.size(); ++i)
    for (std::uint64_t k = 0; k < 3; ++k) EXPECT_EQ(g_stamped.times[3 * i + k], g_handlerEntries[i] + 1 + k);
  std::size_t recorded = 0;
  for (const pc::PortAccess& a : seen)
    if (a.port == 0x310) ++recorded;
  EXPECT_EQ(recorded, g_stamped.times.size());
}

// A port whose reads never change (a status that always reads ready) gives its byte through a
// found handle at the access's own time, each read one tick, in a handler as elsewhere; while
// a recorder is set every such read is recorded too.
pc::PortHandle g_fixed;
std::vector<std::uint64_t> g_fixedReads;  // the machine time after each read in the handler
void HandlerReadingAFixedPort() {
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(pc::PortIn8(g_fixed), 0x7F);
    g_fixedReads.push_back(pc::MachineTime());
  }
  pc::PortOut8(0x20, 0x20);
}

TEST(Bus, AFixedPortReadsItsByteAtItsTimeAndIsRecorded) {
  VirtualPc pc;
  g_fixedReads.clear();
  const pc::PortHandler handlers{.in = [](void*, std::uint16_t, std::uint64_t) -> std::uint8_t { return 0x7F; },
                                 .fixedIn = 0x7F};
  pc.machine.bus.Map(0x22C, 1, nullptr, handlers);
  std::size_t recorded = 0;
  pc.Run([&] {
    g_fixed = pc::FindPort(0x22C);
    const std::uint64_t before = pc::MachineTime();
    EXPECT_EQ(pc::PortIn8(g_fixed), 0x7F);
    EXPECT_EQ(pc::MachineTime(), before + 1);
    pc.machine.bus.SetRecorder([&](const pc::PortAccess& a) { recorded += a.port == 0x22C; });
    pc::PortOut8(0x40, 100);
    pc::PortOut8(0x40, 0);
    pc::SetTimerVector(HandlerReadingAFixedPort);
    pc::Delay(60);
    pc::SetTimerVector(pc::BiosTimerHandler);
  });
  ASSERT_GE(g_fixedReads.size(), 200u);
  for (std::size_t i = 0; i + 1 < g_fixedReads.size(); i += 2) EXPECT_EQ(g_fixedReads[i + 1], g_fixedReads[i] + 1);
  EXPECT_EQ(recorded, g_fixedReads.size());
}

}  // namespace
