// Registration of the reward economy.
#include "economy/register.h"

#include "economy/ad_more.h"
#include "economy/stamina_gate.h"

void registerEconomyTypes(eng::Registry& r) {
  r.add<AdMore>();
  r.add<StaminaGate>();
}
