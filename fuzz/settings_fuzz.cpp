// libFuzzer target: any bytes as a settings file, applied to an engine as the player and the
// scenario runner do. A settings file gives an error or applies; it never crashes, leaks or
// hangs, and every line it causes is one line of bounded length.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/settings.h"
#include "engine/scene/scene_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Files the settings name are looked for in an empty folder of their own.
  static const std::string base = [] {
    const auto dir = std::filesystem::temp_directory_path() / "he-settings-fuzz";
    std::filesystem::create_directories(dir);
    return dir.string();
  }();
  eng::Json doc;
  if (!eng::parseJson(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json", doc).ok()) return 0;
  eng::Engine e;
  e.log().setConsole(false);
  const eng::Status st = app::applySettings(e, doc, base, "fuzz.json: settings");
  if (!st.ok() && (st.message().find('\n') != std::string::npos || st.message().size() > 4096)) __builtin_trap();
  for (const eng::LogLine& l : e.log().lines())
    if (l.text.find('\n') != std::string::npos || l.text.size() > 4096) __builtin_trap();
  return 0;
}
