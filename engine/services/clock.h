// The clock service: the device's wall clock and its time zone.
// A fixed clock starts at a given moment and runs on with each frame's real time,
// so that tests and scenarios are reproducible.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace eng {

/// The moments a clock may read, in milliseconds since the epoch: 0001-01-01 00:00:00 UTC to
/// 9999-12-31 23:59:59.999 UTC, the calendar's range. Clocks stay inside it, so that every
/// conversion to finer units (a thousand times for microseconds, ten thousand for ticks) fits
/// 64 bits.
inline constexpr int64_t kMinUnixMillis = -62'135'596'800'000;
inline constexpr int64_t kMaxUnixMillis = 253'402'300'799'999;

/// Whether `unixMillis` lies in the clocks' range.
constexpr bool clockInRange(int64_t unixMillis) {
  return unixMillis >= kMinUnixMillis && unixMillis <= kMaxUnixMillis;
}

class Clock {
 public:
  virtual ~Clock() = default;
  /// Milliseconds since 1970-01-01 00:00:00 UTC.
  virtual int64_t unixMillis() const = 0;
  /// The device's time zone as an IANA name ("Asia/Shanghai"); empty means the C library's TZ.
  virtual std::string timeZone() const = 0;
  /// Called by the engine once per frame with the frame's real time in seconds.
  virtual void advance(double /*realSeconds*/) {}
};

class SystemClock final : public Clock {
 public:
  int64_t unixMillis() const override;
  std::string timeZone() const override { return {}; }
};

/// A clock that reads a given moment and runs on with the frames' real time. A moment outside
/// the clocks' range is taken at the nearest end of it (callers check settings beforehand);
/// running on stops at the range's end.
class FixedClock final : public Clock {
 public:
  FixedClock(int64_t unixMillis, std::string timeZone) : micros_(microsOf(unixMillis)), zone_(std::move(timeZone)) {}
  int64_t unixMillis() const override { return micros_ / 1000; }
  std::string timeZone() const override { return zone_; }
  void advance(double realSeconds) override;
  void set(int64_t unixMillis) { micros_ = microsOf(unixMillis); }
  void setTimeZone(std::string z) { zone_ = std::move(z); }

 private:
  static int64_t microsOf(int64_t unixMillis) {
    return (unixMillis < kMinUnixMillis ? kMinUnixMillis : unixMillis > kMaxUnixMillis ? kMaxUnixMillis : unixMillis) *
           1000;
  }
  int64_t micros_;
  std::string zone_;
};

/// Whether `zone` is empty (the C library's TZ) or names a zone of the system's time-zone
/// database (/usr/share/zoneinfo, or $TZDIR): the C library would take an unknown name as UTC.
bool knownTimeZone(const std::string& zone);

/// The civil time at `unixSeconds` in the IANA zone `zone` (empty: the device's zone), as
/// localtime_r fills it (year, month, day, hour, minute, second). The native build sets the C
/// library's TZ for the call; the browser's C library knows no zones, so there it asks Intl.
std::tm localTimeIn(const std::string& zone, int64_t unixSeconds);

/// The instant, in seconds since the epoch, of the civil time `tm` in `zone`, read as mktime
/// reads it with tm_isdst = -1; -1 when it cannot be had.
std::time_t unixOfLocal(const std::string& zone, std::tm tm);

/// Reads "YYYY-MM-DDTHH:MM:SS[.mmm]" as a local time in the IANA zone `zone` (empty: the C
/// library's TZ) and gives milliseconds since the epoch; false when the text is not such a time
/// or names a day the calendar does not have (2024-02-31).
bool localTimeToUnixMillis(const std::string& text, const std::string& zone, int64_t& out);

}  // namespace eng
