// The host bridge of the browser page: each outgoing host call is a DOM event on the window
// ("horror-escape-host-call", detail {method, args}) that the publisher's page answers; the
// page's answers (switches, rewards) come back through Module.hostMessage(object, method,
// value). docs/host-bridge.md describes both sides.
#pragma once

#include "engine/host/host.h"

namespace app {

class PageHost final : public eng::HostBackend {
 public:
  /// Messages from the page go to `bridge` while this host lives.
  explicit PageHost(eng::HostBridge& bridge);
  ~PageHost() override;
  void call(const eng::HostCallRecord& call) override;
};

}  // namespace app
