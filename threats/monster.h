// The monster: patrols between points with idle waits, notices the player through its
// sphere trigger, chases at chase speed and kills within its catch distance, handing over
// to the player's death and, four seconds later, to the game over.
#pragma once

#include "engine/media/animation.h"
#include "engine/media/assets.h"
#include "engine/media/audio.h"
#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"
#include "threats/found_player.h"

class PlayerMovement;
class PlayerTeleport;
class GameManager;

class Monster : public eng::ComponentOf<Monster> {
 public:
  static constexpr const char* kTypeName = "Monster";
  static void describe(eng::TypeBuilder<Monster>& b);

  eng::Ref<eng::NavMeshAgent> enemyAI;
  eng::Ref<eng::Animator> aiAnim;  ///< Triggers "idle", "patrol", "chase", "kill".
  eng::Ref<eng::GameObject> player;
  eng::Ref<PlayerMovement> playerScript;
  eng::Ref<GameManager> managerScript;
  std::vector<eng::Ref<eng::GameObject>> destinations;  ///< The patrol points.
  float walkSpeed = 0;     ///< Metres per second while patrolling.
  float chaseSpeed = 0;    ///< Metres per second while chasing.
  float minIdleTime = 0;   ///< Game seconds.
  float maxIdleTime = 0;
  float idleTime = 0;      ///< The idle time drawn last.
  float catchDistance = 0; ///< The player is caught at this distance or closer.
  bool isWalking = false;
  bool isChasing = false;
  eng::Ref<eng::GameObject> currentDest;
  eng::Vec3 dest{0};
  int randNum = 0;
  int destinationAmount = 0;  ///< StopChase draws among this many first points.
  eng::Ref<eng::AudioSource> aSource;
  eng::ClipRef alertSFX, killSFX;
  eng::Ref<eng::Animator> chaseSFXAnim;  ///< Triggers "startChase", "stopChase", "gameOver".
  eng::Ref<eng::GameObject> chaseSFX;
  eng::Ref<eng::GameObject> bgm;          ///< Background music; deactivated at the kill.
  eng::Ref<eng::AudioSource> caughtSFX;
  eng::Ref<eng::SphereCollider> trigSphere;  ///< The detection volume.

  void ChasePlayer();
  void KillPlayer();
  void StopChase();
  void IncreaseAggro();

  void loaded() override;
  void start() override;
  /// Back after being switched off (the reward video sends it away): calm, on its patrol.
  void onEnable() override;
  void update() override;
  void onTriggerEnter(eng::Collider& other) override;
  void onTriggerStay(eng::Collider& other) override;
  void onTriggerExit(eng::Collider& other) override;

 private:
  void cancelIdle();
  void startIdle();
  void restartIdle() {
    cancelIdle();
    startIdle();
  }
  void trig(eng::Animator* a, std::initializer_list<eng::AnimatorParameter*> reset, eng::AnimatorParameter* set);
  eng::Sequence StayIdle();
  eng::Sequence KillRoutine();
  std::vector<eng::SequenceHandle> idleWaits_;
  bool started_ = false;                  // start() has run: a later enable is a return
  FoundPlayer tagged_;                    // the tagged player, found again only when gone
  eng::Ref<PlayerTeleport> teleport_;     // its teleport, looked up again when missing
  const eng::GameObject* teleportOf_ = nullptr;
  // Trigger names of aiAnim and of chaseSFXAnim, resolved once per animator.
  eng::AnimatorParameter idle_{"idle"}, patrol_{"patrol"}, chase_{"chase"}, kill_{"kill"};
  eng::AnimatorParameter startChase_{"startChase"}, stopChase_{"stopChase"}, gameOver_{"gameOver"};
};
