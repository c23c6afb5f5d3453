// Teleport doors: the player side remembers the door volume it stands in and, on
// "Interact", runs the door transition (door opens, fade out, move, fade in, control back);
// each door names its start point and destination and switches its collider off for 5 s.
#pragma once

#include "engine/media/animation.h"
#include "engine/media/assets.h"
#include "engine/media/audio.h"
#include "engine/physics/physics.h"

class GameManager;
class PlayerMovement;

class Teleporter : public eng::ComponentOf<Teleporter> {
 public:
  static constexpr const char* kTypeName = "Teleporter";
  static void describe(eng::TypeBuilder<Teleporter>& b);

  eng::Ref<eng::GameObject> destination;  ///< Where the player arrives, and its facing.
  eng::Ref<eng::GameObject> startPoint;   ///< Where the player stands when the door opens.
  eng::Ref<eng::Animator> doorAnim;       ///< Triggers "DoorOpen", "LockJiggle".
  bool isLockedDoor = false;              ///< Marks a locked door for the scene; nothing reads it.
  eng::Ref<eng::AudioSource> aSource;     ///< On the door's object, taken at start.
  eng::ClipRef doorOpenSFX, doorCloseSFX;

  eng::GameObject* GetDestination() const { return destination.get(); }
  eng::GameObject* GetStartPoint() const { return startPoint.get(); }
  void DoorOpenAnim();
  void PlayLockedAnim();

  void start() override;

 private:
  eng::Sequence DoorSequence();
  eng::Sequence ResetTrigger();
};

class PlayerTeleport : public eng::ComponentOf<PlayerTeleport> {
 public:
  static constexpr const char* kTypeName = "PlayerTeleport";
  static void describe(eng::TypeBuilder<PlayerTeleport>& b);

  eng::Ref<eng::GameObject> currentTeleporter;  ///< The door whose volume the player is in.
  eng::Ref<eng::Animator> fadeAnim;             ///< Full-screen fade; bool "Fade".
  eng::Ref<eng::AudioSource> playerAudio;
  eng::ClipRef teleportToSFX, teleportFromSFX;
  eng::Ref<eng::GameObject> player;
  eng::Ref<eng::GameObject> playerModel;
  eng::Ref<GameManager> gmScript;
  eng::Ref<PlayerMovement> playerScript;
  float transitionTime = 1;  ///< Game seconds from the fade-out to the move.
  bool canTeleport = false;  ///< False exactly while a transition runs.
  eng::Ref<eng::Animator> playerAnim;
  eng::Ref<eng::GameObject> interactPrompt;

  void start() override;
  void update() override;
  void onTriggerEnter(eng::Collider& other) override;
  void onTriggerExit(eng::Collider& other) override;

 private:
  eng::Sequence TeleportFade(eng::Ref<eng::GameObject> door);
};
