// The host bridge over JNI: a void Java method called by name on the host's activity object,
// with no arguments or exactly three strings. Every local handle is released on every path,
// and every failure (no activity, no such method, an exception thrown in Java) is caught and
// dropped. The Java side answers through the native method
//   void sendMessage(String object, String method, String value)
// registered on the activity's class, from any thread; answers are queued for the main thread.
// On Android the virtual machine and the activity come from the platform's glue (see
// docs/host-bridge.md); on the desktop, tests start a virtual machine in process.
#pragma once

#include <memory>

#include "engine/host/host.h"

struct JavaVM_;
class _jobject;

namespace eng {

class JniHost final : public HostBackend {
 public:
  /// `vm` and `activity` (a local or global reference of the calling thread) stay the
  /// caller's; the host keeps its own global reference to the activity. Registers the
  /// native answer method on the activity's class; `error` says why not, when it cannot.
  JniHost(JavaVM_* vm, _jobject* activity, HostBridge& bridge, std::string* error = nullptr);
  ~JniHost() override;
  void call(const HostCallRecord& call) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace eng
