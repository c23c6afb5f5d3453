// The player's footsteps as heard: one step per stride walked on the ground, with the step
// sound of the floor under the player, taken from the sound zone the player stands in.
#pragma once

#include "engine/media/assets.h"
#include "engine/media/audio.h"
#include "engine/physics/physics.h"

class FloorSteps : public eng::ComponentOf<FloorSteps> {
 public:
  static constexpr const char* kTypeName = "FloorSteps";
  static void describe(eng::TypeBuilder<FloorSteps>& b);

  eng::Ref<eng::AudioSource> audioSource;   ///< The steps' own source; the one on this object when empty.
  eng::ClipRef defaultStep;                 ///< Heard where no zone names a floor.
  float strideLength = 0.8f;                ///< Metres walked per step.
  float minPitch = 0.95f, maxPitch = 1.1f;  ///< Each step's pitch, picked between these.
  float walked = 0;                         ///< Runtime: units walked since the last step.
  eng::ClipRef lastStep;                    ///< Runtime: the clip of the last step played.

  /// The step clip of the floor at `p`: the zone's, else `defaultStep`.
  const eng::ClipRef& floorAt(const eng::Vec3& p);
  void start() override;
  void update() override;

 private:
  eng::Ref<eng::CharacterController> cc_;
  eng::Vec3 last_{0};
};
