// The five device operations (device_ops.h): each a switch on DeviceKind. The Gravis
// Ultrasound's cases are its driver's voice programming (music/gus_driver.h), the mixed
// devices' the mixer's (music/sb_mixer.h).
#include "music/device_ops.h"

#include "music/gus_driver.h"
#include "music/player.h"
#include "music/sb_mixer.h"

void SelectChannelVoice(int ch) {
  switch (DeviceKind) {
    case kDeviceGravis: GusSelectVoice(static_cast<std::uint8_t>(ch)); break;
    default: (void)ch; break;
  }
}

void StartSample(int ch) {
  switch (DeviceKind) {
    case kDeviceSoundBlaster:
    case kDevicePortDac: MixStartSample(ch); break;
    case kDeviceGravis: GusStartSample(ch); break;
    default: break;
  }
}

void ApplyPeriod(int ch, std::int16_t period) {
  switch (DeviceKind) {
    case kDeviceSoundBlaster:
    case kDevicePortDac: MixApplyPeriod(ch, period); break;
    case kDeviceGravis: GusApplyPeriod(ch, period); break;
    default: break;
  }
}

void SetSampleOffset(int ch, std::uint16_t offset) {
  switch (DeviceKind) {
    case kDeviceSoundBlaster:
    case kDevicePortDac: MixSetSampleOffset(ch, offset); break;
    case kDeviceGravis: GusSetSampleOffset(ch, offset); break;
    default: break;
  }
}

void SetTempo(std::uint16_t tempo) {
  switch (DeviceKind) {
    case kDeviceSoundBlaster:
    case kDevicePortDac: MixSetTempo(tempo); break;
    case kDeviceGravis: GusSetTempo(tempo); break;
    default: break;
  }
}

void ApplyVolume(int ch) {
  switch (DeviceKind) {
    case kDeviceSoundBlaster:
    case kDevicePortDac: break;  // the mixer reads MixVolume on every interrupt
    case kDeviceGravis: GusApplyVolume(ch); break;
    default: (void)ch; break;
  }
}
