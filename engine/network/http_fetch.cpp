// The GET requests in the browser: emscripten's fetch, whose callbacks run on the main thread
// between frames. Only https is asked for, as in the native build; a 2xx status carries a reply.
#include <emscripten/fetch.h>

#include <cstring>

#include "engine/network/http.h"

namespace eng {

namespace {

constexpr size_t kMaxBody = 1 << 20;  // a reply larger than 1 MiB is not a city

void finish(emscripten_fetch_t* f) {
  auto* r = static_cast<HttpRequest*>(f->userData);
  if (r) r->completeTransfer(f->status, f->data, static_cast<size_t>(f->numBytes), f->statusText);
  emscripten_fetch_close(f);
}

}  // namespace

Network& networkOf(Engine& e) { return e.extension<Network>(); }

Network::Network(Engine&) {}

std::shared_ptr<HttpRequest> Network::get(const std::string& url, const std::string&, HttpLimits limits) {
  std::shared_ptr<HttpRequest> r(new HttpRequest());
  ++started_;
  if (url.rfind("https://", 0) != 0) {
    r->error_ = "only https requests are made";
    r->done_.store(true);
    return r;
  }
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "GET");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.timeoutMSecs = static_cast<unsigned long>(limits.totalSeconds * 1000 + 0.5);
  attr.userData = r.get();
  attr.onsuccess = finish;
  attr.onerror = finish;
  r->transfer_ = emscripten_fetch(&attr, url.c_str());
  if (!r->transfer_) {
    r->error_ = "cannot make a transfer";
    r->done_.store(true);
  }
  return r;
}

void HttpRequest::completeTransfer(long status, const char* data, size_t size, const char* statusText) {
  transfer_ = nullptr;
  status_ = status;
  if (status == 0) {
    error_ = statusText && *statusText ? statusText : "the request failed";
  } else if (status < 200 || status > 299) {
    error_ = "HTTP status " + std::to_string(status);
  } else if (size > kMaxBody) {
    error_ = "the reply is larger than 1 MiB";
  } else {
    body_.assign(data ? data : "", data ? size : 0);
  }
  done_.store(true, std::memory_order_release);
}

void HttpRequest::release() {
  if (auto* f = static_cast<emscripten_fetch_t*>(transfer_)) {
    transfer_ = nullptr;
    f->userData = nullptr;  // a callback that still comes finds no request
    emscripten_fetch_close(f);
  }
}

HttpRequest::~HttpRequest() { release(); }

}  // namespace eng
