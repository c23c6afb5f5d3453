// The game's folders in the order their types are listed by the component reference.
#include "game/register.h"

#include "economy/register.h"
#include "gate/register.h"
#include "level/register.h"
#include "player/register.h"
#include "shell/register.h"
#include "threats/register.h"
#include "world/register.h"

void registerGameTypes(eng::Registry& r) {
  registerShellTypes(r);
  registerGateTypes(r);
  registerEconomyTypes(r);
  registerLevelTypes(r);
  registerPlayerTypes(r);
  registerThreatTypes(r);
  registerWorldTypes(r);
}
