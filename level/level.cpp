// Registration of the level flow, player and camera components.
#include "level/level.h"

#include "level/game_manager.h"
#include "player/cameras.h"
#include "player/player_movement.h"
#include "threats/hiding_place.h"
#include "threats/monster.h"
#include "world/teleport.h"
#include "world/keycode_door.h"
#include "world/collectibles.h"
#include "level/menu_manager.h"
#include "threats/enemy_ai.h"
#include "world/proximity.h"

void registerLevelTypes(eng::Registry& r) {
  r.add<GameManager>();
  r.add<Manager>();
}

void registerPlayerTypes(eng::Registry& r) {
  r.add<PlayerMovement>();
  r.add<CamPOVSwitcher>();
  r.add<CamSwitcher>();
  r.add<LookAtSimple>();
  r.add<CamBounds>();
  r.add<LateUpdateScript>();
}

void registerThreatTypes(eng::Registry& r) {
  r.add<Monster>();
  r.add<HidingPlace>();
  r.add<enemyAI>();
}

void registerWorldTypes(eng::Registry& r) {
  r.add<Teleporter>();
  r.add<PlayerTeleport>();
  r.add<KeyCodeDoor>();
  r.add<PuzzleObjectCounter>();
  r.add<PuzzleObjectCollectee>();
  r.add<PuzzleCountHUD>();
  r.add<ProximityActivationManager>();
  r.add<ProximityRegistration>();
}

void registerGameTypes(eng::Registry& r) {
  registerLevelTypes(r);
  registerPlayerTypes(r);
  registerThreatTypes(r);
  registerWorldTypes(r);
}
