/*
 * Converts between machine time, calendar time and BIOS ticks, in whole numbers throughout. The
 * RTC is worked out afresh from the power-on time at each call, so no rounding builds up.
 */
#include "platform/pc/clock.h"

#include "platform/pc/events.h"

namespace pc {

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, as it indexes the table.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

constexpr std::uint64_t kTicksPerDay = kBiosTicksPerDay;

}  // namespace

CivilTime AddSeconds(const CivilTime& t, std::uint64_t seconds) {
  CivilTime r = t;
  std::uint64_t total = std::uint64_t(r.hours) * 3600 + r.minutes * 60 + r.seconds + seconds;
  std::uint64_t days = total / 86400;
  total %= 86400;
  r.hours = int(total / 3600);
  r.minutes = int(total / 60 % 60);
  r.seconds = int(total % 60);
  // One pass a day, so month ends and leap years need no formula. From 20 August 20:00:00, 14400
  // seconds make 86400 in all: one day, 0 left, so 21 August 00:00:00.
  while (days--) {
    if (++r.day > DaysInMonth(r.year, r.month)) {
      r.day = 1;
      if (++r.month > 12) {
        r.month = 1;
        ++r.year;
      }
    }
  }
  return r;
}

void Clock::Reset(const CivilTime& start) {
  powerOn = start;
  dosYear = start.year;
  dosMonth = start.month;
  dosDay = start.day;
}

CivilTime Clock::RtcAt(std::uint64_t machineTime) const { return AddSeconds(powerOn, machineTime / kTimerHz); }

// Only the last two digits are kept: 1994 gives 94h.
std::uint8_t ToBcd(int value) { return static_cast<std::uint8_t>(((value / 10) % 10) << 4 | (value % 10)); }

std::uint32_t TicksOfTimeOfDay(int hours, int minutes, int seconds, int hundredths) {
  const std::uint64_t centiseconds = ((std::uint64_t(hours) * 60 + minutes) * 60 + seconds) * 100 + hundredths;
  // ticks = centiseconds * 1193182 / 6553600, taken up to the next tick, and read back down:
  // a time set reads back as itself or up to one tick (5.5 hundredths) later, never earlier
  // (truncating both ways read 12:34:56.00 back as 12:34:55.9x).
  std::uint64_t ticks = (centiseconds * kTimerHz + 6553600 - 1) / 6553600;
  // A BIOS day is slightly short of 24 hours: 23:59:59.99 comes to 1573043 ticks, past the last
  // count, 1573039, and would read back as just after midnight.
  if (ticks >= kTicksPerDay) ticks = kTicksPerDay - 1;
  return static_cast<std::uint32_t>(ticks);
}

void TimeOfDayOfTicks(std::uint32_t ticks, int& hours, int& minutes, int& seconds, int& hundredths) {
  // The remainder keeps hours below 24: the last tick of the day reads 23:59:59.79.
  const std::uint64_t centiseconds = std::uint64_t(ticks % kTicksPerDay) * 6553600 / kTimerHz;
  hundredths = int(centiseconds % 100);
  const std::uint64_t total = centiseconds / 100;
  seconds = int(total % 60);
  minutes = int(total / 60 % 60);
  hours = int(total / 3600);
}

}  // namespace pc
