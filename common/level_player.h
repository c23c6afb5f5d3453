// What the level controller and the player component know of each other. Their folders do
// not include each other: the level controller plays `LevelRole` and the player component
// `PlayerRole`, and each side finds and calls the other through that part only.
#pragma once

#include "engine/core/object.h"

namespace common {

/// The level controller as the player's components see it.
class LevelRole : public eng::Component {
 public:
  /// The type that plays this part in the scenes (listings and load errors name it).
  static constexpr const char* kTypeName = "GameManager";
  /// Neither the pause menu is open nor the level frozen: the player's own keys count.
  virtual bool takesPlayerInput() const = 0;
  /// Hides the in-play display (the player has died).
  virtual void HideHud() = 0;
};

/// The player component as the level controller and the shell see it.
class PlayerRole : public eng::Component {
 public:
  /// The type that plays this part in the scenes (listings and load errors name it).
  static constexpr const char* kTypeName = "PlayerMovement";
  /// The player has been killed.
  virtual bool dead() const = 0;
  /// Ends a sprint in progress (the level stops the player for a menu).
  virtual void endSprint() = 0;
};

}  // namespace common
