// trace_writer.h: --trace, JSON lines of the recorded run as it goes: each scene's start and
// end with its song position and row, each white flash, each change of the palette between
// two frames (how many entries changed), and the exit code. Written whole or not at all.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/output_file.h"
#include "platform/pc/frame.h"

namespace capture {

class TraceWriter {
 public:
  bool Open(const std::string& path) { return out_.Open(path, false); }
  bool IsOpen() const { return out_.IsOpen(); }
  const std::string& Error() const { return out_.Error(); }
  // Frame number `count` (frames recorded before it) is recorded: a "palette" line when its
  // palette differs from the last frame's.
  void Frame(const pc::Frame& frame, std::uint64_t count);
  // One event of the show (pc::Trace's), at machine time `time`, in frame `count`.
  void Line(const char* event, const char* name, std::uint64_t time, std::uint64_t count, std::int32_t a,
            std::int32_t b);
  // The file, for the run's commit (CommitTogether).
  pc::OutputFile& Output() { return out_; }
  void Abandon() { out_.Abandon(); }

 private:
  pc::OutputFile out_;
  std::uint8_t lastPalette_[768] = {};
};

}  // namespace capture
