// libFuzzer target: any bytes as the date-time text form (ticks as decimal text, without
// their last seven digits). A text that reads gives a date whose fields, text and rules work.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/engine.h"
#include "gate/area_ad_mgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static eng::Engine* e = [] {
    auto* en = new eng::Engine();
    en->log().setConsole(false);
    en->log().setCapture(false);
    return en;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<common::DateTime> dt = AreaAdMgr::GetDateTime(*e, text);
  if (!dt) return 0;
  const std::string shown = dt->text();
  if (shown.empty()) __builtin_trap();
  (void)AreaAdMgr::IsFreeTime(*dt);
  (void)AreaAdMgr::IsWeekendIn(*dt);
  (void)AreaAdMgr::GetTimeStamp(*dt);
  return 0;
}
