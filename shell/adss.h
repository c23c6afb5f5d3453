// The one road to the host: the host call in its two forms and the ADSS facade (one
// operation per host command, the alternating ad choice, the reward callback).
#pragma once

#include <functional>

#include "common/my_helper.h"
#include "engine/host/host.h"

namespace host {
/// Host call with no arguments.
void ShowAD(eng::Engine& e, const std::string& ADName);
/// Host call with the reply object's name, the reply method and a value, in that order.
void ShowAD(eng::Engine& e, const std::string& ADName, const std::string& object, const std::string& method,
            const std::string& value);
}  // namespace host

class ADSS : public eng::ComponentOf<ADSS> {
 public:
  static constexpr const char* kTypeName = "ADSS";
  static void describe(eng::TypeBuilder<ADSS>& b);

  /// The one ADSS, found or created through MyHelper::Create.
  static ADSS& Ins(eng::Engine& e) { return MyHelper::Create<ADSS>(e); }

  /// Arms the reward callback; `owner` is checked when the reward arrives, and a reward for
  /// an owner that has gone (its scene unloaded) does nothing.
  void armReward(eng::Component& owner, std::function<void()> callback);
  bool rewardArmed() const { return static_cast<bool>(rewardCallback_); }

  void ShowCustomAd() { host::ShowAD(engine(), "ShowAD_YS"); }
  void ShowAD_JL() { host::ShowAD(engine(), "ShowAD_JL"); }
  void ShowRewardVideoAd() { host::ShowAD(engine(), "ShowAD_JL"); }
  void ShowJlVideo() { host::ShowAD(engine(), "ShowJLVideo"); }
  void ShowAD_Panel() { host::ShowAD(engine(), "ShowAD_Panel"); }
  void GameExit() { host::ShowAD(engine(), "GameExit"); }
  void CleanPackageData() { host::ShowAD(engine(), "CleanPackageData"); }
  void StartGame() { host::ShowAD(engine(), "StartGame"); }
  /// Alternates a native ad and a video ad: "ShowAD_YS", "ShowJLVideo", ... from the run's start.
  void ShowDiffrentAD();
  /// The host's reward message: runs the armed callback (text arguments are ignored).
  void RVCallBack();
  /// The run-wide counter of ShowDiffrentAD.
  static int ADTypeNum(eng::Engine& e);

 private:
  std::function<void()> rewardCallback_;
  eng::Ref<eng::Component> rewardOwner_;
};
