// Finding the data folder: the --data option, the current folder, or beside the executable.
#include "app/data_dir.h"

#include <filesystem>

#include "engine/services/log.h"

#ifndef HE_DATA_FROM_BIN
// Used when the build defines no path of its own; it is relative to the executable's folder.
#define HE_DATA_FROM_BIN "../share/horror-escape"
#endif

namespace app {

namespace fs = std::filesystem;

namespace {
// A missing or unreadable folder gives false, not an exception.
bool holdsScenes(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "scenes" / "build.json", ec);
}
}  // namespace

std::string dataBesideExecutable(const std::string& executable) {
  // "/usr/bin/game" gives "/usr/share/horror-escape" with the default path. The ".." is resolved
  // on the text alone, without looking at the disk.
  return (fs::path(executable).parent_path() / HE_DATA_FROM_BIN).lexically_normal().string();
}

eng::Status findDataDir(const std::string& given, const std::string& executable, std::string& out) {
  if (!given.empty()) {
    if (!holdsScenes(given))
      return eng::Status::error("--data " + eng::quoted(given) + ": no scenes/build.json in that folder");
    out = given;
    return {};
  }
  const std::string beside = dataBesideExecutable(executable);
  // The folder beside the executable wins only when the current one holds no scenes.
  out = !holdsScenes(".") && holdsScenes(beside) ? beside : ".";
  return {};
}

std::string executablePath(const char* argv0) {
  std::error_code ec;
  // This link gives the full path even when `argv0` is a bare name found through PATH.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.empty()) return self.string();
  return fs::absolute(argv0 ? argv0 : "", ec).string();
}

}  // namespace app
