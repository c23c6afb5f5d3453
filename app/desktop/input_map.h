// Keyboard, mouse and gamepad to the game's input actions (SDL key codes in, actions out).
#pragma once

#include <SDL.h>

#include <map>
#include <set>
#include <string>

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

 private:
  void key(SDL_Keycode k, bool down, eng::Input& in);
  void axes(eng::Input& in);
  std::set<SDL_Keycode> held_;
  std::map<SDL_Keycode, std::string> custom_;
  float padX_ = 0, padY_ = 0;
};

/// The action a key stands for, or nullptr ("Vertical"/"Horizontal" keys are axes, not here).
const char* actionForKey(SDL_Keycode k);

}  // namespace app
