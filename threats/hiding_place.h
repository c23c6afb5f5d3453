// A hiding place: while the player stands in its volume a prompt shows; holding "Interact"
// swaps the player for a hiding stand-in, and may end the monster's chase.
#pragma once

#include "engine/physics/physics.h"

class Monster;

class HidingPlace : public eng::ComponentOf<HidingPlace> {
 public:
  static constexpr const char* kTypeName = "HidingPlace";
  static void describe(eng::TypeBuilder<HidingPlace>& b);

  eng::Ref<eng::GameObject> hideText;      ///< Prompt while the player can hide.
  eng::Ref<eng::GameObject> stopHideText;  ///< Prompt while the player hides.
  eng::Ref<eng::GameObject> normalPlayer;  ///< Deactivated while hiding.
  eng::Ref<eng::GameObject> hidingPlayer;  ///< Active only while hiding.
  eng::Ref<Monster> monsterScript;
  eng::Ref<eng::GameObject> monsterTransform;
  bool interactable = false;
  bool hiding = false;
  float loseDistance = 0;  ///< A chase ends only if the monster is farther away than this.

  void start() override;
  void update() override;
  void onTriggerStay(eng::Collider& other) override;
  void onTriggerExit(eng::Collider& other) override;
};
