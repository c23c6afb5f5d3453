// Registration of the world's components: doors, collectibles, proximity, ambient effects, the
// in-play display and the places' sound.
#include "world/register.h"

#include "world/teleport.h"
#include "world/keycode_door.h"
#include "world/collectibles.h"
#include "world/proximity.h"
#include "world/ambient.h"
#include "world/hud.h"
#include "world/ambience.h"

// Adds the world's component classes to the registry it is given, one call per class, and keeps
// nothing itself. A new component class in this folder needs its own call here, together with an
// include of the header that declares it, because each call names the class as a template
// argument.
void registerWorldTypes(eng::Registry& r) {
  r.add<Teleporter>();
  r.add<PlayerTeleport>();
  r.add<KeyCodeDoor>();
  r.add<PuzzleObjectCounter>();
  r.add<PuzzleObjectCollectee>();
  r.add<PuzzleCountHUD>();
  r.add<ProximityActivationManager>();
  r.add<ProximityRegistration>();
  r.add<LightFlickerEffect>();
  r.add<LightFlickerEffectNew>();
  r.add<Elevator>();
  r.add<Timer_Event>();
  r.add<TriggerAnything>();
  r.add<SpawnAtRandomLocation>();
  r.add<RandomizeFromArray>();
  r.add<FaceCamera>();
  r.add<Billboard>();
  r.add<UIRenderTexture>();
  r.add<rotateCube>();
  r.add<OpenLink>();
  r.add<HudNotice>();
  r.add<ActiveLabel>();
  r.add<AnimatorFade>();
  r.add<AmbientBed>();
  r.add<AnimatorMusic>();
}
