// One wiring of an engine for every entry point (the scenario runner, the headless demo and
// the desktop player): the component types, the log sink, the host and its observer, the
// settings, the store (a file, or a temporary one removed with its journal files) and the
// build list.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/status.h"
#include "engine/host/host.h"

namespace app {

/// Where the engine's store lives.
struct StoreChoice {
  /// A file that stays (the player's store, a scenario's "store"); empty: a temporary file.
  std::string file;
  /// The temporary file's name in the system's temporary folder, made unique with the process
  /// id and a count ("he-demo" -> "he-demo-<pid>-<n>.db"). It starts empty and is removed, with
  /// its -wal and -shm journal files, when the engine goes.
  std::string temporaryPrefix = "he-store";
};

/// What an entry point wants of its engine. `Bootstrap::wire` runs the steps in the order of
/// these fields and stops at the first one that fails.
struct Wiring {
  /// Set: every log line goes here and nowhere else (the console and the capture are off).
  std::function<void(const eng::LogLine&)> logSink;
  /// Sees every outgoing host call, whatever the backend.
  std::function<void(const eng::HostCallRecord&)> hostObserver;
  /// A settings file, read into `settings` (relative names in it start at its folder).
  std::string settingsFile;
  /// Settings applied with applySettings when an object (null: none).
  eng::Json settings;
  std::string settingsBase = ".";          ///< Where relative file names in `settings` start.
  std::string settingsWhere = "settings";  ///< The start of a settings error.
  /// Runs once the settings are applied (the runner's own keys); may choose the store.
  std::function<eng::Status(eng::Engine&, StoreChoice&)> afterSettings;
  StoreChoice store;
  /// Runs once the store is open, before the build list (the runner's timeline and assets).
  std::function<eng::Status(eng::Engine&)> beforeBuild;
  /// The build list file; empty: `build` as given (a runner's single scene). Neither: no list.
  std::string buildFile;
  std::vector<eng::BuildEntry> build;
  /// The error for an empty build list; empty: "<file name>: the build list names no scene".
  std::string emptyBuildError;
};

/// Chooses the run's language (the "language" setting, otherwise the system's locale) and reads
/// the text table "texts.json" beside `buildFile`. Without that file texts are shown as written
/// (one information line); a malformed one is one error line naming the file, and texts are
/// then shown as written too: the game still starts.
void loadTexts(eng::Engine& e, const std::string& buildFile);

/// An engine made for an entry point, and what goes with it.
class Bootstrap {
 public:
  /// Registers every component type and makes the engine (with its default services).
  Bootstrap();
  /// Closes the store, then removes a temporary store with its journal files.
  ~Bootstrap();
  Bootstrap(const Bootstrap&) = delete;
  Bootstrap& operator=(const Bootstrap&) = delete;

  eng::Engine& engine() { return *engine_; }
  /// Wires the engine as `w` asks; on an error the later steps are not run.
  eng::Status wire(Wiring w);
  /// The store file in use (empty before wire() opened one).
  const std::string& storePath() const { return storePath_; }

 private:
  void removeTemporary();
  std::string storePath_;
  std::string temporary_;                // removed at the end when set
  std::unique_ptr<eng::Engine> engine_;  // goes before the temporary file is removed
};

}  // namespace app
