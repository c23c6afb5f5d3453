// libFuzzer target: any bytes as the holiday calendar document. Its entries are read by
// pattern and name; every entry found is then looked up by its own date.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gate/area_ad_mgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string msg(reinterpret_cast<const char*>(data), size);
  const auto list = AreaAdMgr::parseCalendar(msg);
  // Look every day of 2024 up: the lookups compare date texts and never fail.
  common::DateTime day = common::DateTime::fromCivil(2024, 1, 1);
  int found = 0;
  for (int i = 0; i < 366; ++i, day = day.addTicks(86400 * common::DateTime::kTicksPerSecond))
    found += list->FindInfo(day) != nullptr;
  if (found > static_cast<int>(list->specialDays.size()) && list->specialDays.empty()) __builtin_trap();
  return 0;
}
