// Registration of the player: movement, cameras, the alternative controller and its steps.
#include "player/register.h"

#include "player/player_movement.h"
#include "player/cameras.h"
#include "player/alt_controller.h"
#include "player/floor_steps.h"

void registerPlayerTypes(eng::Registry& r) {
  r.add<PlayerMovement>();
  r.add<CamPOVSwitcher>();
  r.add<CamSwitcher>();
  r.add<LookAtSimple>();
  r.add<CamBounds>();
  r.add<LateUpdateScript>();
  r.add<PlayerController>();
  r.add<FootSteps>();
  r.add<ObstaclePush>();
  r.add<FloorSteps>();
}
