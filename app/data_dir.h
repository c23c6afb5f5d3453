// Where the game's data is: the folder that holds scenes/ (the build list, the scenes, the
// texts) and settings/. Chosen once at start, so the game runs from any current folder.
#pragma once

#include <string>

#include "engine/core/status.h"

namespace app {

/// The data folder below an executable's folder: "../share/horror-escape" (the installed
/// layout; a build tree has the same folder, linked to the sources).
std::string dataBesideExecutable(const std::string& executable);

/// Picks the data folder into `out`: `given` (the --data option) when it is not empty, else the
/// current folder when it holds scenes (a designer's working copy), else the folder beside
/// `executable`. A folder counts when it holds scenes/build.json; a `given` one that does not
/// is an error naming it, and `out` is untouched. With none found, the current folder (whose
/// missing build list is then the error the game reports).
[[nodiscard]] eng::Status findDataDir(const std::string& given, const std::string& executable, std::string& out);

/// The running program's own file (from /proc, else `argv0` as given).
std::string executablePath(const char* argv0);

}  // namespace app
