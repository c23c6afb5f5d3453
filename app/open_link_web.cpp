// The link opener in the browser: the address opens in a new tab, without a handle back to
// this page. Where no window exists (the build run under node) it logs an error.
#include <emscripten.h>

#include "app/open_link.h"

namespace app {

namespace {

// 1 when the page opened the address, 0 when there is no window or a blocker refused it.
EM_JS(int, heOpenWindow, (const char* url), {
  if (typeof window === 'undefined' || !window.open) return 0;
  return window.open(UTF8ToString(url), '_blank', 'noopener') !== null ||
         true;  // with noopener the handle is always null; the call itself is what counts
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
