// A host for the desktop player, demos and scenarios, driven by a settings file:
//   {"answers": [{"call": "SetEmail", "value": "support", "after": 0.5}, ...],
//    "replies": [{"call": "ShowAD_JL", "object": "ADSS", "method": "RVCallBack", "after": 2.0}],
//    "reward": {"after": 2.0}}
// A registration call named in "answers" is answered (to the object and method it names)
// after the given real seconds. A call named in "replies" is answered with the message that
// reply names. Without "replies" the one reply is "ShowAD_JL" -> "ADSS"."RVCallBack"; a reply
// without its own "after" takes the one of "reward", and without either it is never sent.
#pragma once

#include <string>
#include <vector>

#include "engine/host/host.h"

namespace eng {

class SimulatedHost final : public HostBackend {
 public:
  /// One reply: an outgoing `call` answered by `method` on the object `object` with `value`,
  /// `after` real seconds later (< 0: never).
  struct Reply {
    std::string call, object, method, value;
    double after = -1;
  };
  /// The replies when the settings name none: the reward video's.
  static std::vector<Reply> defaultReplies(double after);

  explicit SimulatedHost(HostBridge& bridge) : bridge_(bridge), replies_(defaultReplies(-1)) {}
  /// Reads the settings; on an error nothing is changed.
  Status configure(const Json& settings);
  void call(const HostCallRecord& call) override;
  void tick(double realSeconds) override;
  /// A reply (a reward video) is "playing" until this real time (the desktop player shows an
  /// overlay).
  double rewardPlayingUntil() const { return rewardDue_; }
  /// The replies in force.
  const std::vector<Reply>& replies() const { return replies_; }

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
  std::vector<Reply> replies_;
  double now_ = 0;
  double rewardDue_ = -1;
  std::vector<Pending> pending_;
};

}  // namespace eng
