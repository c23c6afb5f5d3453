// The host bridge: named void calls from the game to the host application (no arguments, or
// exactly three texts: reply object, reply method, value), and messages from the host to a
// named scene object's named method with one text. Messages may arrive on any thread; they
// are queued and delivered on the main thread at the start of the next frame.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/engine.h"

namespace eng {

/// One outgoing call as the host sees it.
struct HostCallRecord {
  std::string method;
  std::vector<std::string> args;  ///< Empty, or the three texts in order.
};

/// Where host calls go. A backend swallows its own failures: a call never fails visibly.
class HostBackend {
 public:
  virtual ~HostBackend() = default;
  virtual void call(const HostCallRecord& call) = 0;
  /// Called once per frame on the main thread with the engine's real time.
  virtual void tick(double /*realSeconds*/) {}
};

/// No host (a desktop without the publisher's application): every call does nothing.
class NoHost final : public HostBackend {
 public:
  void call(const HostCallRecord&) override {}
};

class HostBridge final : public Extension {
 public:
  explicit HostBridge(Engine& e);
  ~HostBridge() override;

  void setBackend(std::unique_ptr<HostBackend> b) { backend_ = b ? std::move(b) : std::make_unique<NoHost>(); }
  HostBackend& backend() { return *backend_; }
  /// Sees every outgoing call, whatever the backend (the scenario runner prints them).
  void setObserver(std::function<void(const HostCallRecord&)> fn) { observer_ = std::move(fn); }

  void call(const std::string& method);
  void call(const std::string& method, const std::string& object, const std::string& reply, const std::string& value);

  /// Queues a message from the host; safe from any thread.
  void post(std::string object, std::string method, std::string value);
  /// Delivers the queued messages (the engine calls this at the start of each frame).
  void deliver();

 private:
  Engine& engine_;
  std::unique_ptr<HostBackend> backend_;
  std::function<void(const HostCallRecord&)> observer_;
  std::mutex mutex_;
  struct Message {
    std::string object, method, value;
  };
  std::vector<Message> queue_;
  // The batch being delivered; it trades places with the queue each frame, so both keep their
  // room. A delivery started by a message's own handler uses a list of its own.
  std::vector<Message> batch_;
  bool delivering_ = false;
  static constexpr size_t kMessagesReserved = 16;
};

HostBridge& hostOf(Engine& e);

}  // namespace eng
