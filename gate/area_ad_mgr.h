// The area and calendar gate: the device clock read as Beijing time, the night, weekend
// and working-day rules with the embedded 2024 holiday calendar, and the once-per-run city
// lookup that flags three listed cities. Its results are public for the ad shell.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "engine/core/engine.h"
#include "common/date_time.h"

struct SpecialDay {
  bool holiday = false;
  std::string name;
  int wage = 0;
  bool after = false;
  std::string date;  ///< YYYY-MM-DD; the lookup key.
  int rest = 0;
};

struct SpecialDayList {
  std::vector<SpecialDay> specialDays;
  /// The first entry whose date is the day of `date`, or nullptr.
  const SpecialDay* FindInfo(const common::DateTime& date) const;
};

struct AddressData {
  std::string city;
};
struct AddressResponseBody {
  std::optional<AddressData> data;
  /// Reads a reply body; false when it is not JSON or lacks data or city, with what was
  /// wrong in `why` when given.
  static bool parse(const std::string& body, AddressResponseBody& out, std::string* why = nullptr);
};

class AreaAdMgr : public eng::ComponentOf<AreaAdMgr> {
 public:
  static constexpr const char* kTypeName = "AreaAdMgr";
  static void describe(eng::TypeBuilder<AreaAdMgr>& b);

  static constexpr bool useRealTime = true;                    ///< A setting nothing reads.
  static constexpr int64_t cancelRestrictionTime = 863913600;  ///< A setting nothing reads.
  bool 是禁区 = false;      ///< The lookup found one of the restricted cities.
  bool 禁区判断 = false;    ///< The lookup has been started (it runs once).
  bool gotSpecialDayInfo = false;
  static const std::string holidayMsg;  ///< The embedded calendar document.
  /// The calendar's entries: every {"holiday"...} object of `msg`, found by the entry pattern
  /// and read by name (a malformed document gives fewer or no entries, never an error).
  static std::shared_ptr<SpecialDayList> parseCalendar(const std::string& msg);

  static AreaAdMgr& Ins(eng::Engine& e);
  /// The parsed calendar, once RequestSpecialDay has run (the one instance keeps it for the run).
  const SpecialDayList* specialDayList() const { return specialDayList_.get(); }

  /// Beijing timestamp of the device's local clock reading now.
  static int64_t bjNow(eng::Engine& e);
  /// Seconds from the clock reading 1970-01-01 08:00:00, halves rounded to even. Computed in
  /// 64 bits, so dates after 2038-01-19 (and before 1901) keep working.
  static int64_t GetTimeStamp(const common::DateTime& dt);
  static common::DateTime GetDateTime(eng::Engine& e, int64_t timeStamp);
  /// From decimal text; nothing when the text (with "0000000" appended) is not a 64-bit integer.
  static std::optional<common::DateTime> GetDateTime(eng::Engine& e, const std::string& timeStamp);
  static bool IsFreeTime(const common::DateTime& dt) { return dt.hour() < 7 || dt.hour() > 19; }
  static bool IsFreeTime(eng::Engine& e, int64_t ts) { return IsFreeTime(GetDateTime(e, ts)); }
  static bool IsWeekendIn(const common::DateTime& dt) {
    return dt.dayOfWeek() == common::DayOfWeek::Saturday || dt.dayOfWeek() == common::DayOfWeek::Sunday;
  }
  static bool IsWeekendIn(eng::Engine& e, int64_t ts) { return IsWeekendIn(GetDateTime(e, ts)); }
  static bool InFreeTime(eng::Engine& e);
  static bool IsWeekend(eng::Engine& e);
  bool IsWorkDay();
  /// The gate's diagnostic hook: discards its arguments.
  template <class T>
  static void ELog(const std::string&, const T&) {}

  void RequestSpecialDay();
  void RequestAdress();
  void CreateInstance() {
    RequestAdress();
    RequestSpecialDay();
  }

 private:
  eng::Sequence LookUpCity();
  std::shared_ptr<SpecialDayList> specialDayList_;
};
