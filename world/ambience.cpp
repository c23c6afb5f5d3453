// The ambient beds of the level's areas.
#include "world/ambience.h"

#include <algorithm>
#include <string>

#include "engine/media/fields.h"
#include "engine/media/render.h"

// Two components fade a looping source in and out through a level between 0 and 1, which scales
// the volume, starts the source above 0 and stops it at 0. AmbientBed raises its level while the
// listener is inside the SoundZone on its object, and there also plays random events from a ring
// of emitters that awake() creates as child objects. AnimatorMusic works from an Animator's
// trigger count, compared with the count it saw last. Fades use unscaled time, while the wait
// between events uses game time.
void AmbientBed::describe(eng::TypeBuilder<AmbientBed>& b) {
  b.state("bed", &AmbientBed::bed);
  b.field("events", &AmbientBed::events);
  b.field("bedVolume", &AmbientBed::bedVolume).unit("share of full volume").min(0).max(1);
  b.field("eventVolume", &AmbientBed::eventVolume).unit("share of full volume").min(0).max(1);
  b.field("minInterval", &AmbientBed::minInterval).unit("game seconds").min(0.1);
  b.field("maxInterval", &AmbientBed::maxInterval).unit("game seconds").min(0.1);
  b.field("fadeRate", &AmbientBed::fadeRate).unit("volume per real second").min(0.01);
  b.field("emitters", &AmbientBed::emitters).unit("sound sources").min(1).max(8);
  b.state("level", &AmbientBed::level);
  b.state("timer", &AmbientBed::timer);
  // The wait between events is drawn from minInterval up to maxInterval, so the two must be in
  // order.
  b.check("maxInterval", "not below minInterval", [](const AmbientBed& a) { return a.maxInterval >= a.minInterval; });
  b.check("bed", "on an object with a SoundZone",
          [](const AmbientBed& a) { return a.object().getComponent<eng::SoundZone>() != nullptr; });
}

// Returns false without a zone, with the zone switched off or without a listener pose, so in each
// of these cases the bed fades out instead of being cut.
bool AmbientBed::listenerInside() {
  // The zone first: a bed whose zone is off needs no search for the listener.
  const eng::SoundZone* z = zone_.get();
  if (!z || !z->isActiveAndEnabled()) return false;
  eng::ListenerPose pose;
  return eng::listenerPose(engine(), pose) && z->contains(pose.position);
}

// The emitters are made with the level, not in its first frame.
void AmbientBed::awake() {
  emitters_.clear();
  for (int i = 0; i < emitters; ++i) {
    eng::GameObject& o = engine().createObject("Emitter" + std::to_string(i), &object());
    auto& s = o.addComponent<eng::AudioSource>();
    s.spatial = true;
    s.minDistance = 1.5f;
    s.maxDistance = 25;
    s.volume = eventVolume;
    emitters_.push_back(&s);
  }
}

// The bed's source and its zone are both taken from this object. The source is set to loop,
// unplaced and silent, whatever it was set to before; update() brings the volume up.
void AmbientBed::start() {
  bed = object().getComponent<eng::AudioSource>();
  zone_ = object().getComponent<eng::SoundZone>();
  if (eng::AudioSource* s = bed.get()) {
    s->loop = true;
    s->spatial = false;
    s->volume = 0;
  }
  level = 0;
  timer = eng::soundRandom(engine()).range(minInterval, maxInterval);
}

void AmbientBed::update() {
  const bool inside = listenerInside();
  const float step = fadeRate * static_cast<float>(engine().time().unscaledDeltaTime);
  // At a fadeRate of 0.25 a full fade takes four seconds. The clamp makes level land on exactly 0,
  // which the comparison that stops the source relies on.
  level = std::clamp(level + (inside ? step : -step), 0.0f, 1.0f);
  if (eng::AudioSource* s = bed.get()) {
    s->volume = bedVolume * level;
    if (level > 0 && !s->isPlaying()) s->Play();
    if (level == 0 && s->isPlaying()) s->Stop();
  }
  // Leaving the zone pauses the countdown without resetting it, so a return carries on with the
  // wait that was left. The two empty checks also protect the random index and the modulo by the
  // emitter count below.
  if (!inside || events.empty() || emitters_.empty()) return;
  timer -= static_cast<float>(engine().time().deltaTime);
  if (timer > 0) return;
  timer = eng::soundRandom(engine()).range(minInterval, maxInterval);
  const auto pick = static_cast<size_t>(eng::soundRandom(engine()).range(0, static_cast<int>(events.size())));
  // Taking the emitters in turn means that, with more than one, placing this event does not move
  // the source that played the one before. With three, the fourth event is back on the first.
  eng::AudioSource* s = emitters_[next_ % emitters_.size()].get();
  next_ = (next_ + 1) % emitters_.size();
  const eng::SoundZone* z = zone_.get();
  // The timer and the turn have already moved on, so an empty event slot gives one silent interval
  // and not a retry in the next frame.
  if (!s || !z || !events[pick]) return;
  // Anywhere in the zone's box: a drip overhead, a creak behind, a knock beyond the wall.
  const eng::Vec3 half = z->size / 2.0f;
  eng::Random& r = eng::soundRandom(engine());
  s->object().setPosition(z->object().position() +
                          eng::Vec3(r.range(-half.x, half.x), r.range(-half.y, half.y), r.range(-half.z, half.z)));
  s->volume = eventVolume;
  s->playOneShot(events[pick]);
}

void AnimatorMusic::describe(eng::TypeBuilder<AnimatorMusic>& b) {
  b.field("cue", &AnimatorMusic::cue);
  b.field("playTrigger", &AnimatorMusic::playTrigger);
  b.field("volume", &AnimatorMusic::volume).unit("share of full volume").min(0).max(1);
  b.field("delaySeconds", &AnimatorMusic::delaySeconds).unit("real seconds").min(0);
  b.field("fadeInSeconds", &AnimatorMusic::fadeInSeconds).unit("real seconds").min(0.01);
  b.field("fadeOutSeconds", &AnimatorMusic::fadeOutSeconds).unit("real seconds").min(0.01);
  b.state("level", &AnimatorMusic::level);
  b.state("cuedFor", &AnimatorMusic::cuedFor);
  b.check("playTrigger", "name the trigger that cues the music", [](const AnimatorMusic& m) { return !m.playTrigger.empty(); });
  // Accepts the same fallback that start() applies when cue is empty.
  b.check("cue", "an Animator to listen to (on the music's own object when cue is empty)", [](const AnimatorMusic& m) {
    return m.cue || m.object().getComponent<eng::Animator>() != nullptr;
  });
  b.check("volume", "an AudioSource on the music's own object",
          [](const AnimatorMusic& m) { return m.object().getComponent<eng::AudioSource>() != nullptr; });
}

void AnimatorMusic::start() {
  if (!cue) cue = object().getComponent<eng::Animator>();
  source_ = object().getComponent<eng::AudioSource>();
  if (eng::AudioSource* s = source_.get()) {
    s->loop = true;
    s->volume = 0;
  }
  // Takes the present count as the baseline, so triggers set before this point are not seen as
  // new.
  if (eng::Animator* a = cue.get()) seen_ = a->triggerCount(playTrigger);
  level = 0;
  cuedFor = 0;
}

void AnimatorMusic::lateUpdate() {
  eng::Animator* a = cue.get();
  // Without an animator the last count stands in, so losing it does not look like a new trigger.
  const int count = a ? a->triggerCount(playTrigger) : seen_;
  const bool cued = count != seen_;
  seen_ = count;
  const float dt = static_cast<float>(engine().time().unscaledDeltaTime);
  cuedFor = cued ? cuedFor + dt : 0;
  const bool rising = cued && cuedFor >= delaySeconds;
  level = std::clamp(level + (rising ? dt / fadeInSeconds : -dt / fadeOutSeconds), 0.0f, 1.0f);
  eng::AudioSource* s = source_.get();
  // The level has already been updated here, so it keeps moving even while there is no source to
  // apply it to.
  if (!s) return;
  s->volume = volume * level;
  if (level > 0 && !s->isPlaying()) s->Play();
  if (level == 0 && s->isPlaying()) s->Stop();
}

// The type descriptions of this file's components.
template const eng::TypeInfo& eng::typeOf<AmbientBed>();
template const eng::TypeInfo& eng::typeOf<AnimatorMusic>();
