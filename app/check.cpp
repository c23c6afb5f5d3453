// Loading a designer's files without playing them: every scene of a build list is loaded in
// turn on one engine, so each scene's errors and warnings are found in one run.
#include "app/check.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include "app/register.h"
#include "engine/scene/scene_file.h"

namespace app {

int checkFile(const std::string& path, const std::string& gameAssets, std::ostream& out) {
  namespace fs = std::filesystem;
  // This engine does not go through Bootstrap::wire, so no settings file is applied and no store
  // file is opened here.
  eng::Engine e;
  e.log().setConsole(false);
  registerAllTypes(e.registry());
  size_t errors = 0, warnings = 0, scenes = 0;
  // Also gives the exit code, where errors outrank warnings: three scenes with one warning print
  // "check: 3 scenes, 0 errors, 1 warning" and return 1.
  const auto summary = [&] {
    out << "check: " << scenes << (scenes == 1 ? " scene, " : " scenes, ") << errors
        << (errors == 1 ? " error, " : " errors, ") << warnings << (warnings == 1 ? " warning" : " warnings") << "\n";
    return errors ? 2 : warnings ? 1 : 0;
  };
  const auto error = [&](const std::string& text) {
    out << "E " << eng::escapeLogText(text) << "\n";
    ++errors;
  };

  eng::Json doc;
  // A failure before the scene loop ends the check at once, with 0 scenes, 1 error and the result
  // 2.
  if (eng::Status err = eng::readJsonFile(path, doc); !err.ok()) {
    error(err.message());
    return summary();
  }
  std::vector<eng::BuildEntry> entries;
  // A top-level "scenes" key is what marks a build list; any other document takes the single-scene
  // branch.
  if (doc.is_object() && doc.contains("scenes")) {
    if (eng::Status err = eng::loadBuildList(e, path, entries); !err.ok()) {
      error(err.message());
      return summary();
    }
  } else {
    const fs::path beside = fs::path(path).parent_path() / "assets.json";
    const std::string assetsFile = fs::exists(beside) ? beside.string() : gameAssets;
    eng::Json assets;
    if (eng::Status err = eng::readJsonFile(assetsFile, assets); !err.ok()) {
      error(err.message());
      return summary();
    }
    if (eng::Status err = eng::loadAssets(e, assets, fs::path(assetsFile).filename().string(),
                                          fs::path(assetsFile).parent_path().string()); !err.ok()) {
      error(err.message());
      return summary();
    }
    // The lone scene becomes a one-entry build list named after its file, "cellar" for
    // "scenes/cellar.json", so both kinds of input share the loop below.
    entries.push_back({fs::path(path).stem().string(), eng::sceneFileLoader(path)});
  }
  std::vector<std::string> names;
  // The names are copied first because the entries are moved into the engine next.
  for (const eng::BuildEntry& b : entries) names.push_back(b.name);
  e.setBuildList(std::move(entries));
  for (const std::string& name : names) {
    ++scenes;
    // Without this, lines logged for one scene would be counted again for the next.
    e.log().clear();
    const eng::Status err = e.loadSceneNow(name);
    // Warnings of the load itself (and of the components' first steps) are in the log.
    for (const eng::LogLine& l : e.log().lines())
      if (l.level == eng::LogLevel::Warning) {
        out << "W " << l.text << "\n";
        ++warnings;
      } else if (l.level == eng::LogLevel::Error && l.text != err.message()) {
        // An error line equal to the returned message is skipped here, as error() below prints and
        // counts it once.
        out << "E " << l.text << "\n";
        ++errors;
      }
    // A scene that fails does not end the loop; the remaining ones are still loaded.
    if (!err.ok()) error(err.message());
  }
  return summary();
}

}  // namespace app
