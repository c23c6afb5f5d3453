// The player component: tank-style steering on the capsule mover, sprinting paid for with
// stamina that drains and recharges in tenths, the flashlight, and the staged death.
// Holds the flags the rest of the game reads (isDead, canMove, isSprinting).
#pragma once

#include "common/level_player.h"
#include "engine/media/animation.h"
#include "engine/media/assets.h"
#include "engine/media/audio.h"
#include "engine/media/render.h"
#include "engine/media/ui.h"
#include "engine/physics/physics.h"

class PlayerMovement : public eng::ComponentOf<PlayerMovement, common::PlayerRole> {
 public:
  static constexpr const char* kTypeName = "PlayerMovement";
  static void describe(eng::TypeBuilder<PlayerMovement>& b);

  eng::Ref<eng::CharacterController> cc;  ///< The mover on this object, taken at start.
  eng::Ref<eng::Animator> playerAnim;     ///< First animator on this object or below, taken at start.
  float walkSpeed = 5;                    ///< Metres per second at full axis deflection.
  float speedMultiplier = 1.5f;           ///< Applied to walkSpeed when a sprint starts.
  float turnSpeed = 200;                  ///< Degrees per second at full horizontal deflection.
  float gravityScale = 0;                 ///< Factor on gravity in the vertical term of the move.
  bool isSprinting = false;
  bool canMove = false;
  bool modelVisible = false;
  bool isDead = false;
  eng::Ref<eng::Renderer> headMesh;
  eng::Ref<eng::GameObject> headFake;        ///< Template of the loose head.
  eng::Ref<eng::GameObject> canvasBlood;     ///< Blood overlay.
  eng::Ref<eng::GameObject> headSpawnPoint;  ///< Pose of the spawned head.
  eng::Ref<eng::GameObject> flashlight;
  bool lightOn = false;  ///< The scene value decides the flashlight at start.
  eng::Ref<eng::ParticleSystem> bloodFX1, bloodFX2;
  eng::Ref<eng::AudioSource> aSource;  ///< The audio source on this object, taken at start.
  eng::ClipRef screamSFX, fallSFX, goreSFX;
  eng::Ref<eng::Image> staminaBar;  ///< Fill shows stamina / maxStamina.
  float stamina = 0;                ///< The scene value is the stamina at start.
  float maxStamina = 0;
  float runCost = 0;     ///< Stamina per second while sprinting.
  float chargeRate = 0;  ///< Stamina per second of recharge, added in tenths every 0.1 s.
  eng::SequenceHandle recharge;

  void Sprint(bool isRun);
  void StopMovement();
  void FlashlightOn();
  void FlashlightOff();
  void TogglePlayer();
  void Death();

  bool dead() const override { return isDead; }
  /// Ends a sprint because a panel (pause menu, map) takes play away; a sprint key still held
  /// when play comes back sprints again.
  void endSprint() override {
    resumeSprint_ = true;
    Sprint(false);
  }

  void start() override;
  void update() override;

 private:
  void fill();
  void keepHead();
  eng::Sequence RechargeStam();
  eng::Sequence DeathRoutine();
  eng::Sequence DeathEffects();
  eng::AnimatorParameter speedParam_{"Speed"};  // set every frame: resolved once
  // Resolved at the start step, so the first sprint in play adds no parameter to the animator.
  eng::AnimatorParameter sprintParam_{"isSprinting"};
  bool resumeSprint_ = false;  // the next step of play takes a held sprint key as a press
  // The loose head, copied from headFake at the start step and kept inactive until the death
  // places it: a catch then makes no objects.
  eng::Ref<eng::GameObject> keptHead_;
};
