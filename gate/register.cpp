// Registration of the area and calendar gate.
#include "gate/register.h"

#include "gate/area_ad_mgr.h"

void registerGateTypes(eng::Registry& r) {
  r.add<AreaAdMgr>();
}
