// Applying the settings file.
#include "app/settings.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/host/simulated_host.h"
#include "engine/media/texts.h"
#include "engine/scene/scene_file.h"

namespace app {

// Checks the settings one by one and stores most of them in the engine as text, then chooses the
// host backend last. The first bad value ends the work with an error, and what was stored before
// it stays. The two key lists only decide which keys draw a warning, so a key newly read by
// applySettings must also be listed here or it is reported as ignored although it takes effect.
bool isGameSetting(const std::string& key) {
  return key == "host" || key == "simulatedHost" || key == "mailDomain" || key == "geoHost" || key == "caBundle" ||
         key == "geoConnectTimeout" || key == "geoTimeout" || key == "volume" || key == "hrtf" || key == "fullscreen" ||
         key == "bindings" || key == "quality" || key == "mouseTurn" || key == "mouseSpeed" || key == "trace" ||
         key == "language" || key == "debugView" || key == "seed" || key == "navCache";
}

// The runner's scenarioKeys handles just the keys listed here. One added without a branch there is
// refused as a bad value.
bool isScenarioSetting(const std::string& key) {
  return key == "seed" || key == "dt" || key == "frames" || key == "clock" || key == "clockUnixMs" ||
         key == "timeZone" || key == "store" || key == "screen";
}

namespace {
// The texts and file names among the settings (files relative to `baseDir`).
eng::Status textSettings(eng::Engine& e, const eng::Json& s, const std::string& baseDir, const std::string& w) {
  for (const char* key : {"mailDomain", "geoHost", "caBundle"})
    if (s.contains(key)) {
      if (!s[key].is_string()) return eng::Status::error(w + key + ": expected a text");
      std::string v = s[key].get<std::string>();
      // Of these three only caBundle is a file. An empty value is kept empty, since joining it
      // would yield the base folder itself; an absolute path replaces the base.
      if (std::string(key) == "caBundle" && !v.empty()) v = (std::filesystem::path(baseDir) / v).string();
      e.setSetting(key, v);
    }
  if (s.contains("navCache")) {
    // The folder of baked navigation meshes; "" keeps them in memory only.
    if (!s["navCache"].is_string()) return eng::Status::error(w + "navCache: expected a folder name, or \"\" for none");
    std::string v = s["navCache"].get<std::string>();
    // Joined only when not empty, or the "none" choice would turn into the base folder.
    if (!v.empty()) v = (std::filesystem::path(baseDir) / v).string();
    e.setSetting("navCache", v);
  }
  return {};
}
}  // namespace

eng::Status applySettings(eng::Engine& e, const eng::Json& s, const std::string& baseDir, const std::string& where) {
  if (!s.is_object()) return eng::Status::error(where + ": expected a JSON object");
  // Put before the key in messages, giving for example "settings: volume: a number from 0 to 1".
  const std::string w = where + ": ";
  // A misspelt key is reported and left out; the run goes on with the rest.
  for (auto it = s.begin(); it != s.end(); ++it)
    if (!isGameSetting(it.key()) && !isScenarioSetting(it.key()))
      e.log().warning(w + "unknown key " + eng::quoted(it.key()) + " ignored");
  if (eng::Status st = textSettings(e, s, baseDir, w); !st.ok()) return st;
  for (const char* key : {"geoConnectTimeout", "geoTimeout"})
    if (s.contains(key)) {
      // 0 is refused and 600 is accepted. The type is tested first because reading a number from
      // another type would throw.
      if (!s[key].is_number() || !(s[key].get<double>() > 0) || s[key].get<double>() > 600)
        return eng::Status::error(w + key + ": seconds, above 0 and at most 600");
      // to_string writes six decimals, so 2.5 is stored as "2.500000".
      e.setSetting(key, std::to_string(s[key].get<double>()));
    }
  if (s.contains("volume")) {
    if (!s["volume"].is_number() || s["volume"].get<double>() < 0 || s["volume"].get<double>() > 1)
      return eng::Status::error(w + "volume: a number from 0 to 1");
    e.setSetting("volume", std::to_string(s["volume"].get<double>()));
  }
  if (s.contains("hrtf")) {
    // "1" (or true) asks for binaural sound; "0" (or false) for stereo panning.
    const eng::Json& h = s["hrtf"];
    // A bool and the texts "1" and "0" end up as the same stored text. The plain number 1 is
    // refused.
    if (h.is_boolean()) e.setSetting("hrtf", h.get<bool>() ? "1" : "0");
    else if (h.is_string() && (h == "1" || h == "0")) e.setSetting("hrtf", h.get<std::string>());
    else return eng::Status::error(w + "hrtf: expected \"1\" (headphones) or \"0\" (stereo), or a bool");
  }
  if (s.contains("fullscreen")) {
    if (!s["fullscreen"].is_boolean()) return eng::Status::error(w + "fullscreen: expected a bool");
    e.setSetting("fullscreen", s["fullscreen"].get<bool>() ? "1" : "0");
  }
  if (s.contains("debugView")) {
    if (!s["debugView"].is_boolean()) return eng::Status::error(w + "debugView: expected a bool");
    e.setSetting("debugView", s["debugView"].get<bool>() ? "1" : "0");
  }
  if (s.contains("mouseTurn")) {
    if (!s["mouseTurn"].is_boolean()) return eng::Status::error(w + "mouseTurn: expected a bool");
    e.setSetting("mouseTurn", s["mouseTurn"].get<bool>() ? "1" : "0");
  }
  if (s.contains("mouseSpeed")) {
    // Both ends are allowed: 50 and 20000 pass.
    if (!s["mouseSpeed"].is_number() || !(s["mouseSpeed"].get<double>() >= 50) || s["mouseSpeed"].get<double>() > 20000)
      return eng::Status::error(w + "mouseSpeed: pixels per second, from 50 to 20000");
    e.setSetting("mouseSpeed", std::to_string(s["mouseSpeed"].get<double>()));
  }
  if (s.contains("seed")) {
    // Refuses -1 and 1.5 but takes the full unsigned 64-bit range, which is why the value is read
    // as uint64_t.
    if (!s["seed"].is_number_unsigned()) return eng::Status::error(w + "seed: expected a whole number from 0");
    e.setSetting("seed", std::to_string(s["seed"].get<uint64_t>()));
  }
  if (s.contains("trace")) {
    if (!s["trace"].is_boolean()) return eng::Status::error(w + "trace: expected a bool");
    // Switches the engine directly and, unlike the other switches here, leaves no stored setting.
    e.setTracing(s["trace"].get<bool>());
  }
  if (s.contains("quality")) {
    if (!s["quality"].is_string() || (s["quality"] != "low" && s["quality"] != "high"))
      return eng::Status::error(w + "quality: expected \"low\" or \"high\"");
    e.setSetting("quality", s["quality"].get<std::string>());
  }
  if (s.contains("language")) {
    eng::Language l;
    // Parsed only to check the code; the text itself is stored and l is dropped.
    if (!s["language"].is_string() || !eng::parseLanguage(s["language"].get<std::string>(), l))
      return eng::Status::error(w + "language: expected \"zh\" (Chinese) or \"en\" (English)");
    e.setSetting("language", s["language"].get<std::string>());
  }
  if (s.contains("bindings")) {
    if (!s["bindings"].is_object()) return eng::Status::error(w + "bindings: expected {\"key name\": \"action\"}");
    for (auto it = s["bindings"].begin(); it != s["bindings"].end(); ++it) {
      if (!it->is_string()) return eng::Status::error(w + "bindings: " + eng::quoted(it.key()) + ": expected an action name");
      // Each key gets a setting of its own: {"Space": "jump"} stores "jump" under "bind:Space".
      // Bindings visited before a bad one are already stored when the error returns.
      e.setSetting("bind:" + it.key(), it->get<std::string>());
    }
  }
  // A host that is not a text passes as "none" for one line only; the next line refuses it before
  // the backend is touched.
  const std::string host = s.contains("host") && s["host"].is_string() ? s["host"].get<std::string>() : "none";
  if (s.contains("host") && !s["host"].is_string()) return eng::Status::error(w + "host: expected \"none\" or \"simulated\"");
  auto& bridge = eng::hostOf(e);
  if (host == "none") {
    // Also reached when no host is given, so applying settings without one removes a backend set
    // earlier.
    bridge.setBackend(nullptr);
  } else if (host == "simulated") {
    // Configured fully before it is handed over, so an error in its answers leaves the bridge with
    // the backend it had.
    auto sim = std::make_unique<eng::SimulatedHost>(bridge);
    if (s.contains("simulatedHost")) {
      eng::Json doc;
      // A text names a file relative to baseDir. Anything else is taken as the inline document and
      // left for configure to judge.
      if (s["simulatedHost"].is_string()) {
        const std::string path = (std::filesystem::path(baseDir) / s["simulatedHost"].get<std::string>()).string();
        if (eng::Status err = eng::readJsonFile(path, doc); !err.ok()) return eng::Status::error(w + "simulatedHost: " + err.message());
      } else {
        doc = s["simulatedHost"];
      }
      if (eng::Status err = sim->configure(doc); !err.ok()) return eng::Status::error(w + err.message());
    }
    bridge.setBackend(std::move(sim));
  } else {
    return eng::Status::error(w + "host: " + eng::quoted(host) + " is not known (\"none\" or \"simulated\"; JNI is the Android build's)");
  }
  return {};
}

}  // namespace app
