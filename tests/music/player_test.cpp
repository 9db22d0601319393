// Player control on the emulated PC: the device, the timer, the handlers, the first tick,
// the refusals, the clock after playback, and the song position as it is heard.
#include <gtest/gtest.h>

#include "platform/pc/cards/sound_cards.h"
#include "tests/music/music_fixture.h"

namespace {

using test::ModWriter;
using test::VirtualPc;

// The loop length counts words, so 512 covers all 1024 bytes and the note never ends. Pattern 0 is
// played twice, giving the song 128 rows.
ModWriter Song() {
  ModWriter w;
  w.samples[0].data = test::Square(1024);
  w.samples[0].loopStart = 0;
  w.samples[0].loopLength = 512;
  w.orders = {0, 0};
  w.Cell(0, 0, 0, test::kC2, 1);
  return w;
}

// Gives the machine Sound Blasters at the listed base ports alone; the other card settings keep
// their defaults.
pc::SoundCardPorts OnlyAt(std::vector<std::uint16_t> ports) {
  pc::SoundCardPorts p;
  p.soundBlaster = std::move(ports);
  return p;
}

TEST(Player, InitSoundDevice) {
  VirtualPc pc;
  pc::SoundCards cards(pc.machine, OnlyAt({0x220}));
  int resetPulses = 0;
  pc.machine.bus.SetRecorder([&](const pc::PortAccess& a) {
    // The DSP reset port is base + 6, so 0x236 belongs to the absent card at 0x230. Writing 1
    // starts a reset pulse; resets of the card at 0x220 are not counted.
    if (a.write && a.port == 0x236 && a.value == 1) ++resetPulses;
  });
  pc.Run([&] {
    // An odd value beforehand shows that a successful init puts the volume back to 64.
    MasterVolume = 10;
    EXPECT_EQ(InitSoundDevice(kDeviceSoundBlaster, 0x220), 1);
    // The DSP's write port is base + 0xC: 0x220 + 0xC = 0x22C.
    EXPECT_EQ(DspPort, 0x22C);
    EXPECT_EQ(PortBase, 0x220);
    EXPECT_EQ(MasterVolume, 64);
    EXPECT_EQ(InitSoundDevice(kDeviceSoundBlaster, 0x230), 0);  // no card there
    // Init retries the reset 100 times before it reports that no card answers.
    EXPECT_EQ(resetPulses, 100);
    EXPECT_EQ(InitSoundDevice(kDevicePortDac, 0x378), 1);
    EXPECT_EQ(InitSoundDevice(3, 0x220), 0);
    // The refused kind 3 leaves the device chosen by the last successful call in place.
    EXPECT_EQ(DeviceKind, kDevicePortDac);
  });
}

TEST(Player, StartPlaybackProgramsTheTimerAndTheFirstInterruptPlaysRowZero) {
  VirtualPc pc(Song().WriteTo("player-start"));
  pc::SoundCards cards(pc.machine, OnlyAt({0x220}));
  pc.Run([&] {
    ASSERT_EQ(InitSoundDevice(kDeviceSoundBlaster, 0x220), 1);
    ASSERT_EQ(LoadModule("test.mod"), 1);
    // A refused rate must leave the BIOS timer handler installed.
    EXPECT_EQ(StartPlayback(44100), 0);
    EXPECT_EQ(pc::GetTimerVector(), &pc::BiosTimerHandler);
    EXPECT_EQ(StartPlayback(22000), 1);
    EXPECT_EQ(StartPlayback(22000), 0);  // already playing
    // At the default tempo of 125 there are 50 ticks a second: 22000 / 50 = 440.
    EXPECT_EQ(SamplesPerTick, 440);
    EXPECT_EQ(pc::GetTimerVector(), &SbMixHandler);
    // The position before the song: one row on from row 63 of 0xFFFF wraps to position 0, row 0,
    // which the first tick plays.
    EXPECT_EQ(SongPosition, 0xFFFF);
    EXPECT_EQ(SongRow, 63);
    // The new count is taken at the end of the BIOS's running half-period.
    pc.machine.WaitUntil(pc.machine.Now() + 65536);
    // 1193182 / 22000 = 54.2, cut to a whole count of 54.
    EXPECT_EQ(pc.machine.pit.Period(), 54u);
    EXPECT_EQ(SongPosition, 0);
    EXPECT_EQ(SongRow, 0);
    EXPECT_TRUE(cards.BlasterAt(0x220)->state.speakerOn);
    // One row is 6 ticks of 440 interrupts of 54 timer clocks.
    const std::uint64_t rowTicks = 6 * 440 * 54;
    pc.machine.WaitUntil(pc.machine.Now() + rowTicks);
    EXPECT_EQ(SongRow, 1);

    StopPlayback();
    EXPECT_EQ(pc::GetTimerVector(), &pc::BiosTimerHandler);
    EXPECT_FALSE(cards.BlasterAt(0x220)->state.speakerOn);
    pc.machine.WaitUntil(pc.machine.Now() + 2 * 65536);
    EXPECT_EQ(pc.machine.pit.Period(), 65536u);
  });
}

TEST(Player, RefusesToStartWithoutADeviceOrAModule) {
  ModWriter broken = Song();
  // The second order names pattern 120, which makes LoadModule refuse the file. The refusals below
  // then come one at a time: first no device, then a device but no module.
  broken.orders = {0, 120};
  VirtualPc pc(broken.WriteTo("player-refuse"));
  pc::SoundCards cards(pc.machine, OnlyAt({0x220}));
  pc.Run([&] {
    EXPECT_EQ(InitSoundDevice(kDeviceSoundBlaster, 0x240), 0);
    EXPECT_EQ(StartPlayback(22000), 0);
    EXPECT_EQ(InitSoundDevice(kDeviceSoundBlaster, 0x220), 1);
    EXPECT_EQ(LoadModule("test.mod"), 0);
    EXPECT_EQ(StartPlayback(22000), 0);
    EXPECT_EQ(pc::GetTimerVector(), &pc::BiosTimerHandler);
    StopPlayback();  // nothing plays: nothing happens
    EXPECT_EQ(pc::GetTimerVector(), &pc::BiosTimerHandler);
  });
}

TEST(Player, StopPlaybackSetsTheDosClockFromTheRealTimeClock) {
  VirtualPc pc(Song().WriteTo("player-clock"));
  pc.Run([&] {
    ASSERT_EQ(InitSoundDevice(kDevicePortDac, 0x378), 1);
    ASSERT_EQ(LoadModule("test.mod"), 1);
    ASSERT_EQ(StartPlayback(22000), 1);
    const std::uint32_t biosTicks = pc::BiosTickCount();
    // Five and a third seconds would be about 97 BIOS ticks at 18.2 a second.
    pc.machine.WaitUntil(pc.machine.Now() + 5 * pc::kTimerHz + pc::kTimerHz / 3);
    EXPECT_EQ(pc::BiosTickCount(), biosTicks);  // the BIOS clock stood still
    StopPlayback();
    const pc::CivilTime rtc = pc.machine.clock.RtcAt(pc.machine.Now());
    // The RTC counts whole seconds, so the hundredths are 0.
    EXPECT_EQ(pc::BiosTickCount(), pc::TicksOfTimeOfDay(rtc.hours, rtc.minutes, rtc.seconds, 0));
    EXPECT_EQ(pc::DosGetDateTime().year, rtc.year);
    EXPECT_GE(rtc.seconds, 5);
  });
}

TEST(Player, PortDacGetsOneByteAnInterrupt) {
  VirtualPc pc(Song().WriteTo("player-dac"));
  pc::SoundCards cards(pc.machine);
  std::vector<std::uint64_t> writes;
  pc.machine.bus.SetRecorder([&](const pc::PortAccess& a) {
    if (a.write && a.port == 0x378) writes.push_back(a.time);
  });
  pc.Run([&] {
    ASSERT_EQ(InitSoundDevice(kDevicePortDac, 0x378), 1);
    ASSERT_EQ(LoadModule("test.mod"), 1);
    ASSERT_EQ(StartPlayback(22000), 1);
    pc.machine.WaitUntil(pc.machine.Now() + pc::kTimerHz / 10);
    StopPlayback();
  });
  ASSERT_GT(writes.size(), 1000u);
  // Only the last 1000 writes are measured, leaving out the start, where the timer changes over
  // from the BIOS count. The size check above also keeps the unsigned subtraction from wrapping.
  for (std::size_t i = writes.size() - 1000; i + 1 < writes.size(); ++i) EXPECT_EQ(writes[i + 1] - writes[i], 54u);
}

// A virtual-time back end whose loudspeaker is `delay` behind the machine.
class DelayedBackend final : public pc::Backend {
 public:
  explicit DelayedBackend(std::string folder, std::uint64_t delay) : inner_(std::move(folder)), delay_(delay) {}
  std::uint64_t AccessTime(std::uint64_t now, bool inHandler) override { return inner_.AccessTime(now, inHandler); }
  void WaitUntil(pc::Machine& m, std::uint64_t until) override { inner_.WaitUntil(m, until); }
  void WaitForKey(pc::Machine& m) override { inner_.WaitForKey(m); }
  void FrameOut(const pc::Frame& f) override { inner_.FrameOut(f); }
  void SoundOut(const pc::SoundBlock& b) override { inner_.SoundOut(b); }
  // Held at 0 while less than the delay has passed, since the unsigned difference would wrap. With
  // a delay of 47727, time 30000 gives 0 and time 100000 gives 52273.
  std::uint64_t HeardTime(std::uint64_t now) const override { return now > delay_ ? now - delay_ : 0; }
  std::string DataFolder() const override { return inner_.DataFolder(); }
  void Attach(pc::Machine& m) override { inner_.Attach(m); }

 private:
  // Does all the work except HeardTime, so machine time runs as it does without the delay.
  pc::VirtualBackend inner_;
  std::uint64_t delay_;
};

TEST(Player, TheSongPositionReadIsTheOneBeingHeard) {
  // 40 ms is about 47727 clocks, well under the 142560 of a row, so row 1 is heard before the
  // sequencer reaches row 2.
  const std::uint64_t delay = pc::TicksFromMs(40);
  DelayedBackend backend(Song().WriteTo("player-heard"), delay);
  pc::Machine machine(backend);
  machine.Run([&] {
    ASSERT_EQ(InitSoundDevice(kDevicePortDac, 0x378), 1);
    ASSERT_EQ(LoadModule("test.mod"), 1);
    ASSERT_EQ(StartPlayback(22000), 1);
    // Wait for the sequencer to start row 1, then see when the word follows.
    while (SequencerRow != 1) machine.WaitUntil(machine.Now() + 54);
    const std::uint64_t mixed = machine.Now();
    EXPECT_EQ(SongRow, 0);
    while (SongRow != 1) machine.WaitUntil(machine.Now() + 54);
    const std::uint64_t heard = machine.Now() - mixed;
    // Both waits poll once per interrupt period, so the measured delay may be off by 54 clocks
    // either way.
    EXPECT_GE(heard, delay - 54);
    EXPECT_LE(heard, delay + 54);
    StopPlayback();
    // Stopping brings the song position level with the sequencer at once, without waiting out the
    // delay.
    EXPECT_EQ(SongRow, SequencerRow);
  });
}

}  // namespace
