// song_state.cpp is the library's first source (top-level CMakeLists.txt).
#include "music/song_state.h"

#include "platform/pc.h"

volatile std::uint16_t SongPosition = 0xFFFF;
volatile std::uint16_t SongRow = 63;
volatile std::uint16_t MasterVolume = 64;

namespace {

// A few seconds of row changes at the fastest tempo is far more than any host queues; when
// the ring is full the oldest entry is published early rather than lost.
constexpr unsigned kHistory = 256;

struct Stamped {
  std::uint64_t time;
  std::uint16_t position, row;
};

Stamped g_ring[kHistory];
unsigned g_first = 0, g_count = 0;
std::uint16_t g_lastPosition = 0xFFFF, g_lastRow = 63;

void Publish(const Stamped& entry) {
  SongPosition = entry.position;
  SongRow = entry.row;
}

}  // namespace

void RecordSongPosition(std::uint16_t position, std::uint16_t row) {
  if (position == g_lastPosition && row == g_lastRow) return;
  g_lastPosition = position;
  g_lastRow = row;
  if (g_count == kHistory) {
    Publish(g_ring[g_first]);
    g_first = (g_first + 1) % kHistory;
    --g_count;
  }
  g_ring[(g_first + g_count) % kHistory] = {pc::MachineTime(), position, row};
  ++g_count;
}

void PublishHeardSongPosition() {
  if (g_count == 0) return;
  const std::uint64_t heard = pc::HeardTime();
  while (g_count > 0 && g_ring[g_first].time <= heard) {
    Publish(g_ring[g_first]);
    g_first = (g_first + 1) % kHistory;
    --g_count;
  }
}

void ResetSongPositionHistory(std::uint16_t position, std::uint16_t row) {
  g_first = g_count = 0;
  g_lastPosition = position;
  g_lastRow = row;
  SongPosition = position;
  SongRow = row;
}

void FlushSongPositionHistory() {
  while (g_count > 0) {
    Publish(g_ring[g_first]);
    g_first = (g_first + 1) % kHistory;
    --g_count;
  }
}
