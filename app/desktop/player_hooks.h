// What a platform around the player adds to it (the browser page: touch controls, the page's
// host bridge, the store's sync): called at fixed points of the player's set-up and frame.
#pragma once

#include <SDL.h>

#include "engine/core/engine.h"

namespace app {

class PlayerHooks {
 public:
  virtual ~PlayerHooks() = default;
  /// After the engine is wired and the first scene is loaded.
  virtual void ready(eng::Engine&) {}
  /// Each event before the player's own handling; true when the platform took it.
  virtual bool event(eng::Engine&, const SDL_Event&) { return false; }
  /// After the engine frame, with the drawable size and whether play (not a menu) has the input.
  virtual void afterFrame(eng::Engine&, int /*w*/, int /*h*/, bool /*playing*/) {}
  /// Inside the UI pass, over the game's own UI (an ImGui frame is open).
  virtual void drawOverlay(eng::Engine&, float /*w*/, float /*h*/) {}
};

}  // namespace app
