// The engine layer's own component types, in the order the component reference lists them:
// physics, navigation, animation, sound, rendering, UI and cameras. Every engine registers
// them at its construction (engine/core/engine.h).
#include "engine/core/engine.h"
#include "engine/media/animation.h"
#include "engine/media/audio.h"
#include "engine/media/render.h"
#include "engine/media/ui.h"
#include "engine/media/vcam.h"
#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"

namespace eng {

void registerEngineTypes(Registry& r) {
  r.add<BoxCollider>();
  r.add<SphereCollider>();
  r.add<CapsuleCollider>();
  r.add<Rigidbody>();
  r.add<CharacterController>();
  r.add<NavMeshAgent>();
  r.add<Animator>();
  r.add<Animation>();
  r.add<AudioSource>();
  r.add<SoundZone>();
  r.add<AudioListener>();
  r.add<MeshRenderer>();
  r.add<SkinnedMeshRenderer>();
  r.add<Light>();
  r.add<Projector>();
  r.add<ParticleSystem>();
  r.add<Camera>();
  r.add<Text>();
  r.add<Image>();
  r.add<Button>();
  r.add<Slider>();
  r.add<RawImage>();
  r.add<Wheel>();
  r.add<VirtualCamera>();
  r.add<CameraBrain>();
}

}  // namespace eng
