// A host for the desktop player, demos and scenarios, driven by a settings file:
//   {"answers": [{"call": "SetEmail", "value": "support", "after": 0.5}, ...],
//    "reward": {"after": 2.0}}
// A registration call named in "answers" is answered (to the object and method it names)
// after the given real seconds; "ShowAD_JL" is answered with "RVCallBack" to "ADSS".
#pragma once

#include <string>
#include <vector>

#include "engine/host/host.h"

namespace eng {

class SimulatedHost final : public HostBackend {
 public:
  explicit SimulatedHost(HostBridge& bridge) : bridge_(bridge) {}
  /// Reads the settings; returns an error text (nothing changed) or empty.
  std::string configure(const Json& settings);
  void call(const HostCallRecord& call) override;
  void tick(double realSeconds) override;
  /// A reward video is "playing" until this real time (the desktop player shows an overlay).
  double rewardPlayingUntil() const { return rewardDue_; }

 private:
  struct Answer {
    std::string call, value;
    double after;
  };
  struct Pending {
    double due;
    std::string object, method, value;
  };
  HostBridge& bridge_;
  std::vector<Answer> answers_;
  double rewardAfter_ = -1;  // < 0: reward videos are never answered
  double now_ = 0;
  double rewardDue_ = -1;
  std::vector<Pending> pending_;
};

}  // namespace eng
