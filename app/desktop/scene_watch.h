// Watches a build list, the assets file it names and its scene files for saves, so that the
// player can load the current scene again while a designer edits it.
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace app {

class SceneWatch {
 public:
  /// Watches `buildFile` and what it names; the files as they are now are the baseline.
  explicit SceneWatch(std::string buildFile);
  /// Whether the build list, its assets file or the file of `currentScene` (a name in the build
  /// list) was saved since the last call. Saves of other scenes' files are taken in silently:
  /// those load from their file whenever they are entered. Only stats files while nothing changed.
  bool poll(std::string_view currentScene);

 private:
  struct Stamp {
    bool exists = false;
    timespec mtime{};
    off_t size = 0;
    ino_t inode = 0;  // an editor that saves by renaming a new file over the old one
    bool operator==(const Stamp& o) const {
      return exists == o.exists && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
             size == o.size && inode == o.inode;
    }
  };
  struct Watched {
    std::string name;  // the scene's name; empty for the build list and the assets
    std::string path;
    Stamp stamp;
  };
  static Stamp stampOf(const std::string& path);
  // Reads the file names from the build list; a list that does not parse keeps the old names.
  void readList();
  std::string buildFile_;
  Stamp buildStamp_;
  std::vector<Watched> files_;
};

}  // namespace app
