// The port bus: unmapped ports, and the recorder that sees every access with its time.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/pc.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::VirtualPc;

TEST(Bus, UnmappedPortsReadFFAndRecorderSeesEveryAccess) {
  VirtualPc pc;
  std::vector<pc::PortAccess> seen;
  pc.machine.bus.recorder = [&](const pc::PortAccess& a) { seen.push_back(a); };
  pc.Run([] {
    EXPECT_EQ(pc::PortIn8(0x2A0), 0xFF);
    EXPECT_EQ(pc::PortIn16(0x2A0), 0xFFFF);   // two byte reads on a byte-wide bus
    pc::PortOut8(0x2A0, 0x12);       // lost, no fault
    pc::PortOut16(0x3C8, 0x0005);    // split: 05h to 3C8h, 00h to 3C9h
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

}  // namespace
