/*
 * Draws the capture's bar on standard error and words the figures of its closing summary; only the
 * bar keeps state, the count it last drew.
 */
#include "tools/capture/progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace capture {

// Quotients are compared, not remainders, so a count jumping from 68 to 73 still redraws. Until
// done the share stops at 0.99, which fills 29 of the 30 cells.
void ProgressLine::Show(std::uint64_t count, double now, double expected, bool done) {
  if (quiet_) return;
  const bool tty = isatty(2);
  const std::uint64_t step = tty ? 70 : 1400;
  if (!done && (count / step == shown_ / step)) return;
  shown_ = count;
  const double part = done ? 1.0 : std::min(now / expected, 0.99);
  const int filled = int(part * 30);
  std::fprintf(stderr, "%s[%.*s%.*s] %5.1f s of about %.0f s%s", tty ? "\r" : "", filled,
               "##############################", 30 - filled, "..............................", now,
               done ? now : expected, tty && !done ? "" : "\n");
  std::fflush(stderr);
}

// No unit is smaller than kB: 500 bytes gives "0.5 kB".
std::string Human(std::uintmax_t bytes) {
  // Decimal units, as the README and a file manager give sizes (1 MB = 1000000 bytes).
  char text[32];
  if (bytes >= 1000000000) std::snprintf(text, sizeof text, "%.2f GB", double(bytes) / 1e9);
  else if (bytes >= 1000000) std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
  else std::snprintf(text, sizeof text, "%.1f kB", double(bytes) / 1e3);
  return text;
}

std::string Made(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // A size that cannot be read leaves the bare path.
  return error ? path : path + " (" + Human(size) + ")";
}

// From 100 up, %.2g would switch to an exponent (650 as 6.5e+02), hence the whole-number format.
std::string Speed(double times) {
  char text[32];
  if (times >= 10) std::snprintf(text, sizeof text, "%.0fx", times);
  else std::snprintf(text, sizeof text, "%.2gx", times);
  return text;
}

}  // namespace capture
