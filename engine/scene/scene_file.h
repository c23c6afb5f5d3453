// Scene files: JSON trees of objects with components and their designer fields by name,
// validated in full before anything of the scene is kept. See docs/scene-format.md.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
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

/// The line of the text on which each value of a parsed document stands (the line of its
/// last character: a container's opening bracket, a scalar's end). Kept by the address of
/// the value, so it holds for the document it was taken with while that is not changed.
class JsonLines {
 public:
  /// The line of `v` (1 for the first), or 0 when `v` is not a value of the document.
  int of(const Json* v) const {
    auto it = lines_.find(v);
    return it == lines_.end() ? 0 : it->second;
  }
  void set(const Json* v, int line) { lines_[v] = line; }
  void clear() { lines_.clear(); }

 private:
  std::unordered_map<const Json*, int> lines_;
};

/// Builds the objects of `doc` into `scene` (the engine must be assembling it, as a scene
/// loader is). On error, one message naming file, object path, field and value, and the line
/// of the value when `lines` (taken when `doc` was parsed) is given. Warnings (a mesh that
/// draws nothing, a pickup that never hides) go to the engine's log after a good load.
/// `file` names the document in messages.
Status buildScene(Engine& e, Scene& scene, const Json& doc, const std::string& file, const JsonLines* lines = nullptr);

/// Reads and parses a JSON file (see parseJson).
Status readJsonFile(const std::string& path, Json& out, JsonLines* lines = nullptr);

/// Parses JSON text. Nesting deeper than kMaxJsonDepth is refused before the parser runs;
/// a key given twice in one object is refused with its line (JSON leaves duplicates to the
/// reader, and taking the last one silently hides a typo). The error names `file`, the line
/// (and for syntax the column), and is one line of bounded length. `lines`, when given,
/// receives the line of every value of `out`. On error `out` is unchanged.
Status parseJson(std::string_view text, const std::string& file, Json& out, JsonLines* lines = nullptr);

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

/// Reads an assets document ({"materials": [...], "animationClips": [...], "models": [{"name",
/// "file"}]}) into the engine; model files are read from `dir` (the document's folder).
Status loadAssets(Engine& e, const Json& doc, const std::string& file, const std::string& dir = ".");

/// Sets one field of `c` from JSON the way a scene file does: the value is converted into a
/// copy and checked against the field's limits before the field is assigned, so on error the
/// component keeps its value. The error is "<Type>.<field>: <what was wrong> (value: <v>)".
/// Run-time state is not refused here (scene files refuse it; the scenario runner may set it).
Status setField(Component& c, const FieldInfo& f, const Json& value, const FieldContext& ctx);

/// A loader for one scene file. It reads the file at each load and keeps the document it
/// parsed last: a file whose bytes have not changed is not parsed again. The scene's
/// sourceHash is the hash of the file's bytes.
SceneLoader sceneFileLoader(std::string path);

/// A 64-bit FNV-1a hash of `bytes`.
uint64_t contentHash(std::string_view bytes);

/// JSON of every object of the loaded scenes: path, active, world position and rotation,
/// and each component's type, enabled state and every registered field.
Json dumpState(Engine& e);

}  // namespace eng
