// reader_fixture.h: runs a reader of the show on one fuzz input, given as the file it reads.
// One virtual-time PC serves every input: before each, its heap is as at power-on and no
// file is open; the input is a file held in memory, so nothing touches the disk. A run-time
// error report (a short file) ends that run as it ends the show; anything else the
// sanitizers see is a fault.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/pc/machine.h"
#include "platform/pc/cards/sound_cards.h"
#include "platform/backends/virtual/virtual_backend.h"

namespace fuzz {

struct Pc {
  pc::VirtualBackend backend{"/nonexistent-mode13-fuzz-folder"};  // every file is in memory
  pc::Machine machine{backend};
  std::unique_ptr<pc::SoundCards> cards;

  Pc() {
    backend.hashFrames = false;
    machine.errorOutput = [](const std::string&) {};
  }
};

// The machine of this process, with the sound cards plugged in when `withCards`.
inline Pc& Machine(bool withCards) {
  static Pc pc;
  if (withCards && !pc.cards) pc.cards = std::make_unique<pc::SoundCards>(pc.machine);
  return pc;
}

inline void RunOnFile(const char* fileName, const std::uint8_t* data, std::size_t size,
                      const std::function<void()>& reader, bool withCards = false) {
  Pc& pc = Machine(withCards);
  pc::Machine& m = pc.machine;
  m.heap.Reset(m.config().heapBytes);
  m.heapOwners.clear();
  for (auto& file : m.openFiles)  // a reader that ended in a read error left its file open
    if (file && file->handle) std::fclose(file->handle);
  m.openFiles.clear();
  m.files.PutInMemory(fileName, data, size);
  m.Run(reader);
}

}  // namespace fuzz
