/*
 * Builds the chosen sound cards, attaches them to a machine and detaches them on destruction. Each
 * Sound Blaster base gets its own card, while a single Gravis object is attached at all of its
 * bases. The wrappers tie this lifetime to one program run.
 */
#include "platform/pc/cards/sound_cards.h"

#include "platform/pc/machine.h"

namespace pc {

SoundCards::SoundCards(Machine& machine, const SoundCardPorts& ports) : machine_(machine) {
  for (std::uint16_t base : ports.soundBlaster) {
    blasters_.push_back(std::make_unique<SoundBlaster>(base));
    blasters_.back()->Attach(machine);
  }
  if (ports.portDac) {
    dac_ = std::make_unique<PortDac>(ports.portDacPort);
    dac_->Attach(machine);
  }
  if (!ports.gravis.empty()) {
    gravis_ = std::make_unique<Gus>();
    for (std::uint16_t base : ports.gravis) gravis_->Attach(machine, base);
  }
}

SoundCards::~SoundCards() {
  for (auto& card : blasters_) card->Detach(machine_);
  if (dac_) dac_->Detach(machine_);
  if (gravis_) gravis_->Detach();
}

std::function<void()> WithSoundCards(std::function<void(SoundCards&)> program, SoundCardPorts ports) {
  return [program = std::move(program), ports = std::move(ports)] {
    // A local object, so the cards are detached even when the program ends by throwing
    // ProgramEnded. CurrentMachine() needs the wrapper to be called inside Machine::Run.
    SoundCards cards(CurrentMachine(), ports);
    program(cards);
  };
}

std::function<void()> WithSoundCards(std::function<void()> program, SoundCardPorts ports) {
  return WithSoundCards([program = std::move(program)](SoundCards&) { program(); }, std::move(ports));
}

SoundBlaster* SoundCards::BlasterAt(std::uint16_t base) {
  for (auto& card : blasters_)
    if (card->base() == base) return card.get();
  return nullptr;
}

}  // namespace pc
