// The level's answers about the player.
#include "level/level.h"

#include "common/level_player.h"
#include "engine/core/engine.h"

namespace level {

bool playerIsDead(eng::Engine& e) {
  eng::GameObject* p = e.findWithTag("Player");
  const common::PlayerRole* pm = p ? p->getComponent<common::PlayerRole>() : nullptr;
  return pm && pm->dead();
}

}  // namespace level
