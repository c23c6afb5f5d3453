// The level's answers about the player.
#include "level/level.h"

#include "engine/core/engine.h"
#include "player/player_movement.h"

namespace level {

bool playerIsDead(eng::Engine& e) {
  eng::GameObject* p = e.findWithTag("Player");
  const PlayerMovement* pm = p ? p->getComponent<PlayerMovement>() : nullptr;
  return pm && pm->isDead;
}

}  // namespace level
