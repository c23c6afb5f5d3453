// The host call and ADSS.
#include "shell/adss.h"

#include "engine/core/describe.h"

namespace {
// The class-wide counter of ShowDiffrentAD: one value for the whole run, never stored.
struct AdCounter final : eng::Extension {
  explicit AdCounter(eng::Engine&) {}
  // Either 0 or 1 between calls, because ShowDiffrentAD reduces it modulo 2 before it returns.
  int value = 0;
};
}  // namespace

void host::ShowAD(eng::Engine& e, const std::string& ADName) { eng::hostOf(e).call(ADName); }

void host::ShowAD(eng::Engine& e, const std::string& ADName, const std::string& object, const std::string& method,
                  const std::string& value) {
  eng::hostOf(e).call(ADName, object, method, value);
}

void ADSS::describe(eng::TypeBuilder<ADSS>& b) {
  b.property("rewardCallback", [](const ADSS& a) { return a.rewardArmed(); });
  b.property("ADTypeNum", [](const ADSS& a) { return ADSS::ADTypeNum(a.engine()); });
  for (auto [name, fn] : std::initializer_list<std::pair<const char*, void (ADSS::*)()>>{
           {"ShowCustomAd", &ADSS::ShowCustomAd}, {"ShowAD_JL", &ADSS::ShowAD_JL},
           {"ShowRewardVideoAd", &ADSS::ShowRewardVideoAd}, {"ShowJlVideo", &ADSS::ShowJlVideo},
           {"ShowAD_Panel", &ADSS::ShowAD_Panel}, {"GameExit", &ADSS::GameExit},
           {"CleanPackageData", &ADSS::CleanPackageData}, {"StartGame", &ADSS::StartGame},
           {"ShowDiffrentAD", &ADSS::ShowDiffrentAD}, {"RVCallBack", &ADSS::RVCallBack}})
    b.op(name, fn);
}

int ADSS::ADTypeNum(eng::Engine& e) { return e.extension<AdCounter>().value; }

// There is one slot for the whole facade, so arming again replaces the earlier owner and callback,
// even if that reward has not arrived yet.
void ADSS::armReward(eng::Component& owner, std::function<void()> callback) {
  rewardOwner_ = &owner;
  rewardCallback_ = std::move(callback);
}

void ADSS::ShowDiffrentAD() {
  // Taken by reference, so the changes below are kept in the run-wide counter.
  int& n = engine().extension<AdCounter>().value;
  ++n;
  // From 0 the count becomes 1 and the custom ad is shown; from 1 it becomes 2, the video is
  // shown, and the modulo brings it back to 0.
  if (n > 1) ShowJlVideo();
  else ShowCustomAd();
  n %= 2;
}

void ADSS::RVCallBack() {
  if (!rewardCallback_ || !rewardOwner_) return;
  auto callback = rewardCallback_;  // stays armed after it has run
  // Running a copy lets the callback call armReward itself without replacing the function that is
  // being executed.
  callback();
}

// The type description of this file's component.
template const eng::TypeInfo& eng::typeOf<ADSS>();
