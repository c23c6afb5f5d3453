// Scene files: JSON trees of objects with components and their designer fields by name,
// validated in full before anything of the scene is kept. See docs/scene-format.md.
#pragma once

#include <string>
#include <vector>

#include "engine/core/engine.h"

namespace eng {

inline constexpr int kSceneFormat = 1;

/// Builds the objects of `doc` into `scene` (the engine must be assembling it, as a scene
/// loader is). Returns one error naming file, object path, field and value, or empty.
/// `file` names the document in messages.
std::string buildScene(Engine& e, Scene& scene, const Json& doc, const std::string& file);

/// Reads and parses a JSON file; returns an error text or empty.
std::string readJsonFile(const std::string& path, Json& out);

/// Reads a build list ({"format": 1, "assets": file?, "scenes": [{"name", "file"}]}) and
/// returns its entries, each loading its file when the scene is loaded. Also loads the
/// assets file it names (materials and animation clips) into the engine.
std::string loadBuildList(Engine& e, const std::string& path, std::vector<BuildEntry>& out);

/// Reads an assets document ({"materials": [...], "animationClips": [...]}) into the engine.
std::string loadAssets(Engine& e, const Json& doc, const std::string& file);

/// A loader for one scene file.
SceneLoader sceneFileLoader(std::string path);

/// JSON of every object of the loaded scenes: path, active, world position and rotation,
/// and each component's type, enabled state and every registered field.
Json dumpState(Engine& e);

}  // namespace eng
