// The system clock reads the real time.
#include "engine/services/clock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

namespace eng {

int64_t SystemClock::unixMillis() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {
std::mutex tzMutex;  // TZ is process-wide
}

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

bool localTimeToUnixMillis(const std::string& text, const std::string& zone, int64_t& out) {
  int y, mo, d, h, mi, sec, ms = 0;
  char tail = 0;
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &y, &mo, &d, &h, &mi, &sec, &ms, &tail);
  if (n < 6 || n == 8 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 ||
      sec > 60)
    return false;
  std::time_t t = -1;
  withTimeZone(zone, [&] {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    tm.tm_isdst = -1;
    t = std::mktime(&tm);
  });
  if (t == static_cast<std::time_t>(-1) && !(y == 1969 && mo == 12 && d == 31)) return false;
  out = static_cast<int64_t>(t) * 1000 + ms;
  return true;
}

}  // namespace eng
