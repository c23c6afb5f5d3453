// The game's types registered in the engine the test drives.
#include "game_engine.h"

#include <nlohmann/json.hpp>

#include "engine/scene/scene_file.h"
#include "game/register.h"

namespace support {

GameEngine::GameEngine() { registerGameTypes(registry()); }

eng::Status loadObjects(eng::Engine& e, std::string_view objects, const std::string& file) {
  const eng::Json doc = eng::Json::parse(std::string(R"({"format": 1, "objects": )") + std::string(objects) + "}");
  e.setBuildList({{"L", [doc, file](eng::Engine& en, eng::Scene& s) { return eng::buildScene(en, s, doc, file); }}});
  return e.loadSceneNow("L");
}

}  // namespace support
