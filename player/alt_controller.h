// A second, simpler character controller (camera-relative moves, gravity that accumulates,
// sprint without stamina, flashlight on "Fire1"), footsteps played from animation events,
// and pushing loose bodies away when the mover runs into them.
#pragma once

#include "engine/media/animation.h"
#include "engine/media/assets.h"
#include "engine/media/audio.h"
#include "engine/physics/physics.h"

class PlayerController : public eng::ComponentOf<PlayerController> {
 public:
  static constexpr const char* kTypeName = "PlayerController";
  static void describe(eng::TypeBuilder<PlayerController>& b);

  float moveSpeed = 0;        ///< Metres per second on the ground.
  float speedMultiplier = 0;  ///< Applied to moveSpeed when a sprint starts.
  float gravityScale = 0;
  eng::Ref<eng::CharacterController> cc;
  eng::Vec3 moveDirection{0};  ///< Last frame's velocity; its vertical part carries over.
  eng::Ref<eng::Animator> anim;
  eng::Ref<eng::GameObject> pivot;  ///< Its heading is adopted while steering.
  float rotateSpeed = 0;            ///< Fraction of the model's remaining turn per second.
  eng::Ref<eng::GameObject> playerModel;
  bool isSprinting = false;
  eng::Ref<eng::GameObject> flashlight;
  bool lightOn = false;

  void Sprint(bool isSprinting);
  void FlashlightOn();
  void FlashlightOff();
  void start() override;
  void update() override;

 private:
  eng::AnimatorParameter groundedParam_{"isGrounded"}, speedParam_{"Speed"};  // set every frame
};

class FootSteps : public eng::ComponentOf<FootSteps> {
 public:
  static constexpr const char* kTypeName = "FootSteps";
  static void describe(eng::TypeBuilder<FootSteps>& b);

  std::vector<eng::ClipRef> stepAudioClips;  ///< Entries may be empty.
  eng::Ref<eng::AudioSource> audioSource;
  bool stepped = false;
  bool steppedSprint = false;

  void StepFoot() { step(stepped); }
  void LiftFoot() { stepped = false; }
  void StepFootSprint() { step(steppedSprint); }
  void LiftFootSprint() { steppedSprint = false; }
  void start() override { audioSource = object().getComponent<eng::AudioSource>(); }

 private:
  void step(bool& flag);
};

class ObstaclePush : public eng::ComponentOf<ObstaclePush> {
 public:
  static constexpr const char* kTypeName = "ObstaclePush";
  static void describe(eng::TypeBuilder<ObstaclePush>& b);
  float forceMagnitude = 0;
  void onMoverHit(const eng::MoverHit& hit) override;
};
