// The system clock reads the real time.
#include "engine/services/clock.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string_view>
#include <mutex>
#include <optional>

#include "engine/services/files.h"

namespace eng {

void FixedClock::advance(double realSeconds) {
  // Only forwards, and never past the range's end: the step is compared before it is added.
  if (!(realSeconds > 0)) return;
  const double room = static_cast<double>(kMaxUnixMillis * 1000 + 999 - micros_);
  const double step = realSeconds * 1e6 + 0.5;
  micros_ = step >= room ? kMaxUnixMillis * 1000 + 999 : micros_ + static_cast<int64_t>(step);
}

int64_t SystemClock::unixMillis() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

#ifndef __EMSCRIPTEN__
namespace {
std::mutex tzMutex;  // TZ is process-wide

// Runs `fn` with the C library's time zone set to the IANA zone `zone` (empty: left as it
// is), restoring it afterwards; calls are serialised, as TZ is process-wide.
void withTimeZone(const std::string& zone, const std::function<void()>& fn) {
  std::lock_guard<std::mutex> lock(tzMutex);
  if (zone.empty()) {
    fn();
    return;
  }
  std::optional<std::string> old;
  if (const char* t = std::getenv("TZ")) old = t;
  ::setenv("TZ", zone.c_str(), 1);
  ::tzset();
  fn();
  if (old) ::setenv("TZ", old->c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}
}  // namespace

std::tm localTimeIn(const std::string& zone, int64_t unixSeconds) {
  std::tm tm{};
  withTimeZone(zone, [&] {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    localtime_r(&t, &tm);
  });
  return tm;
}

std::time_t unixOfLocal(const std::string& zone, std::tm tm) {
  std::time_t t = -1;
  withTimeZone(zone, [&] { t = std::mktime(&tm); });
  return t;
}

bool knownTimeZone(const std::string& zone) {
  if (zone.empty()) return true;
  // Region/City names only: no absolute paths, no way out of the database folder.
  if (zone.size() > 64 || zone.front() == '/' || zone.find("..") != std::string::npos) return false;
  for (char c : zone)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_' && c != '-' && c != '+') return false;
  const char* dir = std::getenv("TZDIR");
  const std::string path = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + zone;
  // Zone files are a few KB; anything that is not a regular file is not a zone.
  std::string data;
  return readRegularFile(path, size_t{1} << 20, data).empty() && data.compare(0, 4, "TZif") == 0;
}
#endif

namespace {
// Reads `count` decimal digits at `p`.
bool digits(const std::string& s, size_t p, size_t count, int& out) {
  if (p + count > s.size()) return false;
  out = 0;
  for (size_t i = p; i < p + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// `m` must be 1..12, as it indexes the table. 2000 is a leap year, 1900 is not.
int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}
}  // namespace

bool localTimeToUnixMillis(const std::string& text, const std::string& zone, int64_t& out) {
  int y, mo, d, h, mi, sec, ms = 0;
  // Exactly "YYYY-MM-DDTHH:MM:SS" with an optional ".mmm".
  if (text.size() != 19 && text.size() != 23) return false;
  if (!digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
      !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) || text[13] != ':' ||
      !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, sec))
    return false;
  if (text.size() == 23 && (text[19] != '.' || !digits(text, 20, 3, ms))) return false;
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || sec > 59) return false;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  tm.tm_isdst = -1;
  const std::time_t t = unixOfLocal(zone, tm);
  if (t == static_cast<std::time_t>(-1) && !(y == 1969 && mo == 12 && d == 31)) return false;
  out = static_cast<int64_t>(t) * 1000 + ms;
  return true;
}

}  // namespace eng
