// Making and wiring an engine for the runner, the demo and the player.
#include "app/bootstrap.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "app/register.h"
#include "app/settings.h"
#include "engine/media/texts.h"
#include "engine/scene/scene_file.h"
#include "engine/services/store.h"

namespace app {

namespace fs = std::filesystem;

namespace {
// Temporary stores made by this process so far: each one gets its own file.
std::atomic<unsigned> gTemporaryStores{0};
}  // namespace

void loadTexts(eng::Engine& e, const std::string& buildFile) {
  eng::Texts& texts = eng::textsOf(e);
  // A setting that does not parse as a language leaves the choice to the locale variables, passed
  // in POSIX order of precedence: LC_ALL, LC_MESSAGES, LANG.
  if (!eng::parseLanguage(e.setting("language"), texts.language))
    texts.language = eng::languageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  const fs::path file = fs::path(buildFile).parent_path() / "texts.json";
  std::error_code ec;
  // With `ec` a failed lookup does not throw; it counts as a missing file.
  if (!fs::exists(file, ec)) {
    e.log().info("texts: no " + file.string() + ": texts are shown as written");
    return;
  }
  eng::Json doc;
  // `st` stays in scope for the else branch, so the table is parsed only after a successful read,
  // and either failure ends as a log line instead of a returned error.
  if (eng::Status st = eng::readJsonFile(file.string(), doc); !st.ok())
    e.log().error(st.message() + "; texts are shown as written");
  else if (st = eng::TextTable::parse(doc, texts.table); !st.ok())
    e.log().error(file.filename().string() + ": " + st.message() + "; texts are shown as written");
}

// A clash between registered types cannot be returned from a constructor; wire() reports it as its
// first step.
Bootstrap::Bootstrap() {
  engine_ = std::make_unique<eng::Engine>();
  registerAllTypes(engine_->registry());
}

Bootstrap::~Bootstrap() {
  engine_.reset();  // closes the store first
  removeTemporary();
}

// Works whether or not the files exist: removing a missing file is no error, and other failures
// are dropped with `ec`. The path itself is kept.
void Bootstrap::removeTemporary() {
  if (temporary_.empty()) return;
  std::error_code ec;
  for (const char* s : {"", "-wal", "-shm"}) fs::remove(temporary_ + s, ec);
}

// `w` is taken by value because the steps change it: the settings file fills `settings`, a hook
// may set `store`, and the callbacks and the build list are moved out.
eng::Status Bootstrap::wire(Wiring w) {
  eng::Engine& e = *engine_;
  if (eng::Status clash = e.registry().status(); !clash.ok()) return clash;
  if (w.logSink) {
    e.log().setConsole(false);
    e.log().setCapture(false);
    e.log().setSink(std::move(w.logSink));
  }
  if (w.hostObserver) eng::hostOf(e).setObserver(std::move(w.hostObserver));

  if (!w.settingsFile.empty()) {
    if (eng::Status err = eng::readJsonFile(w.settingsFile, w.settings); !err.ok()) return err;
    w.settingsBase = fs::path(w.settingsFile).parent_path().string();
  }
  if (!w.settings.is_null())
    if (eng::Status err = applySettings(e, w.settings, w.settingsBase, w.settingsWhere); !err.ok()) return err;
  // Must run before the store is chosen below, since this hook may change `w.store`.
  if (w.afterSettings)
    if (eng::Status s = w.afterSettings(e, w.store); !s.ok()) return s;

  if (w.store.file.empty()) {
    // temporary_ remembers a single path, so the file of an earlier wire() has to go before the
    // name is replaced.
    removeTemporary();
    // The count starts at 1 and is shared by the whole process, so two engines with the same
    // prefix get names ending in "-1.db" and "-2.db".
    temporary_ = (fs::temp_directory_path() / (w.store.temporaryPrefix + "-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(++gTemporaryStores) + ".db"))
                     .string();
    removeTemporary();  // a file left by an earlier process of the same id
    storePath_ = temporary_;
  } else {
    storePath_ = w.store.file;
  }
  e.setStore(eng::openSqliteStore(storePath_, e.log()));

  if (w.beforeBuild)
    if (eng::Status s = w.beforeBuild(e); !s.ok()) return s;
  if (!w.buildFile.empty()) {
    // A build file takes precedence: entries passed in `build` are dropped.
    w.build.clear();
    if (eng::Status err = eng::loadBuildList(e, w.buildFile, w.build); !err.ok()) return err;
    if (w.build.empty())
      return eng::Status::error(w.emptyBuildError.empty()
                                    ? fs::path(w.buildFile).filename().string() + ": the build list names no scene"
                                    : w.emptyBuildError);
  } else if (w.build.empty()) {
    return {};  // no build list asked for
  }
  e.setBuildList(std::move(w.build));
  return {};
}

}  // namespace app
