// Host calls out as window events, host messages in through one exported function.
#include "app/web/page_host.h"

#include <emscripten.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

namespace {

eng::HostBridge* gBridge = nullptr;

// A text of at most this many bytes is a host message; anything longer is refused.
constexpr size_t kMaxText = 4096;

EM_JS(void, heDispatchHostCall, (const char* json), {
  if (typeof window === 'undefined') return;
  const detail = JSON.parse(UTF8ToString(json));
  window.dispatchEvent(new CustomEvent('horror-escape-host-call', {detail : detail}));
});

}  // namespace

/// The page's answer: a message to the scene object `object`'s operation `method` with `value`.
/// Returns 0 when queued, 1 when no game runs yet, 2 when a text is missing or too long.
extern "C" EMSCRIPTEN_KEEPALIVE int he_host_message(const char* object, const char* method, const char* value) {
  if (!object || !method || !value) return 2;
  if (std::strlen(object) > kMaxText || std::strlen(method) > kMaxText || std::strlen(value) > kMaxText) return 2;
  if (!gBridge) return 1;
  gBridge->post(object, method, value);
  return 0;
}

namespace app {

PageHost::PageHost(eng::HostBridge& bridge) { gBridge = &bridge; }

PageHost::~PageHost() { gBridge = nullptr; }

void PageHost::call(const eng::HostCallRecord& c) {
  const eng::Json j = {{"method", c.method}, {"args", c.args}};
  // Invalid UTF-8 in a text is replaced rather than thrown on: a call never fails visibly.
  heDispatchHostCall(j.dump(-1, ' ', false, eng::Json::error_handler_t::replace).c_str());
}

}  // namespace app
