/*
 * Writes trace events as JSON objects, one to a line; Frame compares each palette with the one it
 * kept from the call before and reports a difference through Line, which needs an open file.
 */
#include "tools/capture/trace_writer.h"

#include <cstdio>
#include <cstring>

namespace capture {

void TraceWriter::Frame(const pc::Frame& frame, std::uint64_t count) {
  // The first frame has no predecessor, so its palette is only kept. The count is of entries, not
  // bytes: red and blue changed in one entry make 1.
  if (count > 0 && std::memcmp(frame.palette, lastPalette_, sizeof lastPalette_) != 0) {
    int changed = 0;
    for (int i = 0; i < 256; ++i) changed += std::memcmp(frame.palette + i * 3, lastPalette_ + i * 3, 3) != 0;
    Line("palette", nullptr, frame.time, count + 1, changed, -1);
  }
  std::memcpy(lastPalette_, frame.palette, sizeof lastPalette_);
}

void TraceWriter::Line(const char* event, const char* name, std::uint64_t time, std::uint64_t count, std::int32_t a,
                       std::int32_t b) {
  std::FILE* trace = out_.File();
  std::fprintf(trace, "{\"event\":\"%s\"", event);
  if (name) std::fprintf(trace, ",\"name\":\"%s\"", name);
  std::fprintf(trace, ",\"time\":%.6f,\"ticks\":%llu,\"frame\":%llu", pc::SecondsFromTicks(time),
               static_cast<unsigned long long>(time), static_cast<unsigned long long>(count));
  if (std::strcmp(event, "palette") == 0) std::fprintf(trace, ",\"entries\":%d", a);
  else if (std::strcmp(event, "exit") == 0) std::fprintf(trace, ",\"code\":%d", a);
  else {
    // A negative value means there is none, and its key is left out.
    if (a >= 0) std::fprintf(trace, ",\"position\":%d", a);
    if (b >= 0) std::fprintf(trace, ",\"row\":%d", b);
  }
  std::fputs("}\n", trace);
}

}  // namespace capture
