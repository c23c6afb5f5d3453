// Scenario runner: loads scenes, applies settings, plays a timeline frame by frame and prints
// what happened in a stable, line-based form.
#include "app/runner.h"

#include <unistd.h>

#include <filesystem>
#include <iomanip>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

#include "engine/core/describe.h"
#include "engine/core/engine.h"
#include "engine/media/media.h"
#include "engine/scene/scene_file.h"
#include "app/bootstrap.h"
#include "app/register.h"
#include "app/settings.h"
#include "engine/host/host.h"

namespace app {

namespace fs = std::filesystem;
using eng::Json;

namespace {

// Plays one scenario per Run object: load turns the JSON document into a Wiring for the Bootstrap
// and opens the first scene, then go steps through the frames, applying each frame's timeline
// entries before the engine advances. The wiring's callbacks write back into the Run, so settings,
// timeline, frame times and dump frames must be read before the loop starts. Log lines, host calls
// and failed steps share one output stream and, for errors, one counter. A failed load returns 2,
// while errors during play are only counted and still return 0. printComponents stands apart and
// uses an engine of its own.
struct Step {
  int frame;
  Json entry;
};

// Frame numbers of the timeline and of dumps: the runner counts frames in an int.
constexpr int64_t kMaxFrame = 2147483647;

// A frame number from 1 to kMaxFrame, or nothing (a negative, fractional, huge or absent one).
std::optional<int> frameNumber(const Json& v) {
  // The JSON parser stores a whole number without a sign as unsigned, so -1, 1.5 and even 5.0 stop
  // here. So does a value built in code from a plain int, which is stored as signed.
  if (!v.is_number_unsigned()) return std::nullopt;
  const uint64_t f = v.get<uint64_t>();
  // Compared in 64 bits before the cast: 4294967297 would otherwise narrow to 1 and pass for a
  // real frame.
  if (f < 1 || f > static_cast<uint64_t>(kMaxFrame)) return std::nullopt;
  return static_cast<int>(f);
}

// Must stay in step with the checks in checkEntry and the branches in apply. A verb added only
// here would pass the count and then fall through to apply's last case, deactivate.
const char* kVerbs[] = {"press", "release", "hold", "axis", "call", "message", "click", "set", "activate", "deactivate"};

// Checks the keys and types that apply later reads without asking. Reading a missing key of a
// const Json is undefined, so a new verb that needs further keys must have them tested here.
eng::Status checkEntry(const Json& e) {
  if (!e.is_object()) return eng::Status::error("a timeline entry must be an object");
  // The contains test has to come first, for the same reason: e["frame"] may only be read once the
  // key is known to exist.
  if (!e.contains("frame") || !frameNumber(e["frame"])) return eng::Status::error("needs a \"frame\" from 1 to 2147483647");
  // Both none and several are refused. An entry with "press" and "release" counts 2; apply would
  // carry out just the first one it tests and silently drop the other.
  int verbs = 0;
  for (const char* v : kVerbs) verbs += e.contains(v) ? 1 : 0;
  if (verbs != 1) return eng::Status::error("needs exactly one of press, release, hold, axis, call, message, click, set, activate, deactivate");
  // "message" is left out because its value is an object, which has its own check below.
  for (const char* v : {"press", "release", "hold", "axis", "call", "click", "set", "activate", "deactivate"})
    if (e.contains(v) && !e[v].is_string()) return eng::Status::error(std::string(v) + ": expected a name or path");
  if (e.contains("axis") && (!e.contains("value") || !e["value"].is_number())) return eng::Status::error("axis: needs a number \"value\"");
  // The limit is subtracted rather than the two numbers added, so nothing can overflow. With frame
  // 2147483640, 7 frames end exactly at the limit and pass, while 8 are refused.
  if (e.contains("hold") && (!e.contains("frames") || !frameNumber(e["frames"]) ||
                             e["frames"].get<int64_t>() > kMaxFrame - *frameNumber(e["frame"])))
    return eng::Status::error("hold: needs \"frames\" of 1 or more, ending by frame 2147483647");
  if (e.contains("call") && (!e.contains("op") || !e["op"].is_string())) return eng::Status::error("call: needs an \"op\"");
  if (e.contains("set") && (!e.contains("component") || !e["component"].is_string() || !e.contains("field") ||
                            !e["field"].is_string() || !e.contains("value")))
    return eng::Status::error("set: needs \"component\", \"field\" and \"value\"");
  // "value" may be absent, and apply then sends an empty text, but a value of another type is an
  // error.
  if (e.contains("message")) {
    const Json& m = e["message"];
    if (!m.is_object() || !m.contains("object") || !m["object"].is_string() || !m.contains("method") ||
        !m["method"].is_string() || (m.contains("value") && !m["value"].is_string()))
      return eng::Status::error("message: needs {\"object\", \"method\", \"value\"} texts");
  }
  return {};
}

// Numbers become doubles whether or not they have a fraction, so 3 arrives as 3.0. Null, an array
// or an object gives the same empty argument as a missing "arg".
eng::Arg argOf(const Json& e) {
  if (!e.contains("arg")) return {};
  const Json& a = e["arg"];
  if (a.is_string()) return a.get<std::string>();
  if (a.is_boolean()) return a.get<bool>();
  if (a.is_number()) return a.get<double>();
  return {};
}

// Holds the state of a single run. The callbacks given to the bootstrap capture this, so the
// object must stay where it is, and the output stream must outlive it.
class Run {
 public:
  // Extra types have to be in the registry before load opens a scene that uses them. An empty
  // function is skipped because calling it would throw.
  Run(std::ostream& out, std::string source, const MoreTypes& moreTypes) : out_(out), source_(std::move(source)) {
    // The bootstrap has registered every type; a test may add its own.
    if (moreTypes) moreTypes(e_.registry());
  }

  int go(const Json& doc, const fs::path& base) {
    // No frame has been played yet, so this line has no frame number in brackets, unlike the lines
    // printed during play.
    if (eng::Status err = load(doc, base); !err.ok()) {
      out_ << "E " << eng::escapeLogText(err.message()) << "\n";
      return 2;
    }
    // frames_ is at most 10,000,000, so the counter cannot overflow. With 0 frames the loop is
    // skipped and only the END line follows. Timeline entries beyond the last frame are not
    // applied.
    for (int f = 1; f <= frames_; ++f) {
      // The host observer prints frame_, while log lines carry the log's own number, so both are
      // set before any step can cause output. Host calls made during loading show frame 0.
      frame_ = f;
      e_.log().setFrame(static_cast<uint64_t>(f));
      // A multimap keeps equal keys in the order they were inserted, so entries for the same frame
      // run in the order of the document.
      for (auto it = steps_.equal_range(f); it.first != it.second; ++it.first) apply(it.first->second, f);
      // Frame 1 takes dts_[0]. With three frame times listed, frames 1 to 3 use them and frame 4
      // onwards falls back to dt_.
      e_.frame(static_cast<size_t>(f - 1) < dts_.size() ? dts_[static_cast<size_t>(f - 1)] : dt_);
      // Comes after the frame, so the dump shows the results of this frame's steps and update, and
      // before the quit test, so a quitting frame is still dumped.
      if (dumps_.count(f)) out_ << "[" << f << "] DUMP " << eng::dumpState(e_).dump() << "\n";
      if (e_.quitRequested()) {
        out_ << "[" << f << "] QUIT\n";
        // The END line prints frames_ as the number played, so it is cut down to the frame that
        // asked to quit.
        frames_ = f;
        break;
      }
    }
    // Formatted in a stream of its own so that fixed notation and precision do not stick to the
    // caller's stream.
    std::ostringstream t;
    t << std::fixed << std::setprecision(3) << e_.time().time;
    out_ << "[" << frames_ << "] END frames=" << frames_ << " gameTime=" << t.str() << " errors=" << errors_ << "\n";
    return 0;
  }

 private:
  // Collects everything in a Wiring, lets the bootstrap carry it out, then loads the first scene.
  // Any error on the way ends the run before frame 1.
  eng::Status load(const Json& doc, const fs::path& base) {
    // Every refusal names the scenario (or the file it names) first.
    const std::string at = source_ + ": ";
    if (!doc.is_object()) return eng::Status::error(at + "the scenario must be a JSON object");
    // Unlike an unknown settings key, which is only warned about, an unknown scenario key refuses
    // the whole file.
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if (it.key() != "format" && it.key() != "build" && it.key() != "scene" && it.key() != "start" &&
          it.key() != "settings" && it.key() != "timeline" && it.key() != "dump" && it.key() != "assets" &&
          it.key() != "dts")
        return eng::Status::error(at + "unknown key " + eng::quoted(it.key()));
    if (!doc.contains("format") || doc["format"] != 1) return eng::Status::error(at + "\"format\" must be 1");
    Wiring w;
    // Errors logged while loading are counted too, so the total in the END line covers more than
    // the frames.
    w.logSink = [this](const eng::LogLine& l) {
      out_ << "[" << l.frame << "] " << eng::levelLetter(l.level) << " " << l.text << "\n";
      if (l.level == eng::LogLevel::Error) ++errors_;
    };
    // Every outgoing host call is printed, whatever the backend.
    w.hostObserver = [this](const eng::HostCallRecord& c) {
      // Each argument is written as a JSON string, so spaces, quotes and line breaks inside it
      // cannot split the output line.
      out_ << "[" << frame_ << "] HOST " << c.method;
      for (const std::string& a : c.args) out_ << " " << Json(a).dump();
      out_ << "\n";
    };
    w.store.temporaryPrefix = "he-scenario";
    w.emptyBuildError = at + "the build list is empty";
    // Settings: inline, or a settings file named relative to the scenario.
    std::string where = source_;
    fs::path settingsBase = base;
    if (doc.contains("settings")) {
      // A copy, because a file name is replaced below by the contents of that file.
      Json s = doc["settings"];
      if (s.is_string()) {
        const fs::path file = base / s.get<std::string>();
        where = file.string();
        // Paths inside a settings file start at that file's folder: with base "runs" and settings
        // "cfg/a.json" they start at "runs/cfg". Inline settings keep the scenario's base.
        settingsBase = file.parent_path();
        if (eng::Status err = eng::readJsonFile(file.string(), s); !err.ok()) return err;
      }
      where += ": settings";
      if (!s.is_object()) return eng::Status::error(where + ": expected an object");
      // Captures its own copies, and must be created before s is moved into the wiring below, or
      // it would hold an emptied value.
      w.afterSettings = [this, s, where, settingsBase](eng::Engine&, StoreChoice& store) {
        return scenarioKeys(s, where, settingsBase, store);
      };
      w.settings = std::move(s);
      w.settingsBase = settingsBase.string();
      w.settingsWhere = where;
    }
    // Captures doc and base by reference, so it may only be called before load returns.
    w.beforeBuild = [&](eng::Engine&) { return readTimelineAndAssets(doc, base); };
    // Scenes: a build list, or one scene file.
    if (doc.contains("build") && doc["build"].is_string()) {
      // A build list wins when the scenario names both a build and a scene.
      w.buildFile = (base / doc["build"].get<std::string>()).string();
      w.emptyBuildError = eng::errorText(w.buildFile, 200) + ": the build list is empty";
    } else if (doc.contains("scene") && doc["scene"].is_string()) {
      const fs::path p = base / doc["scene"].get<std::string>();
      // The single scene is named after its file without folder or extension: "scenes/hall.json"
      // becomes "hall", and that is the name "start" must use.
      w.build.push_back({p.stem().string(), eng::sceneFileLoader(p.string())});
    }
    if (eng::Status st = boot_.wire(std::move(w)); !st.ok()) return st;
    // front() needs at least one scene in the list, which is why this stands after the wiring has
    // succeeded.
    std::string first = e_.buildList().front().name;
    if (doc.contains("start")) {
      if (!doc["start"].is_string()) return eng::Status::error(at + "start: expected a scene name");
      first = doc["start"].get<std::string>();
      if (e_.buildIndexOf(first) < 0) return eng::Status::error(at + "start: scene " + eng::quoted(first) + " is not in the build list");
    }
    return e_.loadSceneNow(first);
  }

  // The runner's own settings keys (seed, dt, frames, clock, store, screen), after the game's.
  eng::Status scenarioKeys(const Json& s, const std::string& where, const fs::path& settingsBase, StoreChoice& storeChoice) {
    // The clock and zone are only gathered in the loop. Keys are visited in sorted order, so
    // "clock" comes before the "timeZone" it has to be read in.
    std::string clock, zone, store;
    std::optional<int64_t> clockMs;
    for (auto it = s.begin(); it != s.end(); ++it) {
      const std::string& k = it.key();
      const Json& v = it.value();
      // The game's keys belong to applySettings. "seed" is in both lists: it is stored there as a
      // setting and used here to seed the random generator.
      if (!isScenarioSetting(k)) continue;
      // Each branch tests the key together with its type and range, so a bad value drops through
      // to the error at the end. A large unsigned clockUnixMs is compared before its cast, since
      // it could otherwise wrap to a negative time.
      if (k == "seed" && v.is_number_integer()) e_.random().seed(v.get<uint64_t>());
      else if (k == "dt" && v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 1) dt_ = v.get<double>();
      else if (k == "frames" && v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 10'000'000)
        frames_ = static_cast<int>(v.get<int64_t>());
      else if (k == "clock" && v.is_string()) clock = v.get<std::string>();
      else if (k == "clockUnixMs" && v.is_number_integer() && !v.is_number_unsigned() && eng::clockInRange(v.get<int64_t>()))
        clockMs = v.get<int64_t>();
      else if (k == "clockUnixMs" && v.is_number_integer() && v.is_number_unsigned() &&
               v.get<uint64_t>() <= static_cast<uint64_t>(eng::kMaxUnixMillis))
        clockMs = static_cast<int64_t>(v.get<uint64_t>());
      else if (k == "clockUnixMs")
        return eng::Status::error(where + ": clockUnixMs: milliseconds since 1970 from " + std::to_string(eng::kMinUnixMillis) +
                                  " to " + std::to_string(eng::kMaxUnixMillis) + " (years 1 to 9999) (value: " +
                                  eng::errorValue(v) + ")");
      else if (k == "timeZone" && v.is_string()) zone = v.get<std::string>();
      else if (k == "store" && v.is_string()) store = (settingsBase / v.get<std::string>()).string();
      else if (k == "screen" && v.is_array() && v.size() == 2 && v[0].is_number_integer() && v[1].is_number_integer() &&
               v[0].get<int64_t>() > 0 && v[1].get<int64_t>() > 0 && v[0].get<int64_t>() < 100000 &&
               v[1].get<int64_t>() < 100000) {
        // Width and height have both passed as 1 to 99999, so the casts to int lose nothing.
        eng::mediaOf(e_).screenWidth = static_cast<int>(v[0].get<int64_t>());
        eng::mediaOf(e_).screenHeight = static_cast<int>(v[1].get<int64_t>());
      } else {
        return eng::Status::error(where + ": bad value for \"" + k + "\": " + eng::quoted(v.dump()));
      }
    }
    // Tested before the clock text, which needs the zone to be converted, and even when no clock
    // is given.
    if (!eng::knownTimeZone(zone))
      return eng::Status::error(where + ": timeZone: " + eng::quoted(zone) + " is not a known time zone");
    // A clock text wins over clockUnixMs. A zone alone gives a fixed clock at 0, the start of 1970
    // in UTC, and with none of the three the engine keeps the clock it has.
    if (!clock.empty()) {
      int64_t ms;
      if (!eng::localTimeToUnixMillis(clock, zone, ms) || !eng::clockInRange(ms))
        return eng::Status::error(where + ": clock: expected a real date and time YYYY-MM-DDTHH:MM:SS, got " +
                                  eng::quoted(clock));
      e_.setClock(std::make_unique<eng::FixedClock>(ms, zone));
    } else if (clockMs) {
      e_.setClock(std::make_unique<eng::FixedClock>(*clockMs, zone));
    } else if (!zone.empty()) {
      e_.setClock(std::make_unique<eng::FixedClock>(0, zone));
    }
    storeChoice.file = store;
    return {};
  }

  // The timeline, frame times, dumps and assets: read once the store is open, before the scenes.
  eng::Status readTimelineAndAssets(const Json& doc, const fs::path& base) {
    if (doc.contains("timeline")) {
      if (!doc["timeline"].is_array()) return eng::Status::error(source_ + ": timeline: expected an array");
      // Counts from 1, so the error for the first entry says "entry 1".
      size_t n = 0;
      for (const Json& entry : doc["timeline"]) {
        ++n;
        if (eng::Status err = checkEntry(entry); !err.ok())
          return eng::Status::error(source_ + ": timeline: entry " + std::to_string(n) + " " + eng::quoted(entry.dump()) +
                                    ": " + err.message());
        // Needs no test, as checkEntry has already refused entries without a valid frame.
        const int frame = *frameNumber(entry["frame"]);
        steps_.emplace(frame, entry);
        if (entry.contains("hold")) {
          // A hold is split in two: at frame 5 for 3 frames it presses at 5 and releases at 8,
          // before that frame advances. checkEntry's limit keeps the sum within an int.
          const int release = frame + static_cast<int>(entry["frames"].get<int64_t>());
          steps_.emplace(release, Json{{"frame", release}, {"release", entry["hold"]}});
        }
      }
    }
    if (doc.contains("dts")) {
      if (!doc["dts"].is_array()) return eng::Status::error(source_ + ": dts: expected an array of frame times");
      for (const Json& d : doc["dts"]) {
        if (!d.is_number() || d.get<double>() < 0 || d.get<double>() > 10) return eng::Status::error(source_ + ": dts: frame times are 0 to 10 seconds");
        dts_.push_back(d.get<double>());
      }
    }
    if (doc.contains("dump")) {
      if (!doc["dump"].is_array()) return eng::Status::error(source_ + ": dump: expected an array of frame numbers");
      for (const Json& f : doc["dump"]) {
        if (!frameNumber(f)) return eng::Status::error(source_ + ": dump: " + eng::quoted(f.dump()) + " is not a frame from 1 to 2147483647");
        // A frame listed twice is stored once, so its dump is printed once.
        dumps_.insert({*frameNumber(f), true});
      }
    }
    if (doc.contains("assets")) {
      if (!doc["assets"].is_string()) return eng::Status::error(source_ + ": assets: expected a file name");
      Json assets;
      if (eng::Status err = eng::readJsonFile((base / doc["assets"].get<std::string>()).string(), assets); !err.ok())
        return err;
      const std::filesystem::path file = base / doc["assets"].get<std::string>();
      // The folder of the assets file is passed along, not the scenario's.
      if (eng::Status err = eng::loadAssets(e_, assets, doc["assets"].get<std::string>(), file.parent_path().string()); !err.ok())
        return err;
    }
    // Tested last, so mistakes in the timeline, dts, dump or assets are reported before a missing
    // scene. A name that is not a string counts as missing.
    if (!(doc.contains("build") && doc["build"].is_string()) && !(doc.contains("scene") && doc["scene"].is_string()))
      return eng::Status::error(source_ + ": a scenario names a \"build\" list or a \"scene\" file");
    return {};
  }

  // Carries out one entry that checkEntry has passed, or the release made for a hold. A step that
  // fails is reported and counted, and the run goes on.
  void apply(const Json& s, int f) {
    auto& in = e_.input();
    // Writes straight to the output instead of the log, so it has to raise the error count itself.
    auto warn = [&](const std::string& what) {
      out_ << "[" << f << "] E scenario: " << eng::escapeLogText(what) << "\n";
      ++errors_;
    };
    // A hold only presses here; its release waits in steps_ as a separate entry.
    if (s.contains("press")) in.press(s["press"].get<std::string>());
    else if (s.contains("hold")) in.press(s["hold"].get<std::string>());
    else if (s.contains("release")) in.release(s["release"].get<std::string>());
    else if (s.contains("axis")) in.setAxis(s["axis"].get<std::string>(), s["value"].get<float>());
    else if (s.contains("message")) {
      const Json& m = s["message"];
      e_.sendMessage(m["object"].get<std::string>(), m["method"].get<std::string>(), m.value("value", std::string()));
    } else {
      // The final "deactivate" needs no test because checkEntry guarantees that one verb is
      // present.
      const char* verb = s.contains("call") ? "call" : s.contains("click") ? "click" : s.contains("set") ? "set"
                         : s.contains("activate") ? "activate" : "deactivate";
      const std::string path = s[verb].get<std::string>();
      // Looked up when the step runs, not at load, so the path may name an object that appeared in
      // an earlier frame.
      eng::GameObject* o = e_.findPath(path);
      if (!o) return warn(std::string(verb) + ": no object at " + eng::quoted(path));
      if (s.contains("call")) {
        // A result of 0 is taken to mean that nothing accepted the operation. Without "component"
        // an empty name is passed.
        if (e_.callOperation(*o, s.value("component", std::string()), s["op"].get<std::string>(), argOf(s)) == 0)
          warn("call: " + eng::quoted(path) + " has no operation " + eng::quoted(s["op"].get<std::string>()));
      } else if (s.contains("click")) {
        auto* b = o->getComponent<eng::Button>();
        if (!b) return warn("click: " + eng::quoted(path) + " has no Button");
        // A click where the button is drawn: what lies on top there takes it, not the button.
        eng::UIElement* cover = nullptr;
        // After a failed click the reasons are tried from the most specific on, and "outside the
        // screen" is what remains once the others are ruled out.
        if (eng::clickButton(e_, *b, &cover)) return;
        if (cover) warn("click: " + eng::quoted(path) + " is covered by " + eng::quoted(cover->object().path()));
        else if (!b->isActiveAndEnabled()) warn("click: " + eng::quoted(path) + " is not on screen");
        else if (!b->interactable) warn("click: " + eng::quoted(path) + " is not interactable");
        else warn("click: " + eng::quoted(path) + " lies outside the screen");
      } else if (s.contains("set")) {
        eng::Component* c = o->getComponent(s["component"].get<std::string>());
        if (!c) return warn("set: " + eng::quoted(path) + " has no " + eng::quoted(s["component"].get<std::string>()));
        const eng::FieldInfo* fi = c->type().findField(s["field"].get<std::string>());
        if (!fi || !fi->settable()) return warn("set: no settable field " + eng::quoted(s["field"].get<std::string>()));
        eng::FieldContext ctx;
        ctx.engine = &e_;
        // Lets a value that refers to an object be given as a path, resolved against the scene as
        // it is now.
        ctx.resolve = [this](const std::string& p) { return e_.findPath(p); };
        // The scene loader's path: converted, checked against the limits, then assigned.
        if (eng::Status err = eng::setField(*c, *fi, s["value"], ctx); !err.ok()) warn("set: " + path + ": " + err.message());
      } else {
        // Only activate and deactivate reach this branch, so the presence of one decides the flag.
        o->setActive(s.contains("activate"));
      }
    }
  }

  std::ostream& out_;
  std::string source_;  // the scenario file, named in load errors
  // Must be declared before e_, whose initializer calls it, and after out_ and source_, so that
  // those outlive the engine.
  Bootstrap boot_;  // the engine, its store, and the temporary store's removal
  eng::Engine& e_ = boot_.engine();
  // Used unless settings change them: 100 frames of 0.02 s make 2 seconds of frame time.
  double dt_ = 0.02;
  int frames_ = 100;
  int errors_ = 0;
  int frame_ = 0;
  std::multimap<int, Json> steps_;
  std::map<int, bool> dumps_;
  std::vector<double> dts_;
};

}  // namespace

namespace {
int runNamed(const Json& doc, const std::string& baseDir, const std::string& source, std::ostream& out,
             const MoreTypes& moreTypes) {
  // A new Run for each call, so no engine, timeline or error count carries over to the next
  // scenario.
  Run r(out, source, moreTypes);
  return r.go(doc, baseDir);
}
}  // namespace

int runScenario(const Json& doc, const std::string& baseDir, std::ostream& out, const MoreTypes& moreTypes) {
  // There is no file to name, so load errors start with "scenario" instead of a path.
  return runNamed(doc, baseDir, "scenario", out, moreTypes);
}

int runScenario(const std::string& path, std::ostream& out, const MoreTypes& moreTypes) {
  Json doc;
  if (eng::Status err = eng::readJsonFile(path, doc); !err.ok()) {
    out << "E " << eng::escapeLogText(err.message()) << "\n";
    return 2;
  }
  // For a bare file name the parent path is empty, and relative paths then start at the working
  // directory.
  return runNamed(doc, fs::path(path).parent_path().string(), path, out, moreTypes);
}

// Gathers everything into one JSON array first and prints the text form from that same array, so
// both forms show the same facts. No bootstrap is involved, hence the explicit registration.
void printComponents(std::ostream& out, bool json) {
  eng::Engine e;
  registerAllTypes(e.registry());
  Json all = Json::array();
  for (const eng::TypeInfo* t : e.registry().all()) {
    Json jt;
    jt["type"] = t->name;
    Json fields = Json::array(), ops = Json::array();
    for (const auto& f : t->fields) {
      Json jf = {{"name", f.name}, {"type", f.typeName},
                 {"access", f.access == eng::FieldAccess::Designer ? "designer" : "run-time"}};
      // Limits, unit and note are left out when unset rather than written as null, and the text
      // form below relies on that by testing contains.
      if (f.min) jf["min"] = *f.min;
      if (f.max) jf["max"] = *f.max;
      if (!f.unit.empty()) jf["unit"] = f.unit;
      if (!f.note.empty()) jf["note"] = f.note;
      fields.push_back(std::move(jf));
    }
    for (const auto& o : t->ops) ops.push_back({{"name", o.name}, {"arg", eng::argKindName(o.arg)}});
    // What a scene must give the type: the texts its load checks are made of.
    Json reqs = Json::array();
    for (const auto& c : t->checks) reqs.push_back({{"field", c.field}, {"requirement", c.requirement}});
    jt["fields"] = std::move(fields);
    jt["operations"] = std::move(ops);
    jt["requires"] = std::move(reqs);
    all.push_back(std::move(jt));
  }
  if (json) {
    out << all.dump(2) << "\n";
    return;
  }
  for (const Json& t : all) {
    out << t["type"].get<std::string>() << "\n";
    for (const Json& f : t["fields"]) {
      out << "  " << (f["access"] == "designer" ? "field " : "state ") << f["name"].get<std::string>() << ": "
          << f["type"].get<std::string>();
      if (f.contains("unit")) out << " (" << f["unit"].get<std::string>() << ")";
      if (f.contains("min")) out << " [min " << f["min"].dump() << "]";
      if (f.contains("max")) out << " [max " << f["max"].dump() << "]";
      if (f.contains("note")) out << " -- " << f["note"].get<std::string>();
      out << "\n";
    }
    for (const Json& o : t["operations"])
      out << "  op " << o["name"].get<std::string>() << "(" << (o["arg"] == "none" ? "" : o["arg"].get<std::string>())
          << ")\n";
    for (const Json& r : t["requires"])
      out << "  requires " << r["field"].get<std::string>() << ": " << r["requirement"].get<std::string>() << "\n";
  }
}

}  // namespace app
