// peer_timeline.h: the row timeline of a module (order, row, sequencer ticks before the row)
// as our sequencer plays it and as two other players (libxmp, libopenmpt) play it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct TimelineRow {
  int order, row;
  long ticks;  // ticks before the row's first tick; -1 when the player cannot say
  bool operator==(const TimelineRow& o) const { return order == o.order && row == o.row && ticks == o.ticks; }
};
using Timeline = std::vector<TimelineRow>;

// Consecutive starts of the same (order, row) count as one row (a pattern delay's repeats).
Timeline OurTimeline(const std::string& path, std::size_t rows, std::string* error = nullptr);
Timeline XmpTimeline(const std::string& path, std::size_t maxRows = 20000);
// Ticks only while the tempo stays 125 (libopenmpt's tick is a whole number of frames).
Timeline OpenmptTimeline(const std::string& path, std::size_t maxRows = 20000);

std::string Describe(const TimelineRow& r);

}  // namespace test
