// Spending a stamina point before what a control starts.
#include "economy/stamina_gate.h"

#include "economy/ad_more.h"
#include "engine/core/describe.h"

void StaminaGate::describe(eng::TypeBuilder<StaminaGate>& b) {
  b.field("onSpent", &StaminaGate::onSpent);
  b.op("Spend", &StaminaGate::Spend);
}

void StaminaGate::Spend() {
  // The economy is the one kept across scene loads, found when the control is used: a copy
  // in this scene may be the one its start-up removes.
  AdMore* economy = engine().findObjectOfType<AdMore>();
  if (!economy) {
    engine().log().error("StaminaGate: " + object().path() + ": no AdMore in the loaded scenes to spend stamina from");
    return;
  }
  if (economy->judgeHaveTiLi()) onSpent.invoke();
}

// The type description of this file's component.
template const eng::TypeInfo& eng::typeOf<StaminaGate>();
