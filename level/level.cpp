// Registration of the level flow, player and camera components.
#include "level/level.h"

#include "level/game_manager.h"
#include "player/cameras.h"
#include "player/player_movement.h"
#include "threats/hiding_place.h"
#include "threats/monster.h"
#include "threats/threat_audio.h"
#include "world/teleport.h"
#include "world/keycode_door.h"
#include "world/collectibles.h"
#include "level/menu_manager.h"
#include "threats/enemy_ai.h"
#include "world/proximity.h"
#include "world/ambient.h"
#include "world/hud.h"
#include "player/alt_controller.h"
#include "player/floor_steps.h"
#include "world/ambience.h"
#include "shell/adss.h"
#include "shell/switches.h"
#include "gate/area_ad_mgr.h"
#include "shell/start_screens.h"
#include "economy/ad_more.h"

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
  r.add<PlayerController>();
  r.add<FootSteps>();
  r.add<ObstaclePush>();
  r.add<FloorSteps>();
}

void registerThreatTypes(eng::Registry& r) {
  r.add<Monster>();
  r.add<HidingPlace>();
  r.add<enemyAI>();
  registerThreatAudioTypes(r);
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
  registerAmbienceTypes(r);
}

void registerShellTypes(eng::Registry& r) {
  r.add<ADSS>();
  r.add<GameName>();
  r.add<EmailManager>();
  r.add<PolicyManager>();
  r.add<KXZhuXiao>();
  r.add<MoreGameManager>();
  r.add<OrbinEventByAndMgr>();
  r.add<OrbinEventByAnd>();
  r.add<AreaAdMgr>();
  r.add<Splansh2024>();
  r.add<TarqStart>();
  r.add<homeSrc>();
  r.add<ShowAD>();
  r.add<showYSAd>();
  r.add<BaoXiangClick>();
  r.add<NoCoin>();
  r.add<HuYan>();
  r.add<OnHuYanClose>();
  r.add<AdMore>();
}

void registerGameTypes(eng::Registry& r) {
  registerShellTypes(r);
  registerLevelTypes(r);
  registerPlayerTypes(r);
  registerThreatTypes(r);
  registerWorldTypes(r);
}
