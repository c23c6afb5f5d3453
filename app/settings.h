// The game's settings file (see docs/settings.md): host backend and simulated-host answers,
// the mail-domain suffix, and later ones. Shared by the scenario runner and the player.
#pragma once

#include <string>

#include "engine/core/engine.h"

namespace app {

/// Applies settings to an engine; relative file names start at `baseDir`. Errors start with
/// `where` (the file and "settings"). A key that neither the game nor the scenario runner knows
/// gets one log line and is ignored. On error, changes nothing further.
eng::Status applySettings(eng::Engine& e, const eng::Json& settings, const std::string& baseDir,
                          const std::string& where = "settings");

/// The keys applySettings reads.
bool isGameSetting(const std::string& key);
/// The scenario runner's own keys (seed, clock, frames...), which the player ignores.
bool isScenarioSetting(const std::string& key);

}  // namespace app
