// Registration of the level flow, player and camera components.
#include "level/level.h"

#include "level/game_manager.h"
#include "player/cameras.h"
#include "player/player_movement.h"

void registerLevelTypes(eng::Registry& r) { r.add<GameManager>(); }

void registerPlayerTypes(eng::Registry& r) {
  r.add<PlayerMovement>();
  r.add<CamPOVSwitcher>();
  r.add<CamSwitcher>();
  r.add<LookAtSimple>();
  r.add<CamBounds>();
  r.add<LateUpdateScript>();
}

void registerGameTypes(eng::Registry& r) {
  registerLevelTypes(r);
  registerPlayerTypes(r);
}
