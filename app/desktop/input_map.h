// Keyboard, mouse and gamepad to the game's input actions (SDL key codes in, actions out).
#pragma once

#include <SDL.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "engine/media/texts.h"
#include "engine/services/input.h"

namespace app {

class InputMap {
 public:
  /// Feeds one SDL event to `in`; returns true when the event was an input the game uses.
  bool handle(const SDL_Event& ev, eng::Input& in);
  /// Releases everything held (the window lost focus).
  void reset(eng::Input& in);
  /// Binds a key (by SDL's key name, e.g. "Q" or "Space") to a button action; false when unknown.
  bool bind(const std::string& keyName, const std::string& action);
  /// Mouse turning: while the pointer is locked, sideways motion drives "Horizontal" where no
  /// key or stick does; `fullSpeed` is the pointer speed (pixels per real second) of a full turn.
  void setMouseTurn(bool on, float fullSpeed);
  /// Once a frame, before the game reads its input: turns the motion seen since the last call
  /// (over `dt` real seconds) into the turn axis; nothing while the pointer is not `locked`.
  void frameMouse(float dt, bool locked, eng::Input& in);

 private:
  void key(SDL_Keycode k, bool down, eng::Input& in);
  void axes(eng::Input& in);
  std::set<SDL_Keycode> held_;
  std::map<SDL_Keycode, std::string> custom_;
  float padX_ = 0, padY_ = 0;
  bool mouseTurn_ = true;
  float mouseFullSpeed_ = 800;
  float mouseDx_ = 0;    // pixels moved sideways since the last frame
  float mouseAxis_ = 0;  // this frame's turn from the mouse, -1 to 1
};

/// The action a key stands for, or nullptr ("Vertical"/"Horizontal" keys are axes, not here).
const char* actionForKey(SDL_Keycode k);

/// The input a player switches to with this event, for the texts that name keys: a key, a
/// mouse click or real mouse motion is the keyboard's; a pad's button or a stick pushed past
/// its dead zone the gamepad's. Nothing for everything else: key releases, a stick at rest,
/// fingers and the mouse events SDL makes of them (the platform with touch controls decides those).
std::optional<eng::InputKind> inputKindOf(const SDL_Event& ev);

}  // namespace app
