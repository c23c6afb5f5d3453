// Registration of the reward economy.
#include "economy/register.h"

#include "economy/ad_more.h"

void registerEconomyTypes(eng::Registry& r) {
  r.add<AdMore>();
}
