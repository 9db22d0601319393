// scene_trace.h: the scene trace of a whole-show run as the tests read it: the events the
// show reports (scene starts and ends, flashes) with their machine time and the frames
// scanned out before each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/machine.h"

namespace test {

struct TraceEvent {
  std::string event, name;
  std::int32_t position, row;
  std::uint64_t time;
  std::size_t frame = 0;  // frames scanned out before it
};

struct SceneTrace {
  std::vector<TraceEvent> events;

  const TraceEvent* Find(const std::string& event, const std::string& name) const {
    for (const TraceEvent& e : events)
      if (e.event == event && e.name == name) return &e;
    return nullptr;
  }
  std::vector<std::string> SceneOrder() const {
    std::vector<std::string> names;
    for (const TraceEvent& e : events)
      if (e.event == "scene-start") names.push_back(e.name);
    return names;
  }
  // How long a scene ran, in seconds of machine time (-1 if it did not run).
  double Seconds(const std::string& name) const {
    const TraceEvent* start = Find("scene-start", name);
    const TraceEvent* end = Find("scene-end", name);
    return start && end ? pc::SecondsFromTicks(end->time - start->time) : -1;
  }
  // Frames scanned out while the scene ran.
  std::size_t Frames(const std::string& name) const {
    const TraceEvent* start = Find("scene-start", name);
    const TraceEvent* end = Find("scene-end", name);
    return start && end ? end->frame - start->frame : 0;
  }
};

}  // namespace test
