// Time zones in the browser build: the C library there has no zone database and ignores TZ,
// so civil times in a zone come from the JavaScript engine's Intl.
#include <emscripten.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <string_view>

#include "engine/services/clock.h"

namespace {

// Fills out[0..5] with year, month, day, hour, minute, second of `unixMs` in `zone` (empty:
// the device's zone); 0 when Intl does not know the zone. Making a formatter costs far more
// than using one, so each zone's is kept.
EM_JS(int, heZoneParts, (const char* zone, double unixMs, int* out), {
  try {
    const z = UTF8ToString(zone);
    const kept = Module.heZoneFormats || (Module.heZoneFormats = new Map());
    let format = kept.get(z);
    if (!format) {
      const opts = {hourCycle : 'h23', year : 'numeric', month : 'numeric', day : 'numeric',
                    hour : 'numeric', minute : 'numeric', second : 'numeric'};
      if (z) opts.timeZone = z;
      format = new Intl.DateTimeFormat('en-US', opts);
      kept.set(z, format);
    }
    const parts = format.formatToParts(new Date(unixMs));
    const get = function(t) {
      const p = parts.find(function(q) { return q.type === t; });
      return p ? parseInt(p.value, 10) : 0;
    };
    const names = ['year', 'month', 'day', 'hour', 'minute', 'second'];
    for (let i = 0; i < 6; ++i) HEAP32[(out >> 2) + i] = get(names[i]);
    return 1;
  } catch (e) {
    return 0;
  }
});

// The latest answers: each question is a call into JavaScript that formats a date, and the
// game asks the same few many frames in a row (the date gate's "now" and the zone's epoch in
// turn, the zone's offset twice around a time): one kept answer would be replaced each call.
// The zone's name is kept in place (a zone name is at most 64 characters; a longer one is
// not kept), so that keeping an answer allocates nothing.
struct KeptCivil {
  char zone[64] = {};
  size_t zoneSize = 0;
  int64_t unixSeconds = 0;
  bool known = false;
  int parts[6] = {};
  bool answers(std::string_view z, int64_t t) const {
    return known && unixSeconds == t && std::string_view(zone, zoneSize) == z;
  }
};
constexpr size_t kCivilKept = 8;

std::tm civil(const std::string& zone, int64_t unixSeconds) {
  static KeptCivil kept[kCivilKept];
  static size_t next = 0;  // the slot the next new answer takes, oldest first
  int p[6] = {1970, 1, 1, 0, 0, 0};
  const KeptCivil* hit = nullptr;
  for (const KeptCivil& k : kept)
    if (k.answers(zone, unixSeconds)) hit = &k;
  if (hit) {
    std::copy(std::begin(hit->parts), std::end(hit->parts), p);
  } else if (heZoneParts(zone.c_str(), static_cast<double>(unixSeconds) * 1000.0, p) == 1 &&
             zone.size() <= sizeof kept[0].zone) {
    KeptCivil& k = kept[next];
    next = (next + 1) % kCivilKept;
    std::copy(zone.begin(), zone.end(), k.zone);
    k.zoneSize = zone.size();
    k.unixSeconds = unixSeconds;
    k.known = true;
    std::copy(std::begin(p), std::end(p), k.parts);
  }
  std::tm tm{};
  tm.tm_year = p[0] - 1900;
  tm.tm_mon = p[1] - 1;
  tm.tm_mday = p[2];
  tm.tm_hour = p[3] % 24;
  tm.tm_min = p[4];
  tm.tm_sec = p[5];
  return tm;
}

// The civil time read as if it were UTC, in seconds.
int64_t asUtc(std::tm tm) { return static_cast<int64_t>(::timegm(&tm)); }

}  // namespace

namespace eng {

std::tm localTimeIn(const std::string& zone, int64_t unixSeconds) {
  std::tm tm = civil(zone, unixSeconds);
  tm.tm_isdst = -1;
  std::tm copy = tm;
  ::timegm(&copy);  // fills the weekday and day of the year
  tm.tm_wday = copy.tm_wday;
  tm.tm_yday = copy.tm_yday;
  return tm;
}

// The instant of a civil time in `zone`: the zone's offset taken twice, so that a time next
// to an offset change settles on the offset in force there. A time that the clocks skip (in
// the hour they go forward) is read with the offset from before the change, as mktime does.
std::time_t unixOfLocal(const std::string& zone, std::tm tm) {
  const int64_t wanted = asUtc(tm);
  auto offsetAt = [&](int64_t t) { return asUtc(civil(zone, t)) - t; };
  int64_t t = wanted;
  for (int i = 0; i < 2; ++i) t = wanted - offsetAt(t);
  if (asUtc(civil(zone, t)) != wanted) t = wanted - offsetAt(t - 86400);
  return static_cast<std::time_t>(t);
}

bool knownTimeZone(const std::string& zone) {
  if (zone.empty()) return true;
  if (zone.size() > 64 || zone.front() == '/' || zone.find("..") != std::string::npos) return false;
  for (char c : zone)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_' && c != '-' && c != '+') return false;
  int p[6];
  return heZoneParts(zone.c_str(), 0.0, p) == 1;
}

}  // namespace eng
