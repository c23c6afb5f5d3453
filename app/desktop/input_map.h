// Keyboard, mouse and gamepad to the game's input actions (SDL key codes in, actions out).
#pragma once

#include <SDL.h>

#include <set>

#include "engine/services/input.h"

namespace app {

class InputMap {
 public:
  /// Feeds one SDL event to `in`; returns true when the event was an input the game uses.
  bool handle(const SDL_Event& ev, eng::Input& in);
  /// Releases everything held (the window lost focus).
  void reset(eng::Input& in);

 private:
  void key(SDL_Keycode k, bool down, eng::Input& in);
  void axes(eng::Input& in);
  std::set<SDL_Keycode> held_;
  float padX_ = 0, padY_ = 0;
};

/// The action a key stands for, or nullptr ("Vertical"/"Horizontal" keys are axes, not here).
const char* actionForKey(SDL_Keycode k);

}  // namespace app
