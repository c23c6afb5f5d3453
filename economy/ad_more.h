// The reward economy: coins and stamina in the persistent store, stamina regeneration of one
// point per two minutes up to 10, the stamina and coin buttons, the seven-claim daily sign-in
// and the raffle wheel. Sits on the root object of the reward interface, which it keeps
// across scene loads; a second copy is removed at its start.
#pragma once

#include <array>
#include <functional>

#include "engine/media/animation.h"
#include "engine/media/ui.h"

class AdMore : public eng::ComponentOf<AdMore> {
 public:
  static constexpr const char* kTypeName = "AdMore";
  static void describe(eng::TypeBuilder<AdMore>& b);

  std::array<int, 7> 签到金币{5, 10, 15, 20, 25, 30, 35};       ///< Coins of claims 1 to 7.
  std::array<int, 8> 抽奖金币{35, 40, 20, 5, 10, 25, 30, 15};   ///< Prize of wheel sectors 0 to 7.
  eng::Ref<eng::GameObject> 签到;
  eng::Ref<eng::GameObject> 抽奖;
  std::function<void()> a;  ///< Run once per frame while set (the wheel's spin step).
  int defaultTiLi = 10;     ///< Stamina given on the very first run.
  eng::Ref<eng::Text> 体力Txt;
  eng::Ref<eng::Text> 金币Txt;
  static constexpr int 原生count = 0;  ///< Nothing reads or changes it.
  eng::Ref<eng::GameObject> 主签到;
  eng::Ref<eng::GameObject> 主抽奖;
  eng::AnimationCurve curve;  ///< The wheel's speed profile over its normalised time.
  eng::Ref<eng::GameObject> 体力;

  /// Activates or deactivates the first child of this object.
  void isShow(bool show);
  /// Spends one stamina point if there is one; otherwise shows the stamina panel.
  bool judgeHaveTiLi();
  /// The same for scene bindings (the result is not used there).
  /// The same by name (scene bindings), which return nothing: what it did shows on screen (the
  /// stamina panel when none was left).
  void JudgeHaveTiLi() { (void)judgeHaveTiLi(); }

  void start() override;
  void update() override {
    if (a) {
      auto step = a;  // the step may replace or clear `a`
      step();
    }
  }

  // The raffle's spin state, for dumps and tests.
  bool isMoving = false;
  int r = -1;
  /// The sector that a draw v (0 to 100) wins.
  static int sectorOf(int v);

 private:
  // Start-up pieces.
  void signSceneInit();
  void JudgeSign();
  int GetWeekDay();
  void setYiQianDao(eng::GameObject& cell);
  void OnClickSingInBtn(eng::Ref<eng::GameObject> sp, bool isDouble);
  void ClockOutProcessed(eng::GameObject& sp);
  void raffleInit();
  void spin();
  void claim(bool isDouble);
  void InveteFun();
  void tiliInit();
  void addTiLi();
  std::string tiliLine_;  // the repeating gain line's text, built in place each time
  std::string beforeText_;  // the stored "beforeTime" as read, in room kept for it
  void coinTxtUpdate(int64_t coin);
  void 金币激励();
  void tiliFun();
  void buyTiLi();
  eng::GameObject* at(std::initializer_list<const char*> path) const;
  void bind(eng::GameObject* o, std::function<void()> fn);
  int dayOfMonth();
  int64_t localMillis();
  void showTiLi();
};
