// The game's settings file (see docs/settings.md): host backend and simulated-host answers,
// the mail-domain suffix, and later ones. Shared by the scenario runner and the player.
#pragma once

#include <string>

#include "engine/core/engine.h"

namespace app {

/// Applies settings to an engine; relative file names start at `baseDir`.
/// Returns an error text (and changes nothing further) or empty.
std::string applySettings(eng::Engine& e, const eng::Json& settings, const std::string& baseDir);

/// The keys applySettings reads (the scenario runner's own settings are others).
bool isGameSetting(const std::string& key);

}  // namespace app
