// The GET requests on libcurl.
#include "engine/network/http.h"

#include <curl/curl.h>

#include "engine/services/files.h"
#include "engine/services/log.h"

namespace eng {

namespace {

// Runs each GET on its own thread and hands the outcome over through one atomic flag. The worker
// fills the body, status and error, then sets done_ as its last act; a reader must see isDone()
// before touching them. Cancelling goes the other way, through a flag the progress callback polls.
size_t onData(char* data, size_t size, size_t n, void* user) {
  auto* body = static_cast<std::string*>(user);
  constexpr size_t kMaxBody = 1 << 20;  // a reply larger than 1 MiB is not a city
  // Returning less than was offered makes libcurl fail the transfer, so the body never grows past
  // the limit.
  if (body->size() + size * n > kMaxBody) return 0;
  body->append(data, size * n);
  return size * n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero result makes libcurl abort the transfer.
  return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

}  // namespace

Network& networkOf(Engine& e) { return e.extension<Network>(); }

Network::Network(Engine&) { curl_global_init(CURL_GLOBAL_DEFAULT); }

std::shared_ptr<HttpRequest> Network::get(const std::string& url, const std::string& caBundle, HttpLimits limits) {
  std::shared_ptr<HttpRequest> r(new HttpRequest());
  ++started_;
  // The bundle is read here, bounded and only from a regular file, and handed to curl as
  // data: a fifo or a device at that path fails the request at once, before any thread.
  std::string bundle;
  if (!caBundle.empty()) {
    if (std::string why = readRegularFile(caBundle, kMaxCaBundleBytes, bundle); !why.empty()) {
      r->error_ = "the CA bundle " + eng::quoted(caBundle) + " " + why;
      r->done_.store(true, std::memory_order_release);
      return r;
    }
  }
  r->worker_ = std::thread([raw = r.get(), url, bundle = std::move(bundle), custom = !caBundle.empty(), limits] {
    raw->run(url, custom ? &bundle : nullptr, limits);
  });
  return r;
}

void HttpRequest::run(const std::string& url, const std::string* caBundle, HttpLimits limits) {
  CURL* c = curl_easy_init();
  if (!c) {
    error_ = "cannot make a transfer";
    done_.store(true, std::memory_order_release);
    return;
  }
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // A server that accepts and never answers fails the request instead of holding it for ever.
  auto ms = [](double s) { return static_cast<long>(s * 1000 + 0.5) > 0 ? static_cast<long>(s * 1000 + 0.5) : 1L; };
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms(limits.connectSeconds));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms(limits.totalSeconds));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  if (caBundle) {
    curl_blob blob{const_cast<char*>(caBundle->data()), caBundle->size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body_);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &cancel_);
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    error_ = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  } else {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status_);
    // Only a 2xx answer carries a reply; a redirect is not followed and counts as a failure.
    if (status_ < 200 || status_ > 299) error_ = "HTTP status " + std::to_string(status_);
  }
  curl_easy_cleanup(c);
  done_.store(true, std::memory_order_release);
}

void HttpRequest::release() {
  // The flag goes up before the join, so the wait ends early; a second call finds nothing to join.
  cancel_.store(true);
  if (worker_.joinable()) worker_.join();
}

HttpRequest::~HttpRequest() { release(); }

}  // namespace eng
