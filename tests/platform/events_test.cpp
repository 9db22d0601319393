// The machine's events: each source's next time is kept between its changes, so a change must
// be seen when it happens (a write to the device's port, the source firing), ties must fire
// in the order the sources were added, and the port map must find every handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::VirtualPc;

// A device with one timed event: a write of N to its port puts the event N ticks after the
// write (0: none); firing it notes the time and, if `every` is set, re-arms that far on.
struct Alarm final : pc::EventSource {
  std::string name;
  std::uint64_t due = pc::kNever;
  std::uint64_t every = 0;
  std::vector<std::pair<std::string, std::uint64_t>>* log = nullptr;
  std::uint64_t Due() const override { return due; }
  void Fire(pc::Machine& machine) override {
    log->emplace_back(name, machine.Now());
    due = every ? machine.Now() + every : pc::kNever;
  }
  static void Out(void* device, std::uint16_t, std::uint8_t value, std::uint64_t now) {
    auto& a = *static_cast<Alarm*>(device);
    a.due = value ? now + value : pc::kNever;
  }
};

struct Fixture {
  VirtualPc pc;
  std::vector<std::pair<std::string, std::uint64_t>> log;
  Alarm a, b;
  Fixture() {
    a.name = "a";
    b.name = "b";
    a.log = b.log = &log;
    pc.machine.bus.Map(0x2B0, 1, &a, {.out = Alarm::Out, .sources = {&a}});
    pc.machine.bus.Map(0x2B1, 1, &b, {.out = Alarm::Out, .sources = {&b}});
    pc.machine.AddEventSource(&a);
    pc.machine.AddEventSource(&b);
  }
  std::vector<std::string> Order() const {
    std::vector<std::string> names;
    for (const auto& [name, time] : log) names.push_back(name);
    return names;
  }
};

TEST(Events, APortWriteThatMovesAnEventIsSeenAtOnce) {
  Fixture f;
  std::uint64_t written = 0;
  f.pc.Run([&] {
    pc::PortOut8(0x2B1, 200);        // b in 200 ticks
    pc::PortOut8(0x2B0, 250);        // a after it
    written = pc::MachineTime();
    pc::PortOut8(0x2B0, 20);         // a moved before b
    pc::Delay(1);
  });
  ASSERT_EQ(f.Order(), (std::vector<std::string>{"a", "b"}));
  EXPECT_LT(f.log[0].second, written + 30);
  // Moved later: it fires at its new time, not at the old one.
  Fixture g;
  std::uint64_t later = 0;
  g.pc.Run([&] {
    pc::PortOut8(0x2B0, 20);
    later = pc::MachineTime();
    pc::PortOut8(0x2B0, 250);
    pc::Delay(1);
  });
  ASSERT_EQ(g.log.size(), 1u);
  EXPECT_GE(g.log[0].second, later + 250);
}

TEST(Events, ASourceThatFiresAndReArmsLetsTheOthersComeInTheirTurn) {
  Fixture f;
  f.a.every = 54;   // a timer-like source, again and again
  f.pc.Run([&] {
    pc::PortOut8(0x2B0, 54);
    pc::PortOut8(0x2B1, 130);
    pc::Delay(1);
  });
  // a at about 54, 108, then b at about 130, then a at about 162 ...
  ASSERT_GE(f.log.size(), 4u);
  EXPECT_EQ(f.Order()[0], "a");
  EXPECT_EQ(f.Order()[1], "a");
  EXPECT_EQ(f.Order()[2], "b");
  for (std::size_t i = 1; i < f.log.size(); ++i) EXPECT_LE(f.log[i - 1].second, f.log[i].second);
}

TEST(Events, EventsAtOneTimeFireInTheOrderTheirSourcesWereAdded) {
  for (const bool bFirst : {false, true}) {
    Fixture f;
    f.pc.Run([&] {
      // Both written at one access time: the same due, whichever was written last.
      const std::uint64_t at = pc::MachineTime() + 100;
      if (bFirst) {
        f.b.due = at;
        f.a.due = at;
      } else {
        f.a.due = at;
        f.b.due = at;
      }
      f.pc.machine.EventsChanged();
      pc::Delay(1);
    });
    EXPECT_EQ(f.Order(), (std::vector<std::string>{"a", "b"})) << "b set first: " << bFirst;
  }
}

TEST(Events, ThePortMapFindsEveryHandlerWhereverItIs) {
  pc::Bus bus;
  std::uint8_t seen[300] = {};
  // More handlers than the small map of the ISA ports holds, some of them above 3FFh.
  for (int i = 0; i < 300; ++i) {
    const auto port = static_cast<std::uint16_t>(i < 200 ? 0x100 + i : 0x8000 + i);
    bus.Map(port, 1, &seen[i], {.in = [](void* d, std::uint16_t, std::uint64_t) { return *static_cast<std::uint8_t*>(d); }});
    seen[i] = static_cast<std::uint8_t>(i);
  }
  for (int i = 0; i < 300; ++i) {
    const auto port = static_cast<std::uint16_t>(i < 200 ? 0x100 + i : 0x8000 + i);
    EXPECT_EQ(bus.In8(port, 0), static_cast<std::uint8_t>(i)) << std::hex << port;
  }
  // A late handler on an ISA port (past the small map's 254) and an unmapped one.
  std::uint8_t late = 0x5A;
  bus.Map(0x3F0, 1, &late, {.in = [](void* d, std::uint16_t, std::uint64_t) { return *static_cast<std::uint8_t*>(d); }});
  EXPECT_EQ(bus.In8(0x3F0, 0), 0x5A);
  EXPECT_EQ(bus.In8(0x3F1, 0), 0xFF);
  bus.Unmap(0x3F0, 1);
  EXPECT_EQ(bus.In8(0x3F0, 0), 0xFF);
}

}  // namespace
