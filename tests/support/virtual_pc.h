// virtual_pc.h: a virtual-time PC for tests: the deterministic back end and a machine on it,
// with the run time's error reports collected instead of printed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/backends/virtual/virtual_backend.h"

namespace test {

struct VirtualPc {
  explicit VirtualPc(const std::string& dataFolder = ".", const pc::MachineConfig& config = {})
      : backend(dataFolder), machine(backend, config) {
    machine.errorOutput = [this](const std::string& message) { errors.push_back(message); };
  }

  // Runs `program` on the machine (as the CPU thread would) and returns its exit code.
  int Run(const std::function<void()>& program) { return machine.Run(program); }

  // Types the characters of `keys` one after the other, `gapMs` apart, from machine time `at`.
  void Type(const std::string& keys, std::uint64_t atMs = 1, std::uint64_t gapMs = 50) {
    for (char c : keys) {
      backend.ScheduleChar(pc::TicksFromMs(atMs), c);
      atMs += gapMs;
    }
  }

  pc::VirtualBackend backend;
  pc::Machine machine;
  std::vector<std::string> errors;
};

// The text on row `row` of the mode 3 screen, without trailing blanks.
inline std::string TextRow(const pc::Machine& machine, int row) {
  std::string line;
  for (int column = 0; column < 80; ++column)
    line += static_cast<char>(machine.vga.state.text[row * 80 + column] & 0xFF);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace test
