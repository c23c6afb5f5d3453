// The game's types registered in the engine the test drives.
#include "game_engine.h"

#include "game/register.h"

namespace support {

GameEngine::GameEngine() { registerGameTypes(registry()); }

}  // namespace support
