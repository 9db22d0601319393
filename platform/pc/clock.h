// clock.h: the emulated PC's real-time clock (CMOS) and DOS date. The RTC runs from the
// moment of power-on with machine time; the DOS time of day is the BIOS tick count, which
// only advances while the BIOS's own timer handler runs. Nothing here touches the host.
#pragma once

#include <cstdint>

namespace pc {

struct CivilTime {
  int year, month, day, hours, minutes, seconds;
};

class Clock {
 public:
  void Reset(const CivilTime& powerOn);
  CivilTime RtcAt(std::uint64_t machineTime) const;
  // The DOS date (the BIOS tick count carries the time of day).
  int dosYear = 1994, dosMonth = 8, dosDay = 20;
  CivilTime powerOn{1994, 8, 20, 20, 0, 0};
};

CivilTime AddSeconds(const CivilTime& t, std::uint64_t seconds);
std::uint8_t ToBcd(int value);
// BIOS ticks (1193182 / 65536 a second) in a day, as the BIOS counts them before its count
// rolls over at midnight.
constexpr std::uint32_t kBiosTicksPerDay = 0x1800B0;
// BIOS ticks at a time of day, and back.
std::uint32_t TicksOfTimeOfDay(int hours, int minutes, int seconds, int hundredths);
void TimeOfDayOfTicks(std::uint32_t ticks, int& hours, int& minutes, int& seconds, int& hundredths);

}  // namespace pc
