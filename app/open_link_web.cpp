// The link opener in the browser: the address opens in a new tab, without a handle back to
// this page. Where no window exists (the build run under node) it logs an error.
#include <emscripten.h>

#include "app/open_link.h"

namespace app {

namespace {

// 1 when the page asked for the address, 0 when there is no window (the build under node).
// With noopener the browser hands back no handle, so a pop-up blocker's refusal is not seen.
EM_JS(int, heOpenWindow, (const char* url), {
  if (typeof window === 'undefined' || !window.open) return 0;
  window.open(UTF8ToString(url), '_blank', 'noopener');
  return 1;
});

}  // namespace

bool LinkOpener::open(const std::string& url, eng::Log& log) const {
  if (!heOpenWindow(url.c_str())) {
    log.error("open link: cannot open " + url + ": no browser window");
    return false;
  }
  log.info("open link: " + url);
  return true;
}

}  // namespace app
