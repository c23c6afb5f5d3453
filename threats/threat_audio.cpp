// Footsteps, breath and mood of the monster, and the heartbeat of the danger layer.
#include "threats/threat_audio.h"

#include <algorithm>

#include "engine/media/fields.h"
#include "player/player_movement.h"
#include "threats/monster.h"

// Two components read the state of the Monster and the player in each update and turn it into
// sound, without writing anything back to either. MonsterAudio derives a mood from isChasing and
// isDead, plays footsteps by the distance moved, then calls breathe(), which picks sound, pace and
// volume from the stored mood. DangerHeartbeat takes an aim from target(), eases danger towards
// it, and derives both volume and beat rate from danger. Breaths, searching and heartbeat count
// unscaled time, while footsteps depend on distance alone. References taken in start() may be
// empty and are tested before use.
void MonsterAudio::describe(eng::TypeBuilder<MonsterAudio>& b) {
  b.field("steps", &MonsterAudio::steps);
  b.field("breath", &MonsterAudio::breath);
  b.field("stepSFX", &MonsterAudio::stepSFX);
  b.field("runStepSFX", &MonsterAudio::runStepSFX);
  b.field("strideLength", &MonsterAudio::strideLength).unit("metres").min(0.1);
  b.field("stepVolume", &MonsterAudio::stepVolume).unit("share of full volume").min(0).max(1);
  b.field("runStepVolume", &MonsterAudio::runStepVolume).unit("share of full volume").min(0).max(1);
  b.field("calmBreathSFX", &MonsterAudio::calmBreathSFX);
  b.field("searchBreathSFX", &MonsterAudio::searchBreathSFX);
  b.field("chaseBreathSFX", &MonsterAudio::chaseBreathSFX);
  b.field("calmBreathInterval", &MonsterAudio::calmBreathInterval).unit("real seconds").min(0.1);
  b.field("searchBreathInterval", &MonsterAudio::searchBreathInterval).unit("real seconds").min(0.1);
  b.field("chaseBreathInterval", &MonsterAudio::chaseBreathInterval).unit("real seconds").min(0.1);
  b.field("calmBreathVolume", &MonsterAudio::calmBreathVolume).unit("share of full volume").min(0).max(1);
  b.field("searchBreathVolume", &MonsterAudio::searchBreathVolume).unit("share of full volume").min(0).max(1);
  b.field("chaseBreathVolume", &MonsterAudio::chaseBreathVolume).unit("share of full volume").min(0).max(1);
  b.field("searchTime", &MonsterAudio::searchTime).unit("real seconds").min(0);
  b.state("walked", &MonsterAudio::walked);
  b.state("mood", &MonsterAudio::mood);
  b.state("searchLeft", &MonsterAudio::searchLeft);
  b.state("nextBreath", &MonsterAudio::nextBreath);
  // start() looks for the Monster on this same object; without one, chasing stays false and the
  // mood never leaves calm.
  b.check("steps", "on the monster's object (with its Monster)",
          [](const MonsterAudio& a) { return a.object().getComponent<Monster>() != nullptr; });
  b.check("steps", "an AudioSource for the footsteps", [](const MonsterAudio& a) { return bool(a.steps); });
}

void MonsterAudio::start() {
  monster_ = object().getComponent<Monster>();
  if (eng::GameObject* p = engine().findWithTag("Player")) playerScript_ = p->getComponent<PlayerMovement>();
  // Seeds the distance measurement, so that the first update does not count the way from the
  // origin as walked.
  last_ = object().position();
  mood = static_cast<int>(MonsterMood::Calm);
  // The first breath falls anywhere within one calm interval instead of at a fixed moment after
  // the start.
  nextBreath = eng::soundRandom(engine()).range(0.0f, calmBreathInterval);
}

void MonsterAudio::update() {
  const Monster* m = monster_.get();
  const bool chasing = m && m->isChasing;
  const PlayerMovement* pm = playerScript_.get();
  const MonsterMood was = currentMood();
  MonsterMood now = was;
  // The chase flag is tested before the player's death, so the mood stays at chasing until
  // isChasing drops, even if the player is already dead. Each chasing frame refills searchLeft, so
  // a search begins with the full searchTime.
  if (chasing) {
    now = MonsterMood::Chasing;
    searchLeft = searchTime;
  } else if (pm && pm->isDead) {
    now = MonsterMood::Calm;  // it has what it came for
  } else if (was == MonsterMood::Chasing) {
    // With a searchTime of 0 the searching mood is skipped and the chase ends straight in calm.
    now = searchTime > 0 ? MonsterMood::Searching : MonsterMood::Calm;
  } else if (was == MonsterMood::Searching) {
    searchLeft -= static_cast<float>(engine().time().unscaledDeltaTime);
    if (searchLeft <= 0) now = MonsterMood::Calm;
  }
  // Stored before breathe() runs, because breathe() reads the mood back through currentMood().
  mood = static_cast<int>(now);
  if (now != was) {
    // A change of mood cuts the breath it was drawing: the next one is of the new mood.
    if (eng::AudioSource* s = breath.get()) s->Stop();
    // The other changes keep the wait already running. After a chase that is at most 0.6 * 1.15 =
    // 0.69 s with the default interval, so the first sniff follows quickly.
    if (now == MonsterMood::Chasing) nextBreath = 0;  // a pant as it sets off
  }

  walked += eng::walkedSince(last_, object().position());
  if (eng::AudioSource* s = steps.get()) {
    const bool run = now == MonsterMood::Chasing;
    const eng::ClipRef& clip = run && runStepSFX ? runStepSFX : stepSFX;
    // Pays out whole strides and keeps the remainder: 2.5 m at a stride of 1.1 m gives two steps
    // and leaves 0.3 m. strideLength must stay above zero, or this loop would not end.
    while (walked >= strideLength) {
      walked -= strideLength;
      s->volume = run ? runStepVolume : stepVolume;
      // Each step draws its own pitch so that repeats of one clip differ. The two ranges do not
      // overlap, so a running step is always pitched above a walking one.
      s->pitch = eng::soundRandom(engine()).range(run ? 1.05f : 0.92f, run ? 1.15f : 1.02f);
      s->playOneShot(clip);
    }
  }
  // Matters only while there is no steps source and the loop above is skipped: the distance then
  // stops at one stride, so a source assigned later starts with one step and not a burst.
  walked = std::min(walked, strideLength);
  breathe(static_cast<float>(engine().time().unscaledDeltaTime));
}

// Counts down to the next breath and plays it in the current mood. Without a breath source the
// countdown stands still.
void MonsterAudio::breathe(float dt) {
  eng::AudioSource* s = breath.get();
  if (!s) return;
  const MonsterMood now = currentMood();
  const eng::ClipRef& clip = now == MonsterMood::Chasing    ? chaseBreathSFX
                             : now == MonsterMood::Searching ? searchBreathSFX
                                                             : calmBreathSFX;
  const float interval = now == MonsterMood::Chasing    ? chaseBreathInterval
                         : now == MonsterMood::Searching ? searchBreathInterval
                                                         : calmBreathInterval;
  s->volume = now == MonsterMood::Chasing ? chaseBreathVolume : now == MonsterMood::Searching ? searchBreathVolume : calmBreathVolume;
  // A breath always ends before the next starts, so the mood changes at the next breath.
  nextBreath = std::min(nextBreath - dt, interval * 1.2f);
  if (nextBreath > 0) return;
  // The pace wanders a little, so that no two breaths come at quite the same spacing.
  eng::Random& r = eng::soundRandom(engine());
  nextBreath = interval * r.range(0.85f, 1.15f);
  s->pitch = r.range(0.95f, 1.05f);
  s->playOneShot(clip);
}

void DangerHeartbeat::describe(eng::TypeBuilder<DangerHeartbeat>& b) {
  b.field("monster", &DangerHeartbeat::monster);
  b.field("heartbeat", &DangerHeartbeat::heartbeat);
  b.field("farDistance", &DangerHeartbeat::farDistance).unit("metres").min(0);
  b.field("nearDistance", &DangerHeartbeat::nearDistance).unit("metres").min(0);
  b.field("chaseLevel", &DangerHeartbeat::chaseLevel).unit("share of full level").min(0).max(1);
  b.field("hideLevel", &DangerHeartbeat::hideLevel).unit("share of full level").min(0).max(1);
  b.field("maxVolume", &DangerHeartbeat::maxVolume).unit("share of full volume").min(0).max(1);
  b.field("hideVolume", &DangerHeartbeat::hideVolume).unit("share of full volume").min(0).max(1);
  b.field("calmRate", &DangerHeartbeat::calmRate).unit("beats per minute").min(20).max(240);
  b.field("panicRate", &DangerHeartbeat::panicRate).unit("beats per minute").min(20).max(240);
  b.field("riseRate", &DangerHeartbeat::riseRate).unit("danger per real second").min(0.01);
  b.state("danger", &DangerHeartbeat::danger);
  b.state("beatPhase", &DangerHeartbeat::beatPhase);
  // target() divides by the difference of the two distances, so they must not be equal.
  b.check("farDistance", "beyond nearDistance",
          [](const DangerHeartbeat& h) { return h.farDistance > h.nearDistance; });
  b.check("heartbeat", "an AudioSource for the heartbeat", [](const DangerHeartbeat& h) { return bool(h.heartbeat); });
}

void DangerHeartbeat::start() {
  // A monster set by the designer wins; the search by type only fills an empty reference.
  if (!monster) monster = engine().findObjectOfType<Monster>();
  player_ = engine().findWithTag("Player");
  playerScript_ = player_ ? player_->getComponent<PlayerMovement>() : nullptr;
}

// Any cause that makes the player's object inactive counts as hiding; a missing player does not.
bool DangerHeartbeat::playerHiding() const {
  const eng::GameObject* p = player_.get();
  return p && !p->activeInHierarchy();  // a hiding place switches the player's object off
}

float DangerHeartbeat::target() const {
  const Monster* m = monster.get();
  const eng::GameObject* p = player_.get();
  if (!m || !m->isActiveAndEnabled() || !p) return 0;
  if (const PlayerMovement* pm = playerScript_.get(); pm && pm->isDead) return 0;
  const float d = glm::length(m->object().position() - p->position());
  // Falls linearly from 1 at nearDistance to 0 at farDistance: with the defaults, 9 m gives (16 -
  // 9) / 14 = 0.5. A chase then lifts that to 0.6, and does so at any distance, whereas the hiding
  // minimum applies only within farDistance.
  float level = std::clamp((farDistance - d) / (farDistance - nearDistance), 0.0f, 1.0f);
  if (m->isChasing) level = std::max(level, chaseLevel);
  if (playerHiding() && d < farDistance) level = std::max(level, hideLevel);
  return level;
}

void DangerHeartbeat::update() {
  const float aim = target();
  const float dt = static_cast<float>(engine().time().unscaledDeltaTime);
  const float step = riseRate * dt;
  // Moves by at most one step and stops exactly at the aim, so danger cannot overshoot or swing
  // around it. At the default rate of 1.5, going from 0 to 1 takes two thirds of a second.
  danger = aim > danger ? std::min(aim, danger + step) : std::max(aim, danger - step);
  eng::AudioSource* s = heartbeat.get();
  if (!s) return;
  s->volume = (playerHiding() ? hideVolume : maxVolume) * danger;
  if (danger <= 0.01f) {
    beatPhase = -1;  // not beating: the first beat comes at once when danger returns
    return;
  }
  // One beat per cycle of the phase; a quicker heart plays the same beat more often.
  if (beatPhase < 0) {
    beatPhase = 0;
    s->playOneShot(s->clip);
    return;
  }
  // Adding up phase lets the rate change in mid-beat without a jump. At danger 0.5 the defaults
  // give 62 + 88 * 0.5 = 106 beats per minute, about 1.77 cycles per second.
  beatPhase += dt * rate() / 60;
  if (beatPhase >= 1) {
    // Subtracting 1 instead of resetting to 0 keeps the overshoot, so the rhythm does not drift
    // with the frame length. At most one beat is played per update.
    beatPhase -= 1;
    s->playOneShot(s->clip);
  }
}

// The type descriptions of this file's components.
template const eng::TypeInfo& eng::typeOf<MonsterAudio>();
template const eng::TypeInfo& eng::typeOf<DangerHeartbeat>();
