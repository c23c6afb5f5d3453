// The scenario runner and the command line's reference: input edges and timed sequences
// giving exact lines, reproducible runs, load errors, the documented examples, the
// repository's scenes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/runner.h"
#include "engine/core/describe.h"
#include "engine/core/engine.h"
#include "engine/scene/scene_file.h"
#include "gate/area_ad_mgr.h"

namespace {

// Logs the edges of one button, a wait in game time, and random draws.
class EdgeLogger : public eng::ComponentOf<EdgeLogger> {
 public:
  // The type name that scene files, timeline entries and the reference use for this component, as
  // in "component": "EdgeLogger" in the tests below.
  static constexpr const char* kTypeName = "EdgeLogger";
  // Only what is described here can be reached by name: `button` is set from the scene file or by
  // a timeline `set`, and `Roll` is run by a timeline message.
  static void describe(eng::TypeBuilder<EdgeLogger>& b) {
    b.field("button", &EdgeLogger::button);
    b.op("Roll", &EdgeLogger::Roll);
  }
  std::string button;
  void start() override { startSequence(Tick()); }
  // Down is tested before up, so a press and release that fall in the same frame log as "down"
  // then "up", as on frame 10 of the edges scenario.
  void update() override {
    auto& in = engine().input();
    if (in.buttonDown(button)) engine().log().info("down " + button);
    if (in.buttonUp(button)) engine().log().info("up " + button);
    // std::to_string writes six decimals, so an axis at half deflection reads "0.500000" in the
    // expected lines.
    if (in.axis("Vertical") != 0) engine().log().info("vertical " + std::to_string(in.axis("Vertical")));
  }
  // The draw comes from the engine's own generator, not a global one, which lets a test expect an
  // exact number after a known seed.
  void Roll() { engine().log().info("roll " + std::to_string(engine().random().range(0, 1000))); }
  // A coroutine on game time: with steps of 0.02 s the 0.1 s wait is over after five frames, so
  // the edges scenario expects "tick at 5" on frame 5.
  eng::Sequence Tick() {
    co_await eng::waitSeconds(0.1);
    engine().log().info("tick at " + std::to_string(engine().time().frameCount));
  }
};

const std::string kFixtures = std::string(HE_SOURCE_DIR) + "/tests/app/fixtures";

// Runs a scenario file and returns all it printed. The exit status goes to `status` only when the
// caller passes a pointer; callers that leave it out judge the run by its text alone. The callback
// adds the logger to the runner's registry, so that a scene can name "EdgeLogger".
std::string run(const std::string& path, int* status = nullptr) {
  std::ostringstream out;
  const int s = app::runScenario(path, out, [](eng::Registry& r) { r.add<EdgeLogger>(); });
  if (status) *status = s;
  return out.str();
}

class ScenarioTest : public ::testing::Test {
 protected:
  // The runner's engine knows the game's types and the logger.
  static int runDoc(const eng::Json& doc, const std::string& base, std::ostream& out) {
    // This overload takes a parsed document in place of a path, so `base` has to supply the
    // directory in which names such as "edges.json" are looked up.
    return app::runScenario(doc, base, out, [](eng::Registry& r) { r.add<EdgeLogger>(); });
  }
};

TEST_F(ScenarioTest, InputEdgesAndATimedSequenceGiveTheExpectedLines) {
  // Starts at -1, which is no expected status, so a 0 afterwards must have come from the runner.
  int status = -1;
  const std::string out = run(kFixtures + "/edges.scenario.json", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "[2] I down Sprint\n"
            "[4] I up Sprint\n"
            "[5] I tick at 5\n"
            "[6] I down Sprint\n"
            "[9] I up Sprint\n"
            "[10] I down Sprint\n"
            "[10] I up Sprint\n"
            "[11] I roll 755\n"
            "[11] I vertical 0.500000\n"
            "[12] I vertical 0.500000\n"
            "[12] END frames=12 gameTime=0.240 errors=0\n");
}

TEST_F(ScenarioTest, OneSeedGivesIdenticalRuns) {
  const std::string a = run(HE_SOURCE_DIR "/scenes/sample.scenario.json");
  const std::string b = run(HE_SOURCE_DIR "/scenes/sample.scenario.json");
  EXPECT_EQ(a, b);
  // Two runs that both stopped early with the same message would also be equal; the dump shows
  // that they got as far as printing scene state.
  EXPECT_NE(a.find("DUMP"), std::string::npos);
}

TEST_F(ScenarioTest, ScenariosThatCannotBeLoadedExitWithTwo) {
  struct Case {
    const char* doc;
    const char* fragment;
  };
  // Each document breaks a different rule: no build list or scene, an unreadable scene file, a
  // frame below 1, an entry without a known action, a setting of the wrong type, a malformed
  // clock, an unknown format. The status must be 2 and the message must contain the fragment.
  for (const Case& c : {Case{R"({"format": 1})", "names a \"build\" list or a \"scene\""},
                        Case{R"({"format": 1, "scene": "missing.json"})", "missing.json: cannot be read"},
                        Case{R"({"format": 1, "scene": "edges.json", "timeline": [{"frame": 0, "press": "A"}]})",
                             "needs a \"frame\" from 1 to 2147483647"},
                        Case{R"({"format": 1, "scene": "edges.json", "timeline": [{"frame": 1, "dance": "A"}]})",
                             "exactly one of"},
                        Case{R"({"format": 1, "scene": "edges.json", "settings": {"dt": "fast"}})",
                             "bad value for \"dt\""},
                        Case{R"({"format": 1, "scene": "edges.json", "settings": {"clock": "yesterday"}})",
                             "clock: expected"},
                        Case{R"({"format": 2, "scene": "edges.json"})", "\"format\" must be 1"}}) {
    std::ostringstream out;
    EXPECT_EQ(runDoc(eng::Json::parse(c.doc), kFixtures, out), 2) << c.doc;
    EXPECT_NE(out.str().find(c.fragment), std::string::npos) << out.str();
  }
}

TEST_F(ScenarioTest, TimelineEntriesNamingMissingThingsAreErrorLinesNotCrashes) {
  // Three entries fail in different ways: no such object, an object without a Button, a number for
  // a text field. The fourth is good: Roll takes no argument, yet the message's value "x" does not
  // stop it from running.
  const auto doc = eng::Json::parse(R"({"format": 1, "scene": "edges.json", "settings": {"frames": 2},
    "timeline": [{"frame": 1, "call": "Nobody", "op": "Roll"}, {"frame": 1, "click": "Logger"},
                 {"frame": 2, "set": "Logger", "component": "EdgeLogger", "field": "button", "value": 3},
                 {"frame": 2, "message": {"object": "Logger", "method": "Roll", "value": "x"}}]})");
  std::ostringstream out;
  // Bad timeline entries do not change the exit status; they show only as E lines and in the error
  // count, here 3.
  EXPECT_EQ(runDoc(doc, kFixtures, out), 0);
  EXPECT_THAT(out.str(), ::testing::HasSubstr("[1] E scenario: call: no object at \"Nobody\""));
  EXPECT_THAT(out.str(), ::testing::HasSubstr("[1] E scenario: click: \"Logger\" has no Button"));
  EXPECT_THAT(out.str(), ::testing::HasSubstr("[2] E scenario: set: Logger: EdgeLogger.button: expected a text (value: 3)"));
  // The drawn number is left out, since this document sets no seed.
  EXPECT_THAT(out.str(), ::testing::HasSubstr("[2] I roll "));
  EXPECT_THAT(out.str(), ::testing::HasSubstr("errors=3"));
}

// Every example of docs/scenarios.md runs and prints what the page says it prints.
TEST_F(ScenarioTest, TheDocumentedExamplesPrintWhatTheDocsSay) {
  std::ifstream f(HE_SOURCE_DIR "/docs/scenarios.md");
  std::stringstream ss;
  ss << f.rdbuf();
  // Kept in a named string because the regex iterators and their matches point into it for the
  // whole loop.
  const std::string doc = ss.str();
  // Group 1 is the scenario and group 2 its expected output. [\s\S] is used because a dot does not
  // match a newline, and the lazy *? lets a group end at the nearest fence that fits. Only
  // newlines may stand between the two blocks, so an example in the page needs its output block
  // directly after it.
  const std::regex block("```json scenario\n([\\s\\S]*?)```\n+```text output\n([\\s\\S]*?)```");
  int examples = 0;
  for (std::sregex_iterator it(doc.begin(), doc.end(), block), end; it != end; ++it) {
    ++examples;
    std::ostringstream out;
    EXPECT_EQ(app::runScenario(eng::Json::parse((*it)[1].str()), HE_SOURCE_DIR "/scenes", out), 0);
    EXPECT_EQ(out.str(), (*it)[2].str()) << "example " << examples;
  }
  // Also catches a page that could not be opened: the text is then empty, nothing matches and the
  // loop body never runs.
  EXPECT_GE(examples, 1) << "the page lost its examples";
}

TEST_F(ScenarioTest, TheStartScreensLeadToTheLevel) {
  // The bracketed frame numbers below pin when each screen is reached, so a change to a delay in
  // the start screens or to the clicks in flow.scenario.json moves them.
  const std::string out = run(HE_SOURCE_DIR "/scenes/flow.scenario.json");
  EXPECT_THAT(out, ::testing::HasSubstr("[150] I policyShow\n"));
  EXPECT_THAT(out, ::testing::HasSubstr("[200] I Loading the menu scene\n"));
  EXPECT_THAT(out, ::testing::HasSubstr("[220] I Starting Game\n"));
  EXPECT_THAT(out, ::testing::HasSubstr("I isNewDay\n")) << "the home screen's reward interface started";
  EXPECT_THAT(out, ::testing::HasSubstr(R"("path":"GameManager")")) << "the level is loaded";
  EXPECT_THAT(out, ::testing::HasSubstr("errors=1")) << "only the city lookup without a host";
}

// A scenario's click is a click where the button is drawn: under the open credits the menu's
// Credits button gets nothing (a warning line), and Quit only works once they are closed.
TEST_F(ScenarioTest, AClickOnACoveredButtonIsAWarningAndRunsNothing) {
  // Frame 2 opens the credits, frame 4 clicks the same button while it is covered, frame 5 closes
  // them, frame 6 clicks the Back button that has gone, and frame 8 reaches Quit. Only frames 4
  // and 6 are refused, hence errors=2.
  const auto doc = eng::Json::parse(R"({"format": 1, "build": "build.json", "start": "Menu",
    "settings": {"frames": 120},
    "timeline": [{"frame": 2, "click": "Canvas/Menu/Credits"}, {"frame": 4, "click": "Canvas/Menu/Credits"},
                 {"frame": 5, "click": "Canvas/Credits/Back"}, {"frame": 6, "click": "Canvas/Credits/Back"},
                 {"frame": 8, "click": "Canvas/Menu/Quit"}]})");
  std::ostringstream out;
  EXPECT_EQ(app::runScenario(doc, HE_SOURCE_DIR "/scenes", out), 0);
  const std::string s = out.str();
  EXPECT_THAT(s, ::testing::HasSubstr("[4] E scenario: click: \"Canvas/Menu/Credits\" is covered by \"Canvas/Credits/Panel\""));
  EXPECT_THAT(s, ::testing::HasSubstr("[6] E scenario: click: \"Canvas/Credits/Back\" is not on screen"))
      << "the first Back closed the credits";
  EXPECT_THAT(s, ::testing::HasSubstr("I Quit Game")) << "Quit is reachable again";
  EXPECT_THAT(s, ::testing::HasSubstr("errors=2"));
}

// The shell's static fields are listed and dumped like any other: the sign-in panel's
// once-per-run flag and the embedded calendar.
TEST_F(ScenarioTest, StaticFieldsOfTheShellAreListedAndDumped) {
  std::ostringstream json;
  app::printComponents(json, true);
  std::map<std::string, std::string> listed;  // "Type.field" -> type name
  for (const auto& t : eng::Json::parse(json.str()))
    for (const auto& f : t["fields"]) listed[t["type"].get<std::string>() + "." + f["name"].get<std::string>()] = f["type"];
  // A field missing from the reference reads as an empty string through operator[], so it fails
  // the comparison with a readable message.
  EXPECT_EQ(listed["AdMore.onceGame"], "bool");
  EXPECT_EQ(listed["AreaAdMgr.holidayMsg"], "text");

  const std::string out = run(HE_SOURCE_DIR "/scenes/flow.scenario.json");
  // The last dump is taken, as the home screen's components appear only late in the flow. `at` is
  // the closing bracket of the frame number and "] DUMP " is 7 characters, so the JSON starts at
  // at + 7. With `at` 4 and the newline at 50 it starts at 11 and is 50 - 4 - 7 = 39 characters
  // long.
  const size_t at = out.rfind("] DUMP ");
  ASSERT_NE(at, std::string::npos);
  const auto dump = eng::Json::parse(out.substr(at + 7, out.find('\n', at) - at - 7));
  // Keyed by type alone, so if several objects carry the same type, the last one in the dump wins;
  // for static fields the object makes no difference.
  std::map<std::string, eng::Json> fields;  // component type -> its dumped fields
  for (const auto& o : dump)
    for (const auto& c : o["components"]) fields[c["type"].get<std::string>()] = c["fields"];
  // Checked before the lookups below, because operator[] would add an empty entry for an absent
  // type and hide the real cause.
  ASSERT_TRUE(fields.count("AdMore") && fields.count("AreaAdMgr")) << "the flow reaches the home screen";
  EXPECT_EQ(fields["AdMore"]["onceGame"], false) << "the first start-up of the run has shown the panel";
  // The scenario runs inside this process, so the dumped text can be compared with the static
  // field itself instead of a copy of the calendar.
  EXPECT_EQ(fields["AreaAdMgr"]["holidayMsg"], AreaAdMgr::holidayMsg);
}

// The fields of the sample lamp's countdown after each dump frame, from a run's output.
std::map<int, eng::Json> countdownsByDump(const std::string& out) {
  std::map<int, eng::Json> seen;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("] DUMP ");
    if (at == std::string::npos) continue;
    // getline has removed the newline, so the rest of the line is the JSON. The frame is the text
    // between the brackets: for "[12] DUMP ..." `at` is 3 and substr(1, 2) gives "12". A dump
    // without a SampleLamp adds no entry, which the caller's count check notices.
    for (const auto& o : eng::Json::parse(line.substr(at + 7)))
      for (const auto& c : o["components"])
        if (c["type"] == "SampleLamp") seen[std::stoi(line.substr(1, at - 1))] = c["fields"]["countdown"];
  }
  return seen;
}

// A `set` takes the scene loader's path: a value outside the field's limits, or of the wrong
// type, is refused with the loader's own message and the field keeps its value; a value at a
// limit is taken.
TEST_F(ScenarioTest, ASetOutsideAFieldsLimitsIsRefusedAsTheLoaderRefusesItAndChangesNothing) {
  struct Case {
    eng::Json value;
    const char* error;  // after "<file or set>: Lamp: "; empty when the value is taken
  };
  // The limits are 0 and 60: 61 and -1 lie one step outside, 60 and 0 exactly on them. 2.5 must be
  // refused and not rounded, as the field is an integer.
  const std::vector<Case> cases = {
      {61, "SampleLamp.countdown: above the upper limit 60 (value: 61)"},
      {-1, "SampleLamp.countdown: below the lower limit 0 (value: -1)"},
      {"five", "SampleLamp.countdown: expected an integer (value: \"five\")"},
      {2.5, "SampleLamp.countdown: expected an integer (value: 2.5)"},
      {60, ""},
      {0, ""},
  };
  eng::Json sample;
  ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/sample.json", sample).message(), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    // The loader, given the value in the scene file.
    eng::Json scene = sample;
    // Without this flag a renamed lamp would leave the scene unpatched, and the cases with no
    // expected error would pass without testing their value.
    bool patched = false;
    for (auto& o : scene["objects"])
      if (o["name"] == "Lamp")
        for (auto& comp : o["components"])
          if (comp["type"] == "SampleLamp") {
            comp["countdown"] = c.value;
            patched = true;
          }
    ASSERT_TRUE(patched) << "the sample scene has its lamp";
    eng::Engine e;
    app::registerAllTypes(e.registry());
    e.log().setConsole(false);
    eng::Json assets;
    ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/assets.json", assets).message(), "");
    ASSERT_EQ(eng::loadAssets(e, assets, "assets.json").message(), "");
    // The builder holds `scene` by reference, which is sound because `scene` is declared before
    // the engine and outlives it in each pass. The last argument is the name that error lines
    // begin with.
    e.setBuildList({{"Sample", [&scene](eng::Engine& en, eng::Scene& s) { return eng::buildScene(en, s, scene, "sample.json"); }}});
    const std::string loadError = e.loadSceneNow("Sample").message();
    EXPECT_EQ(loadError, *c.error ? std::string("sample.json: Lamp: ") + c.error : std::string());

    // The scenario, setting the value on the running lamp (countdown 3 in the file).
    eng::Json doc = eng::Json::parse(R"({"format": 1, "scene": "sample.json", "assets": "assets.json",
      "settings": {"frames": 2}, "dump": [1, 2],
      "timeline": [{"frame": 2, "set": "Lamp", "component": "SampleLamp", "field": "countdown"}]})");
    // The value is added after parsing so that its JSON type reaches the `set` unchanged, text and
    // fractions included. The dump of frame 1 shows the lamp before the `set`, the dump of frame 2
    // shows it after.
    doc["timeline"][0]["value"] = c.value;
    std::ostringstream out;
    ASSERT_EQ(app::runScenario(doc, HE_SOURCE_DIR "/scenes", out), 0) << out.str();
    const auto dumps = countdownsByDump(out.str());
    // Makes sure both frames are in the map, since at() below throws on a missing key.
    ASSERT_EQ(dumps.count(1) + dumps.count(2), 2u) << out.str();
    EXPECT_EQ(dumps.at(1), 3);
    if (*c.error) {
      // Apart from the prefix this is the text the loader gave above, for example "[2] E scenario:
      // set: Lamp: SampleLamp.countdown: above the upper limit 60 (value: 61)".
      EXPECT_THAT(out.str(), ::testing::HasSubstr(std::string("[2] E scenario: set: Lamp: ") + c.error + "\n"));
      EXPECT_EQ(dumps.at(2), 3) << "a refused value leaves the field as it was";
      EXPECT_THAT(out.str(), ::testing::HasSubstr("errors=1"));
    } else {
      EXPECT_EQ(dumps.at(2), c.value);
      EXPECT_THAT(out.str(), ::testing::HasSubstr("errors=0"));
    }
  }
}

TEST_F(ScenarioTest, TheRepositorysScenesLoad) {
  eng::Engine e;
  app::registerAllTypes(e.registry());
  e.log().setConsole(false);
  std::vector<eng::BuildEntry> list;
  ASSERT_EQ(eng::loadBuildList(e, HE_SOURCE_DIR "/scenes/build.json", list).message(), "");
  // An empty list would let the loop below pass without loading anything.
  ASSERT_FALSE(list.empty());
  e.setBuildList(list);
  for (const auto& entry : list) EXPECT_EQ(e.loadSceneNow(entry.name).message(), "") << entry.name;
}

// Every scene of the build list (the sample's included) loads and runs without an error line.
TEST(BuildList, EverySceneLoadsWithoutAnErrorLine) {
  eng::Engine engine;
  app::registerAllTypes(engine.registry());
  engine.log().setConsole(false);
  std::vector<eng::BuildEntry> list;
  ASSERT_EQ(eng::loadBuildList(engine, HE_SOURCE_DIR "/scenes/build.json", list).message(), "");
  engine.setBuildList(list);
  ASSERT_GE(list.size(), 5u);
  for (const auto& entry : list) {
    // Cleared before the load, so that errors logged while loading count too and lines of the
    // previous scene are not blamed on this one.
    engine.log().clear();
    ASSERT_EQ(engine.loadSceneNow(entry.name).message(), "") << entry.name;
    // 30 steps of 0.02 s make 0.6 s of game time, which gives the components' start and update
    // code a chance to log errors.
    engine.run(30, 0.02);
    for (const eng::LogLine& l : engine.log().lines()) {
      // The start screen's city lookup says so when no lookup host is configured; that is by design.
      if (l.text.find("Failed to get city address: no geolocation host is set") != std::string::npos) continue;
      EXPECT_TRUE(l.level != eng::LogLevel::Error) << entry.name << ": " << l.text;
    }
  }
}

TEST_F(ScenarioTest, TheComponentReferenceListsEveryTypeWithFieldsAndOperations) {
  std::ostringstream text, json;
  app::printComponents(text, false);
  app::printComponents(json, true);
  const auto all = eng::Json::parse(json.str());
  eng::Engine game;
  app::registerAllTypes(game.registry());
  // The count is compared with a freshly filled registry, so a type that is registered but left
  // out of the reference is noticed without keeping a list here.
  EXPECT_EQ(all.size(), game.registry().all().size());
  bool sawAgent = false;
  for (const auto& t : all) {
    EXPECT_NE(text.str().find(t["type"].get<std::string>() + "\n"), std::string::npos) << t["type"];
    if (t["type"] == "NavMeshAgent") {
      sawAgent = true;
      // These strings match the compact dump byte for byte: no spaces, keys in alphabetical order
      // and 0.0 for a float limit. A new key on either field that sorts between these breaks the
      // match.
      EXPECT_THAT(t.dump(), ::testing::HasSubstr(R"({"access":"run-time","name":"remainingDistance","type":"float"})"));
      EXPECT_THAT(t.dump(), ::testing::HasSubstr(
                                R"({"access":"designer","min":0.0,"name":"speed","type":"float","unit":"metres per game second"})"));
    }
    // Every designer number (alone, in a vector or a rectangle) says what it counts.
    static const std::set<std::string> numbers = {"int", "float", "double", "vector2", "vector3", "rect"};
    for (const auto& f : t["fields"])
      if (f["access"] == "designer" && numbers.contains(f["type"].get<std::string>())) {
        EXPECT_TRUE(f.contains("unit")) << t["type"] << "." << f["name"] << " gives no unit";
      }
  }
  // The two checks on NavMeshAgent sit inside an if, so they would be skipped silently if the type
  // were renamed or gone.
  EXPECT_TRUE(sawAgent);
  EXPECT_THAT(text.str(), ::testing::HasSubstr("  field speed: float (metres per game second) [min 0.0]\n"));
  EXPECT_THAT(text.str(), ::testing::HasSubstr("  op Light()\n"));
}

}  // namespace
