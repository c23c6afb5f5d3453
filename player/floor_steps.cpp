// Footsteps by floor.
#include "player/floor_steps.h"

#include <cmath>

#include "engine/media/fields.h"

void FloorSteps::describe(eng::TypeBuilder<FloorSteps>& b) {
  b.field("audioSource", &FloorSteps::audioSource);
  b.field("defaultStep", &FloorSteps::defaultStep);
  b.field("strideLength", &FloorSteps::strideLength).unit("metres").min(0.1);
  b.field("minPitch", &FloorSteps::minPitch).unit("multiple of the clip pitch").min(0.1);
  b.field("maxPitch", &FloorSteps::maxPitch).unit("multiple of the clip pitch").min(0.1);
  b.state("walked", &FloorSteps::walked);
  b.state("lastStep", &FloorSteps::lastStep);
  b.check("maxPitch", "not below minPitch", [](const FloorSteps& f) { return f.maxPitch >= f.minPitch; });
}

const eng::ClipRef& FloorSteps::floorAt(const eng::Vec3& p) {
  const eng::SoundZone* z = eng::SoundZone::at(engine(), p);
  return z && z->footstep ? z->footstep : defaultStep;
}

void FloorSteps::start() {
  if (!audioSource) audioSource = object().getComponent<eng::AudioSource>();
  cc_ = object().getComponent<eng::CharacterController>();
  last_ = object().position();
  walked = 0;
  // Room for a step clip's name, so that recording the step in play copies it without allocating.
  lastStep.name.reserve(eng::AudioSource::kClipNameReserved);
}

void FloorSteps::update() {
  const eng::Vec3 now = object().position();
  const float d = eng::walkedSince(last_, now);
  const eng::CharacterController* cc = cc_.get();
  // In the air, or carried off by a teleport, the feet do not touch the floor.
  if (d == 0 || (cc && !cc->isGrounded())) return;
  walked += d;
  if (walked < strideLength) return;
  walked = std::fmod(walked, strideLength);
  eng::AudioSource* s = audioSource.get();
  const eng::ClipRef& clip = floorAt(now);
  if (!s || !clip) return;
  s->pitch = eng::soundRandom(engine()).range(minPitch, maxPitch);
  s->playOneShot(clip);
  lastStep = clip;
}

// The type description of this file's component.
template const eng::TypeInfo& eng::typeOf<FloorSteps>();
