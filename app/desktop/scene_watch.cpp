// The scene watch: file stamps (modification time, size, inode) compared on each poll.
#include "app/desktop/scene_watch.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/scene/scene_file.h"

namespace app {

// The stamp is taken before the list is read, so a save landing between the two steps shows up as
// a difference on the next poll and the list is read again.
SceneWatch::SceneWatch(std::string buildFile) : buildFile_(std::move(buildFile)) {
  buildStamp_ = stampOf(buildFile_);
  readList();
}

SceneWatch::Stamp SceneWatch::stampOf(const std::string& path) {
  struct stat st {};
  Stamp s;
  // A file that cannot be statted keeps the default stamp, so it equals itself from poll to poll,
  // while its disappearance or return counts as a change.
  if (::stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.mtime = st.st_mtim;
  s.size = st.st_size;
  s.inode = st.st_ino;
  return s;
}

void SceneWatch::readList() {
  eng::Json doc;
  if (!eng::readJsonFile(buildFile_, doc).ok() || !doc.is_object() || !doc.contains("scenes") || !doc["scenes"].is_array())
    return;
  const std::filesystem::path dir = std::filesystem::path(buildFile_).parent_path();
  std::vector<Watched> files;
  if (doc.contains("assets") && doc["assets"].is_string())
    files.push_back({"", (dir / doc["assets"].get<std::string>()).string(), {}});
  for (const eng::Json& s : doc["scenes"])
    if (s.is_object() && s.contains("name") && s["name"].is_string() && s.contains("file") && s["file"].is_string())
      files.push_back({s["name"].get<std::string>(), (dir / s["file"].get<std::string>()).string(), {}});
  for (Watched& w : files) w.stamp = stampOf(w.path);
  files_ = std::move(files);
}

bool SceneWatch::poll(std::string_view currentScene) {
  bool changed = false;
  if (const Stamp b = stampOf(buildFile_); !(b == buildStamp_)) {
    buildStamp_ = b;
    // This also stamps the listed files afresh, so the loop below compares against the new
    // baseline; `changed` is therefore set here.
    readList();
    changed = true;
  }
  for (Watched& w : files_) {
    const Stamp s = stampOf(w.path);
    if (s == w.stamp) continue;
    // Stored before the name test, so another scene's save is not reported later, once that scene
    // is current.
    w.stamp = s;
    if (w.name.empty() || w.name == currentScene) changed = true;
  }
  return changed;
}

}  // namespace app
