// `horror-escape check FILE`: loads a build list's scenes, or one scene file, the way the
// game does, and prints every load error and warning without playing anything.
#pragma once

#include <iosfwd>
#include <string>

namespace app {

/// Checks `path`: a build list (a document with "scenes") loads its assets and each of its
/// scenes in turn; any other document is loaded as one scene, with the assets.json beside it
/// or, when there is none, `gameAssets`. Prints "E line" and "W line" for each error and
/// warning, then one summary line. Returns 0 when clean, 1 with warnings only, 2 with errors.
int checkFile(const std::string& path, const std::string& gameAssets, std::ostream& out);

}  // namespace app
