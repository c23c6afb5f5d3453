// Scene files: JSON trees of objects with components and their designer fields by name,
// validated in full before anything of the scene is kept. See docs/scene-format.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine.h"

namespace eng {

inline constexpr int kSceneFormat = 1;
/// Objects nested in objects that a scene may hold (a root is at depth 1).
inline constexpr int kMaxObjectDepth = 64;
/// Arrays and objects nested in any JSON document the game reads.
inline constexpr int kMaxJsonDepth = 256;
/// Bytes of a name or value quoted in an error line, and of the whole line.
inline constexpr size_t kMaxQuoted = 80;
inline constexpr size_t kMaxErrorLine = 1000;

/// Builds the objects of `doc` into `scene` (the engine must be assembling it, as a scene
/// loader is). On error, one message naming file, object path, field and value.
/// `file` names the document in messages.
Status buildScene(Engine& e, Scene& scene, const Json& doc, const std::string& file);

/// Reads and parses a JSON file.
Status readJsonFile(const std::string& path, Json& out);

/// Parses JSON text. Nesting deeper than kMaxJsonDepth is refused before the parser runs;
/// the error names `file`, the line and the column, and is one line of bounded length.
Status parseJson(std::string_view text, const std::string& file, Json& out);

/// `s` made fit for an error line: control characters escaped (\n, \u0007), cut after
/// about `max` bytes at a character boundary with "..." marking the cut.
std::string errorText(std::string_view s, size_t max = kMaxQuoted);

/// `v` as compact JSON for an error line, cut after about `max` bytes. Walks the value with
/// its own stack, so a value of any depth or size is safe to quote.
std::string errorValue(const Json& v, size_t max = kMaxQuoted);

/// Reads a build list ({"format": 1, "assets": file?, "scenes": [{"name", "file"}]}) and
/// returns its entries, each loading its file when the scene is loaded. Also loads the
/// assets file it names (materials and animation clips) into the engine. `out` is left as it
/// was on error.
Status loadBuildList(Engine& e, const std::string& path, std::vector<BuildEntry>& out);

/// Reads an assets document ({"materials": [...], "animationClips": [...]}) into the engine.
Status loadAssets(Engine& e, const Json& doc, const std::string& file);

/// Sets one field of `c` from JSON the way a scene file does: the value is converted into a
/// copy and checked against the field's limits before the field is assigned, so on error the
/// component keeps its value. The error is "<Type>.<field>: <what was wrong> (value: <v>)".
/// Run-time state is not refused here (scene files refuse it; the scenario runner may set it).
Status setField(Component& c, const FieldInfo& f, const Json& value, const FieldContext& ctx);

/// A loader for one scene file.
SceneLoader sceneFileLoader(std::string path);

/// JSON of every object of the loaded scenes: path, active, world position and rotation,
/// and each component's type, enabled state and every registered field.
Json dumpState(Engine& e);

}  // namespace eng
