// A control that costs one stamina point: the home screen's start button goes through it, so
// a game can only start while there is stamina, and the stamina panel opens when there is none.
#pragma once

#include "engine/core/engine.h"
#include "engine/core/event.h"

class StaminaGate : public eng::ComponentOf<StaminaGate> {
 public:
  static constexpr const char* kTypeName = "StaminaGate";
  static void describe(eng::TypeBuilder<StaminaGate>& b);

  eng::Event onSpent;  ///< Fired once a stamina point has been spent (the start of a game).

  /// Spends a point through the run's reward economy (`AdMore.judgeHaveTiLi`) and fires
  /// `onSpent` when it could; with no stamina the economy shows its stamina panel and nothing
  /// is fired. Without an economy in the loaded scenes: one error line, nothing fired.
  void Spend();
};
