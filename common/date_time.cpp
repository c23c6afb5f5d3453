// Civil calendar arithmetic (proleptic Gregorian) and local clock readings.
#include "common/date_time.h"

#include "engine/services/clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

namespace common {

namespace {

constexpr int64_t kTicksPerDay = 86400 * DateTime::kTicksPerSecond;

// Days from 0001-01-01 for a civil date.
int64_t daysFromCivil(int64_t y, int m, int d) {
  // January and February count as months 10 and 11 of the year before, which puts the leap day at
  // the very end of a year that starts in March.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The fraction gives the days before each month counted from March: 0, 31, 61 and so on. The day
  // is not checked, so 31 February becomes 2 or 3 March.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 0001-01-01 the shifted year is 0 and `doe` is 306; 306 - 719468 + 719162 gives day 0.
  return era * 146097 + doe - 719468 + 719162;  // days since 1970-01-01, moved to 0001-01-01
}

// The inverse of daysFromCivil, using the same 400-year eras of 146097 days and years that start
// in March.
void civilFromDays(int64_t days, int& y, int& m, int& d) {
  int64_t z = days - 719162 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365; the last term keeps the era's final day,
  // 146096, in year 399 instead of 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Rounds towards minus infinity where `/` rounds towards zero: floorDiv(-1, 1000) is -1.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

DateTime DateTime::fromCivil(int year, int month, int day, int hour, int minute, int second, int64_t fractionTicks) {
  return {daysFromCivil(year, month, day) * kTicksPerDay +
          (static_cast<int64_t>(hour) * 3600 + minute * 60 + second) * kTicksPerSecond + fractionTicks};
}

DateTime DateTime::localFromUnixMillis(int64_t unixMillis, const std::string& zone) {
  // Flooring keeps `ms` within 0 to 999 before 1970 too: -1 ms is second -1 plus 999 ms.
  const int64_t secs = floorDiv(unixMillis, 1000);
  const int64_t ms = unixMillis - secs * 1000;
  const std::tm tm = eng::localTimeIn(zone, secs);
  return fromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                   ms * (kTicksPerSecond / 1000));
}

int DateTime::year() const {
  int y, m, d;
  civilFromDays(floorDiv(ticks, kTicksPerDay), y, m, d);
  return y;
}
int DateTime::month() const {
  int y, m, d;
  civilFromDays(floorDiv(ticks, kTicksPerDay), y, m, d);
  return m;
}
int DateTime::day() const {
  int y, m, d;
  civilFromDays(floorDiv(ticks, kTicksPerDay), y, m, d);
  return d;
}
// The floored day leaves a remainder that is not negative, so even tick -1 reads as hour 23.
int DateTime::hour() const { return static_cast<int>((ticks - floorDiv(ticks, kTicksPerDay) * kTicksPerDay) / (3600 * kTicksPerSecond)); }
int DateTime::minute() const {
  return static_cast<int>((ticks - floorDiv(ticks, 3600 * kTicksPerSecond) * 3600 * kTicksPerSecond) /
                          (60 * kTicksPerSecond));
}
int DateTime::second() const {
  return static_cast<int>((ticks - floorDiv(ticks, 60 * kTicksPerSecond) * 60 * kTicksPerSecond) / kTicksPerSecond);
}

DayOfWeek DateTime::dayOfWeek() const {
  // 0001-01-01 was a Monday.
  const int64_t days = floorDiv(ticks, kTicksPerDay);
  // The 1 makes day 0 a Monday, as Sunday is 0 in the enum; the 7 lifts the negative remainders of
  // earlier days.
  return static_cast<DayOfWeek>(((days % 7) + 7 + 1) % 7);
}

std::string DateTime::text() const {
  char buf[40];
  // Fractions of a second are dropped, so values less than a second apart can give the same text.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year(), month(), day(), hour(), minute(), second());
  return buf;
}

}  // namespace common
