/*
 * Answers the DSP's ports: the reset handshake, command bytes and 8-bit output levels. The bus
 * handlers pass port accesses to the methods, which share `state`, while levels go on to the
 * output stream. No event fires for an answer: it is stored with the time it becomes readable, and
 * reads compare that with their own time.
 */
#include "platform/pc/cards/sound_blaster.h"

#include "platform/pc/machine.h"

namespace pc {

namespace {

constexpr std::uint64_t kResetAnswerTicks = 24;  // about 20 us after the reset is released

SoundBlaster& Dsp(void* device) { return *static_cast<SoundBlaster*>(device); }

void OutReset(void* d, std::uint16_t, std::uint8_t v, std::uint64_t now) { Dsp(d).WriteReset(now, v); }
std::uint8_t InReadData(void* d, std::uint16_t, std::uint64_t now) { return Dsp(d).ReadData(now); }
void OutCommand(void* d, std::uint16_t, std::uint8_t v, std::uint64_t now) { Dsp(d).WriteCommand(now, v); }
std::uint8_t InWriteStatus(void* d, std::uint16_t, std::uint64_t) { return Dsp(d).ReadWriteStatus(); }
std::uint8_t InReadStatus(void* d, std::uint16_t, std::uint64_t now) { return Dsp(d).ReadReadStatus(now); }
std::uint64_t ReadStatusNextChange(void* d, std::uint16_t, std::uint64_t now) {
  return Dsp(d).NextReadStatusChange(now);
}

}  // namespace

SoundBlaster::SoundBlaster(std::uint16_t base) : base_(base), dac_("sb") {}

void SoundBlaster::Attach(Machine& machine) {
  auto at = [this](int offset) { return static_cast<std::uint16_t>(base_ + offset); };
  // The DSP has no timed work of its own; its output stream tells the machine of its events.
  machine.bus.Map(at(0x06), 1, this, {.out = OutReset});
  machine.bus.Map(at(0x0A), 1, this, {.in = InReadData});
  machine.bus.Map(at(0x0C), 1, this, {.in = InWriteStatus, .out = OutCommand, .fixedIn = SoundBlaster::kWriteStatus});
  machine.bus.Map(at(0x0E), 1, this, {.in = InReadStatus, .nextChange = ReadStatusNextChange});
  dac_.Attach(machine);
  Reset(machine.Now());
}

void SoundBlaster::Detach(Machine& machine) {
  dac_.SetRunning(machine.Now(), false);
  machine.bus.UnmapDevice(this);
  dac_.Detach();
}

// Replacing the whole state drops waiting bytes, a half-taken command and a held reset.
// resetWritten1_ lies outside it, so WriteReset clears that itself.
void SoundBlaster::Reset(std::uint64_t now) {
  state = SoundBlasterState{};
  dac_.SetRunning(now, false);
  // Back to the centre, so that the last level played does not outlive the reset.
  dac_.Write(now, 0x80);
}

void SoundBlaster::WriteReset(std::uint64_t now, std::uint8_t value) {
  if (value & 1) {
    state.resetHeld = true;
    resetWritten1_ = true;
    return;
  }
  if (!resetWritten1_) return;  // only a 1 followed by a 0 resets the DSP
  resetWritten1_ = false;
  Reset(now);
  state.readBuffer[0] = 0xAA;
  state.readCount = 1;
  state.readyAt = now + kResetAnswerTicks;
}

std::uint8_t SoundBlaster::ReadData(std::uint64_t now) {
  if (state.readCount > 0 && now >= state.readyAt) {
    // The second byte moves up as the first is taken. After E1h, reads give 2, then 1, then 1
    // again, since lastRead keeps the final byte. A read before readyAt takes nothing.
    state.lastRead = state.readBuffer[0];
    state.readBuffer[0] = state.readBuffer[1];
    --state.readCount;
  }
  return state.lastRead;
}

std::uint8_t SoundBlaster::ReadReadStatus(std::uint64_t now) const {
  return (state.readCount > 0 && now >= state.readyAt) ? 0xFF : 0x7F;
}

std::uint64_t SoundBlaster::NextReadStatusChange(std::uint64_t now) const {
  // Time alone changes the status once, at readyAt; after that only a read, a command or a reset
  // can, hence kNever.
  return (state.readCount > 0 && now < state.readyAt) ? state.readyAt : kNever;
}

void SoundBlaster::WriteCommand(std::uint64_t now, std::uint8_t value) {
  if (state.resetHeld) return;
  // Parameters are taken before any decoding, whatever their value: D1h after 10h is a level, not
  // speaker on.
  if (state.parametersLeft > 0) {
    --state.parametersLeft;
    if (state.command == 0x10) dac_.Write(now, value);
    return;
  }
  state.command = value;
  if (value == 0x10) {  // direct output, once a sample: the byte that follows is the level
    state.parametersLeft = 1;
    return;
  }
  switch (value) {
    case 0x40: state.parametersLeft = 1; break;
    case 0x14:
    case 0x24:
    case 0x48: state.parametersLeft = 2; break;
    case 0xD1:
      state.speakerOn = true;
      dac_.SetRunning(now, true);
      break;
    case 0xD3:
      state.speakerOn = false;
      dac_.SetRunning(now, false);
      break;
    case 0xE1:
      // The version replaces whatever was still waiting, and is readable at once.
      state.readBuffer[0] = 2;
      state.readBuffer[1] = 1;
      state.readCount = 2;
      state.readyAt = now;
      break;
    default: break;
  }
}

}  // namespace pc
