// Registration of the engine layer's component types.
#include "engine/media/media.h"

#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"

namespace eng {

void registerEngineTypes(Registry& r) {
  registerPhysicsTypes(r);
  registerNavigationTypes(r);
  registerAnimationTypes(r);
  registerAudioTypes(r);
  registerRenderTypes(r);
  registerUITypes(r);
  registerCameraTypes(r);
}

}  // namespace eng
