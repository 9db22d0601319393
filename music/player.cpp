// Player control: the sound device, starting and stopping playback, the timer and the clock.
//
// StartPlayback refuses (0) unless the last InitSoundDevice and the last LoadModule both
// succeeded: with no DSP the handler's waits would be for nothing, and a partly loaded song
// would be played from incomplete data. It also refuses while playing (it would save its
// own handler as the one to put back).
#include "music/player.h"

#include "music/gus_driver.h"
#include "music/module.h"
#include "music/sb_mixer.h"
#include "music/sequencer.h"
#include "platform/pc.h"

std::uint16_t DeviceKind = kDeviceSoundBlaster;
std::uint16_t PortBase = 0x220;
std::uint16_t MixRate = kShowMixRate;

namespace {
bool g_deviceReady = false;
bool g_playing = false;
pc::InterruptHandler g_savedTimerVector = nullptr;
}  // namespace

bool Playing() { return g_playing; }

std::uint16_t InitSoundDevice(std::uint16_t kind, std::uint16_t port) {
  MasterVolume = 64;
  if (kind > kDeviceGravis) return 0;
  // A new device takes a new load: the samples live where the device plays them from.
  ModuleReady = false;
  g_deviceReady = false;
  DeviceKind = kind;
  switch (kind) {
    case kDeviceSoundBlaster:
      if (ResetDsp(port) != 1) return 0;
      PortBase = port;
      DspPort = static_cast<std::uint16_t>(port + 0x0C);
      break;
    case kDevicePortDac: PortBase = port; break;
    default:  // the Gravis Ultrasound; GusInit keeps the port as PortBase
      if (GusInit(port) != 1) return 0;
      break;
  }
  g_deviceReady = true;
  return 1;
}

std::uint16_t StartPlayback(std::uint16_t rate) {
  if (g_playing || !g_deviceReady || !ModuleReady) return 0;
  if (DeviceKind == kDeviceSoundBlaster && rate > 44000) return 0;
  if (DeviceKind != kDeviceGravis && rate < 50) return 0;  // the card ticks at its own rate
  MixRate = rate;
  if (DeviceKind != kDeviceGravis) {
    TempoBase = SamplesPerTick = static_cast<std::uint16_t>(rate / 50);
    BuildStepTable();
  }
  if (DeviceKind == kDeviceSoundBlaster) DspWrite(0xD1);
  if (DeviceKind != kDeviceGravis) FindMixPorts();

  ResetSongState();
  TickCountdown = 1;
  ResetMixChannels();
  ResetSongPositionHistory(SequencerPosition, SequencerRow);

  g_savedTimerVector = pc::GetTimerVector();
  if (DeviceKind == kDeviceGravis) {
    GusStartPlayback();  // 14 voices, output on, the timer at 50 Hz
    pc::SetTimerVector(GusTickHandler);
  } else {
    SetTimerRate(MixRate);
    pc::SetTimerVector(DeviceKind == kDeviceSoundBlaster ? SbMixHandler : DacMixHandler);
  }
  g_playing = true;
  return 1;
}

void StopPlayback() {
  if (!g_playing) return;
  ResetTimerRate();
  pc::SetTimerVector(g_savedTimerVector);
  g_playing = false;
  if (DeviceKind == kDeviceSoundBlaster) ResetDsp(PortBase);
  if (DeviceKind == kDeviceGravis) {
    GusReset();        // stops every voice
    ResetTimerRate();  // GusReset's delays left the timer at 25.8 Hz
  }
  FlushSongPositionHistory();
  RestoreClockFromRtc();
}

void SetTimerRate(std::uint16_t hz) {
  const std::uint32_t count = hz ? 1193182u / hz : 0;
  const std::uint16_t written = count > 0xFFFF ? 0 : static_cast<std::uint16_t>(count);
  pc::PortOut8(0x40, static_cast<std::uint8_t>(written & 0xFF));
  pc::PortOut8(0x40, static_cast<std::uint8_t>(written >> 8));
  pc::PortOut8(0x43, 0x00);
}

void ResetTimerRate() {
  pc::PortOut8(0x40, 0);
  pc::PortOut8(0x40, 0);
  pc::PortOut8(0x43, 0x00);
}

void RestoreClockFromRtc() {
  auto value = [](std::uint8_t bcd) { return static_cast<std::uint8_t>(10 * (bcd >> 4) + (bcd & 15)); };
  const pc::RtcTime time = pc::BiosReadRtcTime();
  const pc::RtcDate date = pc::BiosReadRtcDate();
  pc::DosSetDate(static_cast<std::uint16_t>(100 * value(date.centuryBcd) + value(date.yearBcd)), value(date.monthBcd),
                 value(date.dayBcd));
  pc::DosSetTime(value(time.hoursBcd), value(time.minutesBcd), value(time.secondsBcd), 0);
}
