// reader_fixture.h: runs a data-file reader of the show on one fuzz input, given as the file
// it reads, on a fresh virtual-time PC. A run-time error report (a short file) ends that run
// as it ends the show; anything else the sanitizers see is a fault.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/machine.h"
#include "platform/virtual_backend.h"

namespace fuzz {

inline const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/mode13-fuzz-XXXXXX";
    const char* made = ::mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

inline void RunOnFile(const char* fileName, const std::uint8_t* data, std::size_t size,
                      const std::function<void()>& reader) {
  const std::string path = Folder() + "/" + fileName;
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  pc::VirtualBackend backend(Folder());
  pc::Machine machine(backend);
  machine.errorOutput = [](const std::string&) {};
  machine.Run(reader);
}

}  // namespace fuzz
