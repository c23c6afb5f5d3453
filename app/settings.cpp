// Applying the settings file.
#include "app/settings.h"

#include <filesystem>

#include "engine/host/simulated_host.h"
#include "engine/scene/scene_file.h"

namespace app {

bool isGameSetting(const std::string& key) {
  return key == "host" || key == "simulatedHost" || key == "mailDomain" || key == "geoHost" || key == "caBundle" ||
         key == "volume" || key == "fullscreen" || key == "bindings" || key == "quality";
}

std::string applySettings(eng::Engine& e, const eng::Json& s, const std::string& baseDir) {
  if (!s.is_object()) return "settings: expected a JSON object";
  for (const char* key : {"mailDomain", "geoHost", "caBundle"})
    if (s.contains(key)) {
      if (!s[key].is_string()) return std::string("settings: ") + key + ": expected a text";
      std::string v = s[key].get<std::string>();
      if (std::string(key) == "caBundle" && !v.empty()) v = (std::filesystem::path(baseDir) / v).string();
      e.setSetting(key, v);
    }
  if (s.contains("volume")) {
    if (!s["volume"].is_number() || s["volume"].get<double>() < 0 || s["volume"].get<double>() > 1)
      return "settings: volume: a number from 0 to 1";
    e.setSetting("volume", std::to_string(s["volume"].get<double>()));
  }
  if (s.contains("fullscreen")) {
    if (!s["fullscreen"].is_boolean()) return "settings: fullscreen: expected a bool";
    e.setSetting("fullscreen", s["fullscreen"].get<bool>() ? "1" : "0");
  }
  if (s.contains("quality")) {
    if (!s["quality"].is_string() || (s["quality"] != "low" && s["quality"] != "high"))
      return "settings: quality: expected \"low\" or \"high\"";
    e.setSetting("quality", s["quality"].get<std::string>());
  }
  if (s.contains("bindings")) {
    if (!s["bindings"].is_object()) return "settings: bindings: expected {\"key name\": \"action\"}";
    for (auto it = s["bindings"].begin(); it != s["bindings"].end(); ++it) {
      if (!it->is_string()) return "settings: bindings: " + it.key() + ": expected an action name";
      e.setSetting("bind:" + it.key(), it->get<std::string>());
    }
  }
  const std::string host = s.contains("host") && s["host"].is_string() ? s["host"].get<std::string>() : "none";
  if (s.contains("host") && !s["host"].is_string()) return "settings: host: expected \"none\" or \"simulated\"";
  auto& bridge = eng::hostOf(e);
  if (host == "none") {
    bridge.setBackend(nullptr);
  } else if (host == "simulated") {
    auto sim = std::make_unique<eng::SimulatedHost>(bridge);
    if (s.contains("simulatedHost")) {
      eng::Json doc;
      if (s["simulatedHost"].is_string()) {
        const std::string path = (std::filesystem::path(baseDir) / s["simulatedHost"].get<std::string>()).string();
        if (auto err = eng::readJsonFile(path, doc); !err.empty()) return "settings: simulatedHost: " + err;
      } else {
        doc = s["simulatedHost"];
      }
      if (auto err = sim->configure(doc); !err.empty()) return "settings: " + err;
    }
    bridge.setBackend(std::move(sim));
  } else {
    return "settings: host: \"" + host + "\" is not known (\"none\" or \"simulated\"; JNI is the Android build's)";
  }
  return {};
}

}  // namespace app
