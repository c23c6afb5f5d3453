// HTTPS GET with asynchronous completion: libcurl runs each request on a worker thread (in the
// browser, the page's fetch runs it); the result is read on the main thread once isDone() says
// so (a timed sequence can wait on it). Certificate and host-name verification are always on;
// the CA bundle is a setting (the browser uses its own trust store).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/engine.h"

namespace eng {

/// Limits of one GET, in real seconds.
struct HttpLimits {
  double connectSeconds = 5;  ///< Until the connection (TCP and TLS) is made.
  double totalSeconds = 10;   ///< Until the whole reply is in; then the request fails.
};

class HttpRequest final : public Request {
 public:
  ~HttpRequest() override;
  bool isDone() const override { return done_.load(std::memory_order_acquire); }
  /// Empty on success; otherwise what went wrong (transport, certificate, a time limit, or an
  /// HTTP status other than 2xx, redirects included: they are not followed).
  const std::string& error() const { return error_; }
  const std::string& body() const { return body_; }
  long status() const { return status_; }
  /// Stops waiting for the transfer and frees it (also done when the last owner lets go).
  void release();
  /// Browser build: the page's transfer has ended with this status (0: no answer) and reply.
  void completeTransfer(long status, const char* data, size_t size, const char* statusText);

 private:
  friend class Network;
  HttpRequest() = default;
  /// `caBundle`: the bundle's contents, or null for the system's.
  void run(const std::string& url, const std::string* caBundle, HttpLimits limits);
  std::thread worker_;
  void* transfer_ = nullptr;  // the browser's transfer while it runs (browser build)
  std::atomic<bool> done_{false};
  std::atomic<bool> cancel_{false};
  std::string error_, body_;
  long status_ = 0;
};

class Network final : public Extension {
 public:
  explicit Network(Engine& e);
  /// Starts a GET of `url`; `caBundle` names a CA file to trust (empty: the system's). The
  /// file is read at once; one that is not a regular file or is larger than kMaxCaBundleBytes
  /// gives a request that is already done with that error.
  std::shared_ptr<HttpRequest> get(const std::string& url, const std::string& caBundle, HttpLimits limits = {});
  /// Requests started so far (for tests).
  int started() const { return started_; }

 private:
  int started_ = 0;
};

Network& networkOf(Engine& e);

}  // namespace eng
