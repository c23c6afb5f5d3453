// Registration of the level flow: the level controller and the menu controller.
#include "level/register.h"

#include "level/game_manager.h"
#include "level/menu_manager.h"

void registerLevelTypes(eng::Registry& r) {
  r.add<GameManager>();
  r.add<Manager>();
}
