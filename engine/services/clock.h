// The clock service: the device's wall clock and its time zone.
// A fixed clock starts at a given moment and runs on with each frame's real time,
// so that tests and scenarios are reproducible.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace eng {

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

class FixedClock final : public Clock {
 public:
  FixedClock(int64_t unixMillis, std::string timeZone) : micros_(unixMillis * 1000), zone_(std::move(timeZone)) {}
  int64_t unixMillis() const override { return micros_ / 1000; }
  std::string timeZone() const override { return zone_; }
  void advance(double realSeconds) override { micros_ += static_cast<int64_t>(realSeconds * 1e6 + 0.5); }
  void set(int64_t unixMillis) { micros_ = unixMillis * 1000; }
  void setTimeZone(std::string z) { zone_ = std::move(z); }

 private:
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
