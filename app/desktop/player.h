// The desktop player: an SDL2 window with the OpenGL view, the UI through Dear ImGui, sound
// and the controls, around the same engine and scenes as the headless runs.
#pragma once

#include <string>

#include "app/player_options.h"

namespace app {

/// Whether a window can be opened here (a display is set and SDL's video starts).
bool displayAvailable();
/// The log file of the desktop player: "horror-escape.log" in the folder of the store.
std::string defaultLogPath();
/// Runs the player; returns the process exit status. In the browser it sets up, hands the
/// frames to the page's loop and returns at once (0, or the set-up's failing status).
int runPlayer(const PlayerOptions& options);

}  // namespace app
