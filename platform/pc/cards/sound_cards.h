// sound_cards.h: the sound hardware of our PC. By default a Sound Blaster and a Gravis
// Ultrasound both answer at every base port the show's dialog offers (210h..280h; their
// ports do not overlap), so that any answer finds the card it names, and the port DAC sits
// at 378h; tests choose the ports (or none) to see the failure paths.
// Keep the SoundCards alive as long as the Machine runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/pc/cards/gus.h"
#include "platform/pc/cards/port_dac.h"
#include "platform/pc/cards/sound_blaster.h"

namespace pc {

class Machine;

struct SoundCardPorts {
  std::vector<std::uint16_t> soundBlaster = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x270, 0x280};
  bool portDac = true;
  std::uint16_t portDacPort = 0x378;
  // One Gravis Ultrasound answers at each of these bases (none: no card).
  std::vector<std::uint16_t> gravis = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x270, 0x280};
};

class SoundCards {
 public:
  explicit SoundCards(Machine& machine, const SoundCardPorts& ports = {});
  ~SoundCards();  // takes the cards out of the machine again (their last sound is sent)
  SoundCards(const SoundCards&) = delete;
  SoundCards& operator=(const SoundCards&) = delete;
  SoundBlaster* BlasterAt(std::uint16_t base);
  PortDac* Dac() { return dac_.get(); }
  Gus* Gravis() { return gravis_.get(); }

 private:
  std::vector<std::unique_ptr<SoundBlaster>> blasters_;
  Machine& machine_;
  std::unique_ptr<PortDac> dac_;
  std::unique_ptr<Gus> gravis_;
};

// `program` on a machine with the cards installed for the time it runs: what a program entry
// hands to Machine::Run (or the window) so that the show's PC has its sound hardware.
std::function<void()> WithSoundCards(std::function<void()> program, SoundCardPorts ports = {});
// The same, with the cards handed to the program (a host program that shows what a card holds).
std::function<void()> WithSoundCards(std::function<void(SoundCards&)> program, SoundCardPorts ports = {});

}  // namespace pc
