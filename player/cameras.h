// The player's point of view and small camera helpers: switching the third-person and
// rear-view cameras on "Fire2", the kill camera on death, camera zones, turning towards a
// target, bounded turning from the axes, and a noisy sway along the world forward axis.
#pragma once

#include "common/level_player.h"
#include "engine/media/vcam.h"
#include "engine/physics/physics.h"

class PlayerMovement;

class CamPOVSwitcher : public eng::ComponentOf<CamPOVSwitcher> {
 public:
  static constexpr const char* kTypeName = "CamPOVSwitcher";
  static void describe(eng::TypeBuilder<CamPOVSwitcher>& b);

  bool TPSCamera = true;  ///< The third-person camera holds the higher priority of the pair.
  eng::Ref<eng::VirtualCamera> tpsCam, rearCam, killCam;  ///< "CM TPS", "CM Rear", "CM killcam".
  float togglePlayerTime = 0;  ///< Game seconds before PlayerVisibility toggles the player.
  eng::Ref<PlayerMovement> playerScript;
  eng::Ref<common::LevelRole> managerScript;
  eng::Ref<eng::GameObject> killCamRoot;   ///< "monsterCam", the kill camera's rig.
  eng::Ref<eng::GameObject> playerLookAt;  ///< "PlayerLookAt".

  void SwitchPriority();
  void CamOnDeath();
  /// Waits togglePlayerTime game seconds, then toggles the player's head (no code starts it).
  void StartPlayerVisibility() { startSequence(PlayerVisibility()); }

  void start() override;
  void update() override;

 private:
  eng::Sequence DetachCam();
  eng::Sequence PlayerVisibility();
  void raiseKillCam();
  // The detach started on the first dead frame. Each later dead frame would start another
  // whose delayed part repeats this one's (the same look-at, the rig already loose), so it
  // only raises the kill camera again while this one waits: dying makes no sequence frames.
  eng::SequenceHandle detaching_;
};

/// A trigger volume that raises `activeCam` to 1 while the player is inside and drops it to 0.
class CamSwitcher : public eng::ComponentOf<CamSwitcher> {
 public:
  static constexpr const char* kTypeName = "CamSwitcher";
  static void describe(eng::TypeBuilder<CamSwitcher>& b);
  eng::Ref<eng::VirtualCamera> activeCam;
  void onTriggerEnter(eng::Collider& other) override;
  void onTriggerExit(eng::Collider& other) override;
};

/// Turns its object about the vertical axis towards `target` while enabled.
class LookAtSimple : public eng::ComponentOf<LookAtSimple> {
 public:
  static constexpr const char* kTypeName = "LookAtSimple";
  static void describe(eng::TypeBuilder<LookAtSimple>& b);
  eng::Ref<eng::GameObject> target;
  eng::Vec3 targetPoint{0};           ///< Last horizontal direction to the target.
  eng::Quat targetRotation{1, 0, 0, 0};
  int x = 0, y = 0, z = 0;            ///< Extra rotation in degrees applied after the turn.
  float speed = 0;                    ///< Fraction of the remaining turn per second.

  void SetTarget(eng::GameObject* t) {
    target = t;
    setEnabled(true);
  }
  /// SetTarget by object path (or name) for scene bindings.
  void SetTargetByPath(const std::string& path);
  void ClearTarget() { setEnabled(false); }
  void update() override;
};

/// Turns its object from the axes, pitch within ±30 degrees and yaw at or above -30.
class CamBounds : public eng::ComponentOf<CamBounds> {
 public:
  static constexpr const char* kTypeName = "CamBounds";
  static void describe(eng::TypeBuilder<CamBounds>& b);
  float speedV = 2;  ///< Degrees of yaw per frame at full horizontal axis.
  float speedH = 2;  ///< Degrees of pitch per frame at full vertical axis.
  float rotationX = 0, rotationY = 0;
  void update() override;
};

/// Places its object on the world forward axis at amplitude × noise(game time × freq, 0).
class LateUpdateScript : public eng::ComponentOf<LateUpdateScript> {
 public:
  static constexpr const char* kTypeName = "LateUpdateScript";
  static void describe(eng::TypeBuilder<LateUpdateScript>& b);
  float amplitude = 0;
  float freq = 0;
  void lateUpdate() override;
};
