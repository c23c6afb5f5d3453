// An engine for the game's tests: it knows the engine layer's types (from its construction)
// and every game folder's types, as the game's own engine does.
#pragma once

#include "engine/core/engine.h"

namespace support {

class GameEngine : public eng::Engine {
 public:
  GameEngine();
};

}  // namespace support
