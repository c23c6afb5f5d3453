// An engine for the game's tests: it knows the engine layer's types (from its construction)
// and every game folder's types, as the game's own engine does.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/engine.h"

namespace support {

class GameEngine : public eng::Engine {
 public:
  GameEngine();
};

/// Makes the build list one scene "L" of `objects` (a scene file's array of objects, read as
/// the file `file`) and loads it now: the load's error, if any.
eng::Status loadObjects(eng::Engine& e, std::string_view objects, const std::string& file);

}  // namespace support
