// The Gravis Ultrasound driver and the player on the emulated card: frequency and volume
// values, addresses and the upload, detection, the timer before, during and after playback,
// the card-memory layout of a loaded module and what fits the card, and what comes out of
// the card: the same rows as on the Sound Blaster, a sine at its pitch, a sample without
// loop for its length, the channels' stereo places, an empty sample, and 9xx on a sample
// that had ended.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "music/gus_driver.h"
#include "music/module.h"
#include "music/player.h"
#include "music/sequencer.h"
#include "music/song_state.h"
#include "platform/pc/cards/sound_cards.h"
#include "tests/music/mod_writer.h"
#include "tests/support/virtual_pc.h"

namespace {

constexpr std::uint16_t kGusPort = 0x240;
constexpr std::uint16_t kC2 = 428;

// The show's PC (both cards at every dialog port) with a module written for the test; the
// sound of each card is kept with the machine time of every frame.
struct Player {
  struct Track {
    std::vector<std::uint64_t> time;  // of each frame
    std::vector<std::int32_t> left, right;
    void Add(const pc::SoundBlock& b) {
      for (std::size_t i = 0; i < b.frames; ++i) {
        time.push_back(b.time + std::uint64_t(double(i) * double(pc::kTimerHz) / b.rateHz));
        left.push_back(b.samples[i * b.channels]);
        right.push_back(b.samples[i * b.channels + b.channels - 1]);
      }
    }
    // Peak-to-peak of the left and right sum over machine times [from, to).
    int Swing(std::uint64_t from, std::uint64_t to) const {
      int low = 1 << 20, high = -(1 << 20);
      for (std::size_t i = 0; i < time.size(); ++i)
        if (time[i] >= from && time[i] < to) {
          low = std::min(low, left[i] + right[i]);
          high = std::max(high, left[i] + right[i]);
        }
      return high >= low ? high - low : 0;
    }
  };

  explicit Player(const test::ModWriter& writer, const std::string& name, const pc::SoundCardPorts& ports = {})
      : pc(writer.WriteTo(name)), cards(pc.machine, ports) {
    pc.backend.onSound = [this](const pc::SoundBlock& b) {
      if (std::strcmp(b.device, "gus") == 0) gus.Add(b);
      else if (std::strcmp(b.device, "sb") == 0) sb.Add(b);
    };
  }
  ~Player() {
    for (const std::string& e : pc.errors) ADD_FAILURE() << e;
  }
  pc::Gus& card() { return *cards.Gravis(); }

  test::VirtualPc pc;
  Track gus, sb;
  pc::SoundCards cards;  // last: its cards send their last sound when it goes
};

pc::SoundCardPorts NoGravis() {
  pc::SoundCardPorts ports;
  ports.gravis.clear();
  return ports;
}

// One looped sample of `data`, or unlooped when loop is false.
test::ModWriter OneSample(std::vector<std::int8_t> data, bool loop) {
  test::ModWriter w;
  w.samples[0].data = std::move(data);
  if (loop) {
    w.samples[0].loopStart = 0;
    w.samples[0].loopLength = static_cast<std::uint16_t>(w.samples[0].data.size() / 2);
  }
  return w;
}

std::vector<std::int8_t> Sine(std::size_t period, int amplitude) {
  std::vector<std::int8_t> d(period);
  for (std::size_t i = 0; i < period; ++i)
    d[i] =
        static_cast<std::int8_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * double(i) / double(period))));
  return d;
}

// Plays the loaded module on `kind` at `port` for `ms`, then stops.
void Play(std::uint16_t kind, std::uint16_t port, int ms) {
  ASSERT_EQ(InitSoundDevice(kind, port), 1);
  ASSERT_EQ(LoadModule("test.mod"), 1) << LoadModuleError();
  ASSERT_EQ(StartPlayback(kShowMixRate), 1);
  pc::Delay(static_cast<std::uint16_t>(ms));
  StopPlayback();
}

// ---- Register values -------------------------------------------------------------------------

TEST(GusDriver, FrequencyIsTheAmigaClockOverTheRateAndThePeriod) {
  struct Case {
    std::uint16_t period, value;
  };
  // (3546836 div 44100 = 80) x 512 div period x 2; period 1 is held to the register.
  const Case cases[] = {{856, 94}, {428, 190}, {214, 382}, {113, 724}, {1, 0xFFFE}};
  Player p(test::ModWriter{}, "gus-frequency");
  p.pc.Run([&] {
    PortBase = kGusPort;
    GusRate = 44100;
    GusSelectVoice(2);
    for (const Case& c : cases) {
      GusSetFrequency(c.period);
      EXPECT_EQ(p.card().state.voices[2].frequency, c.value) << c.period;
    }
    int writes = 0;
    p.pc.machine.bus.SetRecorder([&](const pc::PortAccess& a) { writes += a.write; });
    GusSetFrequency(0);
    p.pc.machine.bus.SetRecorder(nullptr);
    EXPECT_EQ(writes, 0);
  });
}

TEST(GusDriver, VolumeFollowsThePiecewiseCurveOnTheLogarithmicScale) {
  struct Case {
    std::uint16_t volume, value;
  };
  const Case cases[] = {
      {0, 0},       {1, 0xAC30},  {15, 0xCAD0}, {16, 0xCD00}, {31, 0xDCF0}, {32, 0xDE00},     {47, 0xE580},
      {48, 0xE600}, {58, 0xE9C0}, {59, 0xEA08}, {64, 0xEB70}, {65, 0xAA00}, {0xFFFF, 0xAA00},
  };
  Player p(test::ModWriter{}, "gus-volume");
  p.pc.Run([&] {
    PortBase = kGusPort;
    GusSelectVoice(1);
    for (const Case& c : cases) {
      GusSetVolume(c.volume);
      EXPECT_EQ(p.card().state.voices[1].volume, c.value) << c.volume;
    }
  });
}

TEST(GusDriver, AddressPairsAndTheUploadWithInterruptsOff) {
  Player p(test::ModWriter{}, "gus-upload");
  p.pc.Run([&] {
    PortBase = kGusPort;
    GusSelectVoice(3);
    GusSetAddress(0x02, 0x12345);
    GusSetAddress(0x04, 0xFFFFF);
    GusSetAddress(0x0A, 0x0007F);
    const pc::GusVoice& v = p.card().state.voices[3];
    EXPECT_EQ(v.start, 0x12345u << 9);
    EXPECT_EQ(v.end, 0xFFFFFu << 9);
    EXPECT_EQ(v.current, 0x0007Fu << 9);

    // Across a 64 KB boundary: the address is set anew for each byte, with interrupts off.
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    int memoryWrites = 0, withInterruptsOn = 0, addressWrites = 0;
    p.pc.machine.bus.SetRecorder([&](const pc::PortAccess& a) {
      if (!a.write) return;
      if (a.port == kGusPort + 0x103 && a.value == 0x43) ++addressWrites;
      if (a.port == kGusPort + 0x107) {
        ++memoryWrites;
        withInterruptsOn += p.pc.machine.InterruptsOn();
      }
    });
    GusUpload(bytes, 0xFFFD, 6);
    p.pc.machine.bus.SetRecorder(nullptr);
    EXPECT_TRUE(p.pc.machine.InterruptsOn());
    EXPECT_EQ(memoryWrites, 6);
    EXPECT_EQ(addressWrites, 6);
    EXPECT_EQ(withInterruptsOn, 0);
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(GusPeek(0xFFFD + i), bytes[i]);
  });
}

// ---- Detection and the timer -------------------------------------------------------------------

TEST(GusDriver, InitFindsTheCardOnlyWhereOneAnswers) {
  struct Case {
    const char* name;
    bool card;
    std::uint16_t result;
  };
  const Case cases[] = {{"a card at the port", true, 1}, {"no card at the port", false, 0}};
  for (const Case& c : cases) {
    Player p(test::ModWriter{}, "gus-init", c.card ? pc::SoundCardPorts{} : NoGravis());
    p.pc.Run([&] {
      const std::uint64_t start = p.pc.machine.Now();
      EXPECT_EQ(InitSoundDevice(kDeviceGravis, kGusPort), c.result) << c.name;
      EXPECT_EQ(PortBase, kGusPort);
      // 3001 waits of 7 timer counts or more, and a few more: tens of milliseconds.
      EXPECT_LT(pc::SecondsFromTicks(p.pc.machine.Now() - start), 0.1) << c.name;
      EXPECT_EQ(StartPlayback(kShowMixRate), 0) << c.name;  // nothing loaded
    });
    if (c.card) {
      for (const pc::GusVoice& v : p.card().state.voices) EXPECT_EQ(v.control & 3, 3);
      EXPECT_EQ(p.card().state.reset, 7);
      EXPECT_EQ(p.card().state.mixControl, 9);
    }
  }
}

int g_timerInterrupts = 0;
void CountAndChain() {
  ++g_timerInterrupts;
  pc::BiosTimerHandler();
}

TEST(GusPlayer, TheTimerRunsAt25Point8HzFromInitUntilStartAndIsPutBackByStop) {
  test::ModWriter w = OneSample(test::Square(64), true);
  w.Cell(0, 0, 0, kC2, 1);
  Player p(w, "gus-timer");
  p.pc.Run([&] {
    ASSERT_EQ(InitSoundDevice(kDeviceGravis, kGusPort), 1);
    EXPECT_EQ(p.pc.machine.pit.Period(), 0xB4B4u);
    pc::SetTimerVector(CountAndChain);
    g_timerInterrupts = 0;
    pc::Delay(2000);
    EXPECT_NEAR(g_timerInterrupts, 2 * 25.79, 1.0);  // 1193182 / 46260
    pc::SetTimerVector(pc::BiosTimerHandler);

    ASSERT_EQ(LoadModule("test.mod"), 1) << LoadModuleError();
    EXPECT_EQ(StagingBuffer, nullptr);
    ASSERT_EQ(StartPlayback(kShowMixRate), 1);
    EXPECT_EQ(pc::GetTimerVector(), GusTickHandler);
    EXPECT_EQ(SongPosition, 0xFFFF);
    EXPECT_EQ(SongRow, 63);
    EXPECT_EQ(p.card().ActiveVoices(), 14);
    EXPECT_EQ(p.card().state.reset, 3);
    pc::Delay(100);
    EXPECT_EQ(p.pc.machine.pit.Period(), 23863u);  // 50 Hz
    const std::uint32_t ticks = SequencerTicks;
    pc::Delay(1000);
    EXPECT_NEAR(double(SequencerTicks - ticks), 50.0, 1.0);

    StopPlayback();
    EXPECT_EQ(pc::GetTimerVector(), pc::BiosTimerHandler);
    const pc::CivilTime rtc = p.pc.machine.clock.RtcAt(p.pc.machine.Now());
    EXPECT_EQ(pc::BiosTickCount(), pc::TicksOfTimeOfDay(rtc.hours, rtc.minutes, rtc.seconds, 0));
    pc::Delay(100);
    EXPECT_EQ(p.pc.machine.pit.Period(), 65536u);  // the BIOS's 18.2 Hz
  });
  for (const pc::GusVoice& v : p.card().state.voices) EXPECT_EQ(v.control & 3, 3);
}

TEST(GusPlayer, TempoSetsTheTimerToTempoTimes50Div125) {
  struct Case {
    std::uint8_t tempo;
    std::uint32_t count;
  };
  // 50, 51, 60, 102 interrupts a second; 32 asks for 12, slower than the timer can go, and
  // gets its slowest rate (count 0, 18.2 Hz).
  const Case cases[] = {{125, 23863}, {128, 23395}, {150, 19886}, {255, 11697}, {32, 65536}};
  for (const Case& c : cases) {
    test::ModWriter w = OneSample(test::Square(64), true);
    w.Cell(0, 0, 0, kC2, 1, 0xF, c.tempo);
    Player p(w, "gus-tempo");
    p.pc.Run([&] {
      ASSERT_EQ(InitSoundDevice(kDeviceGravis, kGusPort), 1);
      ASSERT_EQ(LoadModule("test.mod"), 1);
      ASSERT_EQ(StartPlayback(kShowMixRate), 1);
      pc::Delay(200);
      EXPECT_EQ(p.pc.machine.pit.Period(), c.count) << int(c.tempo);
      if (c.tempo == 150) {
        const std::uint32_t ticks = SequencerTicks;
        pc::Delay(1000);
        EXPECT_NEAR(double(SequencerTicks - ticks), 60.0, 1.0);
      }
      StopPlayback();
    });
  }
}

// ---- Card memory -------------------------------------------------------------------------------

TEST(GusPlayer, LoadPutsTheSilentBlockFirstThenTheSamplesInModuleOrder) {
  test::ModWriter w;
  w.samples[0].data = test::Square(100);  // unlooped
  w.samples[2].data = test::Square(200);  // sample 2 is empty
  w.samples[2].loopStart = 25;            // words: bytes 50..149
  w.samples[2].loopLength = 50;
  w.samples[3].data = test::Square(4, 2, 7);  // a loop of 1 word is no loop
  w.samples[3].loopLength = 1;
  Player p(w, "gus-layout");
  std::fill(p.card().memory.begin(), p.card().memory.begin() + 64, std::uint8_t{0x55});
  p.pc.Run([&] {
    ASSERT_EQ(InitSoundDevice(kDeviceGravis, kGusPort), 1);
    ASSERT_EQ(LoadModule("test.mod"), 1) << LoadModuleError();
  });
  struct Expect {
    int sample;
    std::uint32_t start, loopStart, end;
  };
  const Expect expected[] = {{0, 16, 16, 115}, {1, 0, 0, 0}, {2, 116, 166, 265}, {3, 316, 316, 319}};
  for (const Expect& e : expected) {
    EXPECT_EQ(Samples[e.sample].CardStart, e.start) << e.sample;
    EXPECT_EQ(Samples[e.sample].CardLoopStart, e.loopStart) << e.sample;
    EXPECT_EQ(Samples[e.sample].CardEnd, e.end) << e.sample;
  }
  EXPECT_EQ(CardNextFree, 320u);
  const auto& memory = p.card().memory;
  for (int a = 0; a < 16; ++a) EXPECT_EQ(memory[a], 0) << a;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(std::int8_t(memory[16 + i]), w.samples[0].data[i]) << i;
  for (int i = 0; i < 200; ++i) EXPECT_EQ(std::int8_t(memory[116 + i]), w.samples[2].data[i]) << i;
  EXPECT_EQ(memory[316], 7);
}

TEST(GusPlayer, SamplesBeyondTheCardsMegabyteRefuseTheModuleAndNothingWraps) {
  // Sixteen of the largest samples fill the card to 16 + 16 x 65528 = 1048464 bytes, 112
  // short of its end. A voice's end address is the card address after its sample's last
  // byte, so the last sample must end before the card's last byte.
  struct Case {
    const char* name;
    std::uint32_t lastBytes;  // the seventeenth sample
    bool loads;
  };
  const Case cases[] = {
      {"a seventeenth of the largest does not fit", kStagingBytes, false},
      {"one up to the card's last byte leaves no address for its end", 112, false},
      {"one up to the byte before it fits", 110, true},
  };
  for (const Case& c : cases) {
    test::ModWriter w;
    for (int i = 0; i < 16; ++i) w.samples[i].data.assign(kStagingBytes, static_cast<std::int8_t>(i + 1));
    w.samples[16].data.assign(c.lastBytes, 17);
    Player p(w, "gus-full");
    p.pc.Run([&] {
      ASSERT_EQ(InitSoundDevice(kDeviceGravis, kGusPort), 1);
      EXPECT_EQ(LoadModule("test.mod"), c.loads ? 1 : 0) << c.name;
      EXPECT_EQ(StagingBuffer, nullptr);
      if (c.loads) {
        EXPECT_EQ(Samples[16].CardEnd, kCardMemoryBytes - 3) << c.name;
        return;
      }
      EXPECT_NE(std::string(LoadModuleError()).find("memory"), std::string::npos) << LoadModuleError();
      const std::uint16_t started = StartPlayback(kShowMixRate);
      if (started) StopPlayback();  // leaves the next case a machine at rest
      EXPECT_EQ(started, 0) << c.name;
    });
    const auto& memory = p.card().memory;
    for (int a = 0; a < 16; ++a) EXPECT_EQ(memory[a], 0) << a;
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(memory[16 + i * kStagingBytes], i + 1) << i;
      EXPECT_EQ(memory[16 + (i + 1) * kStagingBytes - 1], i + 1) << i;
    }
  }
}

// ---- What the card plays ---------------------------------------------------------------------

TEST(GusPlayer, ANoteOnAnEmptySamplePlaysOnlyTheSilentBlock) {
  test::ModWriter w;
  w.samples[1].data = test::Square(256);  // something loud on the card behind the silent block
  w.Cell(0, 0, 0, kC2, 1);
  Player p(w, "gus-empty");
  p.pc.Run([&] { Play(kDeviceGravis, kGusPort, 300); });
  EXPECT_TRUE(Channels[0].Active);
  ASSERT_GT(p.gus.time.size(), 10000u);
  EXPECT_EQ(p.gus.Swing(0, ~0ull), 0);
}

TEST(GusPlayer, ASampleWithoutLoopPlaysItsLengthInBytesAndStops) {
  // 1000 bytes at 100 and nothing behind them on the card, at period 428: the card steps
  // 95/512 of a byte a frame, so the positions before the sample's end are the first
  // 1000 x 512 / 95 (5389.5) frames, all of them sounding, the last one blending toward 0.
  test::ModWriter w = OneSample(std::vector<std::int8_t>(1000, 100), false);
  w.Cell(0, 0, 0, kC2, 1);
  Player p(w, "gus-once");
  p.pc.Run([&] { Play(kDeviceGravis, kGusPort, 300); });
  std::size_t sounding = 0, first = p.gus.left.size(), last = 0;
  for (std::size_t i = 0; i < p.gus.left.size(); ++i)
    if (p.gus.left[i] != 0) {
      ++sounding;
      first = std::min(first, i);
      last = i;
    }
  EXPECT_EQ(sounding, last - first + 1);  // one stretch
  // The first frame may come before the tick sets the volume (at 2^-16 it rounds to 0).
  EXPECT_NEAR(double(sounding), 5390.0, 1.0);
}

TEST(GusPlayer, SampleOffsetRestartsASampleThatHadEndedWhereTheSoundBlasterStaysSilent) {
  // Row 0 plays 256 bytes without loop (about 31 ms); row 2 gives 900 and no note.
  test::ModWriter w = OneSample(test::Square(256), false);
  w.Cell(0, 0, 0, kC2, 1);
  w.Cell(0, 2, 0, 0, 0, 0x9, 0x00);
  struct Case {
    std::uint16_t kind, port;
    bool soundInRow2;
  };
  const Case cases[] = {{kDeviceGravis, kGusPort, true}, {kDeviceSoundBlaster, 0x220, false}};
  for (const Case& c : cases) {
    Player p(w, "gus-offset");
    std::uint64_t row1 = 0, row2 = 0;
    p.pc.Run([&] {
      ASSERT_EQ(InitSoundDevice(c.kind, c.port), 1);
      ASSERT_EQ(LoadModule("test.mod"), 1);
      ASSERT_EQ(StartPlayback(kShowMixRate), 1);
      while (SongRow != 1) pc::Delay(1);
      row1 = p.pc.machine.Now();
      while (SongRow != 2) pc::Delay(1);
      row2 = p.pc.machine.Now();
      pc::Delay(100);
      StopPlayback();
    });
    const Player::Track& t = c.kind == kDeviceGravis ? p.gus : p.sb;
    const std::uint64_t ms = pc::kTimerHz / 1000;
    EXPECT_GT(t.Swing(0, row1), 1000) << c.kind;  // row 0 sounds
    // The rows are seen up to a millisecond after their tick.
    EXPECT_EQ(t.Swing(row1 + 10 * ms, row2 - 2 * ms), 0) << c.kind;  // the sample has ended
    EXPECT_EQ(t.Swing(row2, row2 + 20 * ms) > 1000, c.soundInRow2) << c.kind;
  }
}

TEST(GusPlayer, TheSameModuleVisitsTheSameRowsOnBothDevicesEachAtItsTickRate) {
  // Speed 3; a break into row 8 of the next position, a pattern loop, a jump back to the start.
  test::ModWriter w = OneSample(test::Square(64), true);
  w.orders = {0, 1};
  w.Cell(0, 0, 0, kC2, 1, 0xF, 3);
  w.Cell(0, 12, 1, 0, 0, 0xD, 0x08);
  w.Cell(1, 10, 2, 0, 0, 0xE, 0x60);
  w.Cell(1, 12, 2, 0, 0, 0xE, 0x62);
  w.Cell(1, 20, 3, 0, 0, 0xB, 0x00);
  std::vector<std::pair<int, int>> rows[2];
  double ticksPerSecond[2] = {0, 0};
  Player p(w, "gus-rows");
  p.pc.Run([&] {
    const std::uint16_t kinds[2] = {kDeviceSoundBlaster, kDeviceGravis};
    for (int d = 0; d < 2; ++d) {
      ASSERT_EQ(InitSoundDevice(kinds[d], 0x220), 1);
      ASSERT_EQ(LoadModule("test.mod"), 1);
      ASSERT_EQ(StartPlayback(kShowMixRate), 1);
      const std::uint64_t start = p.pc.machine.Now();
      std::uint32_t seen = 0, ticksAtOneSecond = 0;
      std::uint64_t oneSecond = 0;
      while (p.pc.machine.Now() - start < 5 * pc::kTimerHz) {
        pc::Delay(2);
        if (LastRowStart.rows != seen) {
          seen = LastRowStart.rows;
          rows[d].emplace_back(LastRowStart.position, LastRowStart.row);
        }
        if (!oneSecond && p.pc.machine.Now() - start >= pc::kTimerHz) {
          oneSecond = p.pc.machine.Now();
          ticksAtOneSecond = SequencerTicks;
        }
      }
      ticksPerSecond[d] = (SequencerTicks - ticksAtOneSecond) / pc::SecondsFromTicks(p.pc.machine.Now() - oneSecond);
      StopPlayback();
    }
  });
  ASSERT_GT(rows[1].size(), 60u);
  ASSERT_GE(rows[0].size(), rows[1].size());
  for (std::size_t i = 0; i < rows[1].size(); ++i) ASSERT_EQ(rows[0][i], rows[1][i]) << "row start " << i;
  // Pattern 0 breaks after row 12 to row 8 of pattern 1, whose rows 10-12 play three times.
  EXPECT_EQ(rows[1][12], std::make_pair(0, 12));
  EXPECT_EQ(rows[1][13], std::make_pair(1, 8));
  EXPECT_EQ(rows[1][18], std::make_pair(1, 10));
  EXPECT_NEAR(ticksPerSecond[0], 22096.0 / 440, 0.1);  // the mixer's tick: 440 interrupts
  EXPECT_NEAR(ticksPerSecond[1], 50.0, 0.1);           // the card's: the timer at 50 Hz
}

// Frequency of the signal from rising zero crossings (interpolated) between two times.
double MeasureHz(const Player::Track& t, std::uint64_t from, std::uint64_t to) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = 1; i < t.time.size(); ++i) {
    if (t.time[i] < from || t.time[i] >= to) continue;
    const double a = t.left[i - 1] + t.right[i - 1], b = t.left[i] + t.right[i];
    if (a < 0 && b >= 0) {
      const double at = double(t.time[i - 1]) + (double(t.time[i]) - double(t.time[i - 1])) * (-a / (b - a));
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * double(pc::kTimerHz) / (last - first) : 0;
}

TEST(GusPlayer, ASineAtAKnownPeriodSoundsAtItsDevicesPitch) {
  // A 32-byte sine period at period 428. The card steps 190/1024 of a byte per 1/44100 s;
  // the mixer 24686/65536 per interrupt of 1193182/54 Hz.
  test::ModWriter w = OneSample(Sine(32, 100), true);
  w.Cell(0, 0, 0, kC2, 1);
  struct Case {
    std::uint16_t kind, port;
    double hz;
  };
  const Case cases[] = {
      {kDeviceGravis, kGusPort, 44100.0 * 190 / 1024 / 32},
      {kDeviceSoundBlaster, 0x220, 1193182.0 / 54 * 24686 / 65536 / 32},
  };
  for (const Case& c : cases) {
    Player p(w, "gus-sine");
    std::uint64_t start = 0;
    p.pc.Run([&] {
      start = p.pc.machine.Now();
      Play(c.kind, c.port, 1500);
    });
    const Player::Track& t = c.kind == kDeviceGravis ? p.gus : p.sb;
    const double hz = MeasureHz(t, start + pc::kTimerHz / 2, start + 3 * pc::kTimerHz / 2);
    EXPECT_NEAR(hz, c.hz, c.hz * 0.002) << c.kind;
  }
}

TEST(GusPlayer, ChannelsZeroAndThreeSoundLeftOfCentreOneAndTwoRight) {
  for (int ch = 0; ch < 4; ++ch) {
    test::ModWriter w = OneSample(test::Square(64), true);
    w.Cell(0, 0, ch, kC2, 1);
    Player p(w, "gus-stereo");
    p.pc.Run([&] { Play(kDeviceGravis, kGusPort, 300); });
    double left = 0, right = 0;
    for (std::size_t i = 0; i < p.gus.time.size(); ++i) {
      left += double(p.gus.left[i]) * p.gus.left[i];
      right += double(p.gus.right[i]) * p.gus.right[i];
    }
    ASSERT_GT(left + right, 0) << ch;
    // Pan 4 and 12 with equal power: the far side has 4/11 of the near side's power at 4,
    // 3/12 at 12 (12 lies one step further from the centre than 4).
    const bool leftSide = ch == 0 || ch == 3;
    const double nearOverFarDb = 10 * std::log10(leftSide ? left / right : right / left);
    EXPECT_NEAR(nearOverFarDb, leftSide ? 4.4 : 6.0, 0.3) << ch;
  }
}

}  // namespace
