// The host bridge's queue and call routing.
#include "engine/host/host.h"

namespace eng {

// Outgoing calls go straight to the observer, then the backend, on the caller's thread; incoming
// messages wait in a mutex-guarded queue until the frame-start hook runs deliver().
HostBridge& hostOf(Engine& e) { return e.extension<HostBridge>(); }

HostBridge::HostBridge(Engine& e) : engine_(e), backend_(std::make_unique<NoHost>()) {
  e.addFrameStartHook([this] { deliver(); });
  queue_.reserve(kMessagesReserved);
  batch_.reserve(kMessagesReserved);
}

HostBridge::~HostBridge() = default;

void HostBridge::call(const std::string& method) {
  HostCallRecord r{method, {}};
  if (observer_) observer_(r);
  backend_->call(r);
}

void HostBridge::call(const std::string& method, const std::string& object, const std::string& reply,
                      const std::string& value) {
  HostCallRecord r{method, {object, reply, value}};
  if (observer_) observer_(r);
  backend_->call(r);
}

void HostBridge::post(std::string object, std::string method, std::string value) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back({std::move(object), std::move(method), std::move(value)});
}

void HostBridge::deliver() {
  backend_->tick(engine_.realtime());
  std::vector<Message> nested;
  // A handler that re-enters deliver() must not swap batch_, which the outer loop is still
  // walking.
  std::vector<Message>& batch = delivering_ ? nested : batch_;
  const bool outer = !delivering_;
  delivering_ = true;
  struct Leave {
    HostBridge& b;
    bool outer;
    // Runs even when a handler throws; without the clear, the next swap would put old messages
    // back in the queue.
    ~Leave() {
      if (outer) {
        b.batch_.clear();
        b.delivering_ = false;
      }
    }
  } leave{*this, outer};
  {
    // Only the swap is locked, so a handler can post() without deadlock; its message waits for the
    // next deliver().
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(queue_);
  }
  for (const Message& m : batch) engine_.sendMessage(m.object, m.method, m.value);
}

}  // namespace eng
