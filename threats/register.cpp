// Registration of the threats: the monster, the hiding places, the watcher and their sounds.
#include "threats/register.h"

#include "threats/monster.h"
#include "threats/hiding_place.h"
#include "threats/enemy_ai.h"
#include "threats/threat_audio.h"

void registerThreatTypes(eng::Registry& r) {
  r.add<Monster>();
  r.add<HidingPlace>();
  r.add<enemyAI>();
  r.add<MonsterAudio>();
  r.add<DangerHeartbeat>();
}
