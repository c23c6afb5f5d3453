// The gate's clock rules, the calendar and the city lookup.
#include "gate/area_ad_mgr.h"

#include <charconv>
#include <cstdlib>
#include <cmath>
#include <regex>

#include "engine/core/describe.h"
#include "engine/network/http.h"
#include "common/my_helper.h"

// Decides whether the present moment counts as working time, from the clock, the weekday and an
// embedded holiday calendar, and separately flags whether a lookup places the device in a listed
// city. The clock rules share one path: bjNow turns the device clock into a timestamp, GetDateTime
// turns that back into a date, and the hour and weekday tests read the date. IsWorkDay also
// consults the list parseCalendar builds from this text, so until RequestSpecialDay has run it
// goes by hours and weekends alone. RequestAdress starts a coroutine whose answer reaches 是禁区 only
// after the reply arrives.
const std::string AreaAdMgr::holidayMsg = R"json({"code":0,"holiday":{"01-01":{"holiday":true,"name":"元旦","wage":3,"date":"2024-01-01","rest":1},"02-04":{"holiday":false,"name":"春节前补班","wage":1,"after":false,"target":"春节","date":"2024-02-04","rest":29},"02-10":{"holiday":true,"name":"初一","wage":3,"date":"2024-02-10","rest":35},"02-11":{"holiday":true,"name":"初二","wage":3,"date":"2024-02-11","rest":1},"02-12":{"holiday":true,"name":"初三","wage":3,"date":"2024-02-12","rest":1},"02-13":{"holiday":true,"name":"初四","wage":2,"date":"2024-02-13","rest":1},"02-14":{"holiday":true,"name":"初五","wage":2,"date":"2024-02-14","rest":1},"02-15":{"holiday":true,"name":"初六","wage":2,"date":"2024-02-15","rest":1},"02-16":{"holiday":true,"name":"初七","wage":2,"date":"2024-02-16","rest":1},"02-17":{"holiday":true,"name":"初八","wage":2,"date":"2024-02-17","rest":1},"02-18":{"holiday":false,"name":"春节后补班","wage":1,"after":true,"target":"春节","date":"2024-02-18","rest":1},"04-04":{"holiday":true,"name":"清明节","wage":3,"date":"2024-04-04","rest":9},"04-05":{"holiday":true,"name":"清明节","wage":2,"date":"2024-04-05","rest":1},"04-06":{"holiday":true,"name":"清明节","wage":2,"date":"2024-04-06","rest":1},"04-07":{"holiday":false,"name":"清明节后补班","wage":1,"after":true,"target":"清明节","date":"2024-04-07","rest":1},"04-28":{"holiday":false,"name":"劳动节前补班","wage":1,"after":false,"target":"劳动节","date":"2024-04-28","rest":21},"05-01":{"holiday":true,"name":"劳动节","wage":3,"date":"2024-05-01","rest":24},"05-02":{"holiday":true,"name":"劳动节","wage":2,"date":"2024-05-02","rest":1},"05-03":{"holiday":true,"name":"劳动节","wage":3,"date":"2024-05-03","rest":1},"05-04":{"holiday":true,"name":"劳动节","wage":3,"date":"2024-05-04","rest":1},"05-05":{"holiday":true,"name":"劳动节","wage":3,"date":"2024-05-05","rest":1},"05-11":{"holiday":false,"name":"劳动节后补班","wage":1,"after":true,"target":"劳动节","date":"2024-05-11","rest":5},"06-08":{"holiday":true,"name":"端午节","wage":2,"date":"2024-06-08","rest":1},"06-09":{"holiday":true,"name":"端午节","wage":2,"date":"2024-06-09","rest":1},"06-10":{"holiday":true,"name":"端午节","wage":3,"date":"2024-06-10","rest":1},"09-14":{"holiday":false,"name":"中秋节前补班","wage":1,"after":false,"target":"中秋节","date":"2024-09-14","rest":90},"09-15":{"holiday":true,"name":"中秋节","wage":2,"date":"2024-09-15","rest":91},"09-16":{"holiday":true,"name":"中秋节","wage":2,"date":"2024-09-16"},"09-17":{"holiday":true,"name":"中秋节","wage":3,"date":"2024-09-17"},"09-29":{"holiday":false,"name":"国庆节前补班","wage":1,"after":false,"target":"国庆节","date":"2024-09-29","rest":11},"10-01":{"holiday":true,"name":"国庆节","wage":3,"date":"2024-10-01","rest":13},"10-02":{"holiday":true,"name":"国庆节","wage":3,"date":"2024-10-02","rest":1},"10-03":{"holiday":true,"name":"国庆节","wage":3,"date":"2024-10-03","rest":1},"10-04":{"holiday":true,"name":"国庆节","wage":2,"date":"2024-10-04"},"10-05":{"holiday":true,"name":"国庆节","wage":2,"date":"2024-10-05","rest":1},"10-06":{"holiday":true,"name":"国庆节","wage":2,"date":"2024-10-06","rest":1},"10-07":{"holiday":true,"name":"国庆节","wage":2,"date":"2024-10-07","rest":1},"10-12":{"holiday":false,"name":"国庆节后补班","wage":1,"after":true,"target":"国庆节","date":"2024-10-12"}}})json";

namespace {
// Compared as whole strings with the city in the reply, so the suffix counts: a reply of 深圳
// without 市 matches nothing here.
const char* const kRestricted[] = {"深圳市", "成都市", "南京市"};

// Pads to the two digits used in the calendar's dates: 4 gives "04", while 12 stays "12".
std::string two(int v) {
  std::string s = std::to_string(v);
  return s.size() == 1 ? "0" + s : s;
}
}  // namespace

// Builds the text form the entries carry and compares strings, so 4 February 2024 looks for
// "2024-02-04". An entry that had no date holds an empty string, which no key can equal.
const SpecialDay* SpecialDayList::FindInfo(const common::DateTime& d) const {
  const std::string key = std::to_string(d.year()) + "-" + two(d.month()) + "-" + two(d.day());
  for (const SpecialDay& s : specialDays)
    if (s.date == key) return &s;
  return nullptr;
}

// The checks go from the outside in because each lookup relies on the one before: indexing a const
// Json by a key it lacks is undefined. On failure `out` is left untouched. An empty city text
// still counts as success.
bool AddressResponseBody::parse(const std::string& body, AddressResponseBody& out, std::string* why) {
  auto fail = [&](const char* what) {
    if (why) *why = what;
    return false;
  };
  // The final false turns parse exceptions off, so bad text comes back as a discarded value to
  // test for.
  const eng::Json j = eng::Json::parse(body, nullptr, false);
  if (j.is_discarded()) return fail("the reply is not JSON");
  if (!j.is_object() || !j.contains("data") || !j["data"].is_object()) return fail("the reply has no \"data\" object");
  const eng::Json& d = j["data"];
  if (!d.contains("city") || !d["city"].is_string()) return fail("the reply's \"data\" has no \"city\" text");
  out.data = AddressData{d["city"].get<std::string>()};
  return true;
}

void AreaAdMgr::describe(eng::TypeBuilder<AreaAdMgr>& b) {
  b.property("useRealTime", [](const AreaAdMgr&) { return useRealTime; });
  b.property("cancelRestrictionTime", [](const AreaAdMgr&) { return cancelRestrictionTime; });
  b.state("是禁区", &AreaAdMgr::是禁区);
  // -1 means the calendar has not been parsed yet; 0 means it was parsed and gave no entries.
  b.property("specialDayList", [](const AreaAdMgr& a) {
    return a.specialDayList_ ? static_cast<int64_t>(a.specialDayList_->specialDays.size()) : int64_t{-1};
  });
  b.state("禁区判断", &AreaAdMgr::禁区判断);
  b.state("gotSpecialDayInfo", &AreaAdMgr::gotSpecialDayInfo);
  b.property("holidayMsg", [](const AreaAdMgr&) { return holidayMsg; });
  b.property("bjNow", [](const AreaAdMgr& a) { return bjNow(a.engine()); });
  b.property("InFreeTime", [](const AreaAdMgr& a) { return InFreeTime(a.engine()); });
  b.property("IsWeekend", [](const AreaAdMgr& a) { return IsWeekend(a.engine()); });
  // IsWorkDay is not declared const although its body only reads, hence the cast.
  b.property("IsWorkDay", [](const AreaAdMgr& a) { return const_cast<AreaAdMgr&>(a).IsWorkDay(); });
  b.op("RequestSpecialDay", &AreaAdMgr::RequestSpecialDay);
  b.op("RequestAdress", &AreaAdMgr::RequestAdress);
  b.op("CreateInstance", &AreaAdMgr::CreateInstance);
}

AreaAdMgr& AreaAdMgr::Ins(eng::Engine& e) { return MyHelper::Create<AreaAdMgr>(e); }

// The reference is Unix time zero as a UTC+8 clock shows it, so on a device in that zone the
// result is Unix time in seconds. A reading of 1970-01-02 08:00:00 gives 86400, and one of
// 07:59:50 on 1 January gives -10.
int64_t AreaAdMgr::GetTimeStamp(const common::DateTime& dt) {
  static const common::DateTime ref = common::DateTime::fromCivil(1970, 1, 1, 8, 0, 0);
  // Round to nearest with halves to even (the default floating-point rounding mode).
  return static_cast<int64_t>(std::nearbyint(dt - ref));
}

int64_t AreaAdMgr::bjNow(eng::Engine& e) {
  return GetTimeStamp(common::DateTime::localFromUnixMillis(e.clock().unixMillis(), e.clock().timeZone()));
}

// Counts from the device zone's own reading of Unix time zero. In UTC+8 that is 08:00:00, so this
// undoes GetTimeStamp there: 86400 becomes 1970-01-02 08:00:00 again.
common::DateTime AreaAdMgr::GetDateTime(eng::Engine& e, int64_t timeStamp) {
  const common::DateTime base = common::DateTime::localFromUnixMillis(0, e.clock().timeZone());
  return base.addTicks(timeStamp * common::DateTime::kTicksPerSecond);
}

std::optional<common::DateTime> AreaAdMgr::GetDateTime(eng::Engine& e, const std::string& timeStamp) {
  // Seven zeros after the digits multiply the seconds by ten million, which makes them ticks: "5"
  // becomes 50000000. Empty text becomes plain zeros and so reads as 0.
  const std::string text = timeStamp + "0000000";
  int64_t ticks = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;  // a sign is allowed, as the runtime's parser does
  const auto [end, ec] = std::from_chars(first, last, ticks);
  // A value too large for 64 bits sets ec, and a foreign character stops the scan early: "12x"
  // leaves end short of last and gives no value.
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  const common::DateTime base = common::DateTime::localFromUnixMillis(0, e.clock().timeZone());
  // Outside years 1 to 9999 there is no date (and the sum could overflow): no value, as for a
  // text that does not read.
  if (ticks < -base.ticks || ticks > common::DateTime::kMaxTicks - base.ticks) return std::nullopt;
  return base.addTicks(ticks);
}

// Timestamp 0 is taken as no time at all and answers false. Otherwise either rule is enough: a
// Wednesday is not free at 19:59 but is at 20:00, and a Saturday is free all day.
bool AreaAdMgr::InFreeTime(eng::Engine& e) {
  if (bjNow(e) == 0) return false;
  const common::DateTime d = GetDateTime(e, bjNow(e));
  return IsFreeTime(d) || IsWeekendIn(d);
}

bool AreaAdMgr::IsWeekend(eng::Engine& e) {
  if (bjNow(e) == 0) return false;
  return IsWeekendIn(GetDateTime(e, bjNow(e)));
}

// A calendar entry for today replaces the weekend rule but not the hour rule. 2024-02-04 is a
// Sunday listed with holiday false, so 10:00 counts as working time and 21:00 does not. With
// timestamp 0 the answer is true, the counterpart of InFreeTime's false.
bool AreaAdMgr::IsWorkDay() {
  eng::Engine& e = engine();
  if (bjNow(e) == 0) return true;
  const common::DateTime d = GetDateTime(e, bjNow(e));
  const SpecialDay* s = specialDayList_ ? specialDayList_->FindInfo(d) : nullptr;
  if (s) return !IsFreeTime(d) && !s->holiday;
  return !InFreeTime(e);
}

std::shared_ptr<SpecialDayList> AreaAdMgr::parseCalendar(const std::string& msg) {
  // Matches the innermost day objects, which must start with the "holiday" key and hold no closing
  // brace inside. The outer "holiday" key has no brace directly before it, so it is not matched.
  // The optional comma is kept as the separator for the array built below.
  static const std::regex entry(R"(\{"holiday"[^}]*\},?)");
  std::string text = "{\"specialDays\":[";
  for (std::sregex_iterator it(msg.begin(), msg.end(), entry), end; it != end; ++it) text += it->str();
  text += "]}";
  auto list = std::make_shared<SpecialDayList>();
  // One bad match spoils the whole array: the parse is discarded and the list stays empty but not
  // null.
  const eng::Json j = eng::Json::parse(text, nullptr, false);
  if (!j.is_discarded() && j.contains("specialDays") && j["specialDays"].is_array()) {
    for (const eng::Json& x : j["specialDays"]) {
      if (!x.is_object()) continue;
      SpecialDay d;
      // Fields are filled by name; an absent key (or one of another kind) leaves the default.
      if (x.contains("holiday") && x["holiday"].is_boolean()) d.holiday = x["holiday"].get<bool>();
      if (x.contains("name") && x["name"].is_string()) d.name = x["name"].get<std::string>();
      if (x.contains("wage") && x["wage"].is_number_integer()) d.wage = x["wage"].get<int>();
      if (x.contains("after") && x["after"].is_boolean()) d.after = x["after"].get<bool>();
      if (x.contains("date") && x["date"].is_string()) d.date = x["date"].get<std::string>();
      if (x.contains("rest") && x["rest"].is_number_integer()) d.rest = x["rest"].get<int>();
      list->specialDays.push_back(std::move(d));
    }
  }
  return list;
}

void AreaAdMgr::RequestSpecialDay() {
  if (gotSpecialDayInfo) return;
  auto list = parseCalendar(holidayMsg);
  // Stored before IsWorkDay is called below, so that call already sees the calendar.
  specialDayList_ = list;
  ELog(std::to_string(list->specialDays.size()), this);
  // Set whatever the number of entries, so an empty result is not parsed again.
  gotSpecialDayInfo = true;
  ELog(std::string("工作日获取成功,今天是工作日:") + (IsWorkDay() ? "True" : "False"), this);
}

// The flag records that a lookup was started, not that it succeeded, so a failed one is not
// repeated by a later call.
void AreaAdMgr::RequestAdress() {
  if (!禁区判断) startSequence(LookUpCity());
  禁区判断 = true;
}

eng::Sequence AreaAdMgr::LookUpCity() {
  const std::string host = engine().setting("geoHost");
  // Without a host nothing is sent, and 是禁区 keeps its value.
  if (host.empty()) {
    engine().log().error("Failed to get city address: no geolocation host is set (the setting geoHost)");
    co_return;
  }
  // An empty setting leaves the default of HttpLimits in place.
  eng::HttpLimits limits;
  // Time limits in seconds from the settings (applySettings has checked them).
  if (const std::string v = engine().setting("geoConnectTimeout"); !v.empty()) limits.connectSeconds = std::atof(v.c_str());
  if (const std::string v = engine().setting("geoTimeout"); !v.empty()) limits.totalSeconds = std::atof(v.c_str());
  // Held in a local of the coroutine, so the request stays alive across the wait.
  std::shared_ptr<eng::HttpRequest> request =
      eng::networkOf(engine()).get("https://" + host + "/getIp", engine().setting("caBundle"), limits);
  co_await eng::waitFor(*request);
  if (request->error().empty()) {
    AddressResponseBody reply;
    std::string why;
    if (AddressResponseBody::parse(request->body(), reply, &why)) {
      // The city alone, cut as any value from outside is in a log line.
      engine().log().info(eng::cutText(reply.data->city));
      // Cleared before the scan, so only a match in this reply can set it.
      是禁区 = false;
      for (const char* c : kRestricted)
        if (reply.data->city == c) 是禁区 = true;
    } else {
      是禁区 = false;
      engine().log().error("Failed to get city address: " + why);
    }
  } else {
    // A failed transfer leaves 是禁区 as it was, while an unreadable reply clears it.
    engine().log().error("Failed to get city address: " + request->error());
  }
  request->release();
}

// The type description of this file's component.
template const eng::TypeInfo& eng::typeOf<AreaAdMgr>();
