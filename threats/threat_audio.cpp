// Footsteps and breath of the monster, and the heartbeat of the danger layer.
#include "threats/threat_audio.h"

#include <algorithm>

#include "player/player_movement.h"
#include "threats/monster.h"

void MonsterAudio::describe(eng::TypeBuilder<MonsterAudio>& b) {
  b.field("steps", &MonsterAudio::steps);
  b.field("breath", &MonsterAudio::breath);
  b.field("stepSFX", &MonsterAudio::stepSFX);
  b.field("strideLength", &MonsterAudio::strideLength).unit("metres").min(0.1);
  b.field("calmBreathVolume", &MonsterAudio::calmBreathVolume).min(0).max(1);
  b.field("chaseBreathVolume", &MonsterAudio::chaseBreathVolume).min(0).max(1);
  b.field("calmBreathPitch", &MonsterAudio::calmBreathPitch).min(0.1);
  b.field("chaseBreathPitch", &MonsterAudio::chaseBreathPitch).min(0.1);
  b.state("walked", &MonsterAudio::walked);
  b.check("steps", "on the monster's object (with its Monster)",
          [](const MonsterAudio& a) { return a.object().getComponent<Monster>() != nullptr; });
  b.check("steps", "an AudioSource for the footsteps", [](const MonsterAudio& a) { return bool(a.steps); });
}

void MonsterAudio::start() {
  monster_ = object().getComponent<Monster>();
  last_ = object().position();
}

void MonsterAudio::update() {
  walked += eng::walkedSince(last_, object().position());
  const Monster* m = monster_.get();
  const bool chasing = m && m->isChasing;
  if (eng::AudioSource* s = steps.get()) {
    s->pitch = chasing ? 1.15f : 1.0f;  // a quicker, harder tread at a run
    while (walked >= strideLength) {
      walked -= strideLength;
      s->playOneShot(stepSFX);
    }
  }
  walked = std::min(walked, strideLength);
  if (eng::AudioSource* s = breath.get()) {
    s->volume = chasing ? chaseBreathVolume : calmBreathVolume;
    s->pitch = chasing ? chaseBreathPitch : calmBreathPitch;
    if (!s->isPlaying()) s->Play();
  }
}

void DangerHeartbeat::describe(eng::TypeBuilder<DangerHeartbeat>& b) {
  b.field("monster", &DangerHeartbeat::monster);
  b.field("heartbeat", &DangerHeartbeat::heartbeat);
  b.field("farDistance", &DangerHeartbeat::farDistance).unit("metres").min(0);
  b.field("nearDistance", &DangerHeartbeat::nearDistance).unit("metres").min(0);
  b.field("chaseLevel", &DangerHeartbeat::chaseLevel).min(0).max(1);
  b.field("maxVolume", &DangerHeartbeat::maxVolume).min(0).max(1);
  b.field("calmPitch", &DangerHeartbeat::calmPitch).min(0.1);
  b.field("panicPitch", &DangerHeartbeat::panicPitch).min(0.1);
  b.field("riseRate", &DangerHeartbeat::riseRate).unit("danger per real second").min(0.01);
  b.state("danger", &DangerHeartbeat::danger);
  b.check("farDistance", "beyond nearDistance",
          [](const DangerHeartbeat& h) { return h.farDistance > h.nearDistance; });
  b.check("heartbeat", "an AudioSource for the heartbeat", [](const DangerHeartbeat& h) { return bool(h.heartbeat); });
}

void DangerHeartbeat::start() {
  if (!monster) monster = engine().findObjectOfType<Monster>();
  player_ = engine().findWithTag("Player");
  playerScript_ = player_ ? player_->getComponent<PlayerMovement>() : nullptr;
}

float DangerHeartbeat::target() const {
  const Monster* m = monster.get();
  const eng::GameObject* p = player_.get();
  if (!m || !m->isActiveAndEnabled() || !p) return 0;
  if (const PlayerMovement* pm = playerScript_.get(); pm && pm->isDead) return 0;
  const float d = glm::length(m->object().position() - p->position());
  float level = std::clamp((farDistance - d) / (farDistance - nearDistance), 0.0f, 1.0f);
  if (m->isChasing) level = std::max(level, chaseLevel);
  return level;
}

void DangerHeartbeat::update() {
  const float aim = target();
  const float step = riseRate * static_cast<float>(engine().time().unscaledDeltaTime);
  danger = aim > danger ? std::min(aim, danger + step) : std::max(aim, danger - step);
  eng::AudioSource* s = heartbeat.get();
  if (!s) return;
  s->volume = maxVolume * danger;
  s->pitch = calmPitch + (panicPitch - calmPitch) * danger;
  if (danger > 0.01f && !s->isPlaying()) s->Play();
  else if (danger <= 0.01f && s->isPlaying()) s->Stop();
}

void registerThreatAudioTypes(eng::Registry& r) {
  r.add<MonsterAudio>();
  r.add<DangerHeartbeat>();
}
