// progress_line.h: the capture's progress on standard error, and the figures of its summary.
// On a terminal the bar is redrawn in place about once a second of the show; otherwise a
// line is written every twenty seconds of it, so that a log stays short.
#pragma once

#include <cstdint>
#include <string>

namespace capture {

class ProgressLine {
 public:
  explicit ProgressLine(bool quiet) : quiet_(quiet) {}
  // `count` frames recorded, reaching `nowSeconds` of machine time of about `expectedSeconds`;
  // `done` draws the full bar and ends the line.
  void Show(std::uint64_t count, double nowSeconds, double expectedSeconds, bool done);

 private:
  bool quiet_;
  std::uint64_t shown_ = 0;
};

// "1.3 MB", "2.05 GB", in decimal units (1 MB is 1000000 bytes).
std::string Human(std::uintmax_t bytes);
// The path and its size: "show.wav (8.0 MB)".
std::string Made(const std::string& path);
// Two significant figures: "1.3x", "0.72x", "650x".
std::string Speed(double times);

}  // namespace capture
