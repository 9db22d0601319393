// The machine's events: each source's next time is kept between its changes, so a change must
// be seen when it happens (the source says so after a write to its device's port, or it
// fires), ties must fire in the order the sources were added, and the port map must find
// every handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::VirtualPc;

// A device with one timed event: a write of N to its port puts the event N ticks after the
// write (0: none) and tells the machine; firing it notes the time and, if `every` is set,
// re-arms that far on (telling the machine from inside its own Fire, as a device may).
struct Alarm final : pc::EventSource {
  std::string name;
  pc::Machine* machine = nullptr;
  std::uint64_t due = pc::kNever;
  std::uint64_t every = 0;
  std::vector<std::pair<std::string, std::uint64_t>>* log = nullptr;
  std::uint64_t Due() const override { return due; }
  void Fire(pc::Machine& m) override {
    log->emplace_back(name, m.Now());
    Move(every ? m.Now() + every : pc::kNever);
  }
  void Move(std::uint64_t to) {
    due = to;
    machine->SourceMoved(this);
  }
  static void Out(void* device, std::uint16_t, std::uint8_t value, std::uint64_t now) {
    auto& a = *static_cast<Alarm*>(device);
    a.Move(value ? now + value : pc::kNever);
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
    a.machine = b.machine = &pc.machine;
    pc.machine.bus.Map(0x2B0, 1, &a, {.out = Alarm::Out});
    pc.machine.bus.Map(0x2B1, 1, &b, {.out = Alarm::Out});
    pc.machine.AddEventSource(&a);
    pc.machine.AddEventSource(&b);
  }
  std::vector<std::uint64_t> TimesOf(const std::string& name) const {
    std::vector<std::uint64_t> times;
    for (const auto& [n, time] : log)
      if (n == name) times.push_back(time);
    return times;
  }
  std::vector<std::string> Order() const {
    std::vector<std::string> names;
    for (const auto& [name, time] : log) names.push_back(name);
    return names;
  }
};

TEST(Events, APortWriteThatMovesAnEventIsSeenAtOnce) {
  struct Case {
    const char* name;
    std::uint8_t first, second;  // two writes to a's port, the second moving its event
    std::uint64_t every;
  };
  const Case cases[] = {
      {"moved earlier", 250, 20, 0},
      {"moved later", 20, 250, 0},
      {"re-armed from its own Fire", 54, 54, 54},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.a.every = c.every;
    std::uint64_t moved = 0;
    f.pc.Run([&] {
      pc::PortOut8(0x2B1, 200);  // b in between
      pc::PortOut8(0x2B0, c.first);
      moved = pc::MachineTime();
      pc::PortOut8(0x2B0, c.second);
      pc::Delay(1);
    });
    const std::vector<std::uint64_t> a = f.TimesOf("a"), b = f.TimesOf("b");
    ASSERT_FALSE(a.empty()) << c.name;
    EXPECT_GE(a[0], moved + c.second) << c.name;
    EXPECT_LT(a[0], moved + c.second + 10) << c.name;
    ASSERT_EQ(b.size(), 1u) << c.name;  // b once, at its time
    EXPECT_GE(b[0], moved + 198) << c.name;
    for (std::size_t i = 1; i < a.size(); ++i) EXPECT_EQ(a[i] - a[i - 1], c.every) << c.name;
    if (c.every) EXPECT_GT(a.size(), 10u) << c.name;
    else EXPECT_EQ(a.size(), 1u) << c.name;  // at its new time only, never at the old one
  }
}

TEST(Events, ASourceThatFiresAndReArmsLetsTheOthersComeInTheirTurn) {
  Fixture f;
  f.a.every = 54;  // a timer-like source, again and again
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
  // Many handlers, some of them above 3FFh: each must stay where its Map put it while later
  // ones are added.
  for (int i = 0; i < 300; ++i) {
    const auto port = static_cast<std::uint16_t>(i < 200 ? 0x100 + i : 0x8000 + i);
    bus.Map(port, 1, &seen[i],
            {.in = [](void* d, std::uint16_t, std::uint64_t) { return *static_cast<std::uint8_t*>(d); }});
    seen[i] = static_cast<std::uint8_t>(i);
  }
  for (int i = 0; i < 300; ++i) {
    const auto port = static_cast<std::uint16_t>(i < 200 ? 0x100 + i : 0x8000 + i);
    EXPECT_EQ(bus.In8(port, 0), static_cast<std::uint8_t>(i)) << std::hex << port;
  }
  // A late handler on an ISA port and an unmapped one.
  std::uint8_t late = 0x5A;
  bus.Map(0x3F0, 1, &late,
          {.in = [](void* d, std::uint16_t, std::uint64_t) { return *static_cast<std::uint8_t*>(d); }});
  EXPECT_EQ(bus.In8(0x3F0, 0), 0x5A);
  EXPECT_EQ(bus.In8(0x3F1, 0), 0xFF);
  EXPECT_EQ(bus.Find(0x3F1), nullptr);
  bus.Unmap(0x3F0, 1);
  EXPECT_EQ(bus.In8(0x3F0, 0), 0xFF);
  EXPECT_EQ(bus.Find(0x3F0), nullptr);
  // A handler with only a write reads as the empty bus; one with only a read loses writes.
  std::uint8_t written = 0;
  bus.Map(0x3F2, 1, &written,
          {.out = [](void* d, std::uint16_t, std::uint8_t v, std::uint64_t) { *static_cast<std::uint8_t*>(d) = v; }});
  bus.Out8(0x3F2, 0x42, 0);
  EXPECT_EQ(written, 0x42);
  EXPECT_EQ(bus.In8(0x3F2, 0), 0xFF);
  bus.Out8(0x3F0 + 1, 0x42, 0);  // unmapped: lost
  bus.Out8(0x100, 0x42, 0);      // read-only: lost
  EXPECT_EQ(bus.In8(0x100, 0), 0);
}

}  // namespace
