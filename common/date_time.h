// A calendar date-time value as the gate and the sign-in read clocks: a civil clock reading
// with no zone meaning, counted in ticks of 100 ns from 0001-01-01 00:00:00, with the day of week and
// subtraction giving fractional seconds. Computed in 64 bits throughout.
#pragma once

#include <cstdint>
#include <string>

namespace common {

enum class DayOfWeek { Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

struct DateTime {
  static constexpr int64_t kTicksPerSecond = 10'000'000;
  /// The last tick of 9999-12-31; the first is 0 (0001-01-01).
  static constexpr int64_t kMaxTicks = 3'155'378'975'999'999'999;
  int64_t ticks = 0;

  static DateTime fromCivil(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                            int64_t fractionTicks = 0);
  /// The local clock reading of a moment (milliseconds since the Unix epoch) in an IANA zone
  /// (empty: the C library's TZ).
  static DateTime localFromUnixMillis(int64_t unixMillis, const std::string& zone);

  int year() const;
  int month() const;
  int day() const;
  int hour() const;
  int minute() const;
  int second() const;
  DayOfWeek dayOfWeek() const;
  DateTime addTicks(int64_t t) const { return {ticks + t}; }
  /// "YYYY-MM-DD HH:MM:SS" (for logs and dumps).
  std::string text() const;
  friend double operator-(const DateTime& a, const DateTime& b) {
    return static_cast<double>(a.ticks - b.ticks) / static_cast<double>(kTicksPerSecond);
  }
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

}  // namespace common
