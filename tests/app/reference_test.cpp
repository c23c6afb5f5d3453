// The component reference states what a scene must give each type, from the load checks
// themselves: a room that breaks one rule fails to load with the very line the reference
// lists, and every type's load error on a bare object is one of its listed requirements.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "app/runner.h"
#include "engine/core/engine.h"
#include "engine/scene/scene_file.h"
#include "world/collectibles.h"

namespace {

using eng::Json;

class ReferenceTest : public ::testing::Test {
 protected:
  static const Json& reference() {
    static const Json all = [] {
      std::ostringstream out;
      app::printComponents(out, true);
      return Json::parse(out.str());
    }();
    return all;
  }
  static const Json& typeEntry(const std::string& name) {
    for (const Json& t : reference())
      if (t["type"] == name) return t;
    static const Json none;
    ADD_FAILURE() << name << " is not in the reference";
    return none;
  }
  // "field: requirement" of each requirement the reference lists for `type`.
  static std::vector<std::string> listed(const std::string& type) {
    std::vector<std::string> out;
    for (const Json& r : typeEntry(type).value("requires", Json::array()))
      out.push_back(r["field"].get<std::string>() + ": " + r["requirement"].get<std::string>());
    return out;
  }
  // The listed requirement of `type` on `field` whose text contains `words`.
  static std::string listedLine(const std::string& type, const std::string& field, const std::string& words) {
    for (const std::string& l : listed(type))
      if (l.rfind(field + ": ", 0) == 0 && l.find(words) != std::string::npos) return l;
    ADD_FAILURE() << type << " lists no requirement on " << field << " about " << words;
    return "?";
  }

  // Loads `doc` as "room.json"; returns the load error, empty on success.
  static std::string load(eng::Engine& e, const Json& doc) {
    app::registerAllTypes(e.registry());
    e.log().setConsole(false);
    e.setBuildList({{"Room", [doc](eng::Engine& en, eng::Scene& s) { return eng::buildScene(en, s, doc, "room.json"); }}});
    return e.loadSceneNow("Room").message();
  }
};

// A designer's small room: a counter, its display, two relics and the simple controller.
Json room() {
  return Json::parse(R"({
    "format": 1, "name": "Room",
    "objects": [
      { "name": "collectobjs", "components": [ { "type": "PuzzleObjectCounter", "maxCount": 0, "collectionImage": "Canvas/Icon" } ] },
      { "name": "Canvas", "children": [
        { "name": "Tally", "components": [ { "type": "Text", "text": "0/2" }, { "type": "PuzzleCountHUD", "text": "Canvas/Tally" } ] },
        { "name": "Icon" } ] },
      { "name": "Relic1", "position": [2, 0.5, 0], "components": [
        { "type": "SphereCollider", "isTrigger": true, "radius": 0.5 },
        { "type": "PuzzleObjectCollectee", "counter": "collectobjs" } ] },
      { "name": "Relic2", "position": [-2, 0.5, 0], "components": [
        { "type": "SphereCollider", "isTrigger": true, "radius": 0.5 },
        { "type": "PuzzleObjectCollectee", "counter": "collectobjs" } ] },
      { "name": "Rig" },
      { "name": "Walker", "tag": "Player", "components": [
        { "type": "CharacterController" },
        { "type": "PlayerController", "pivot": "Rig", "playerModel": "Walker/Model" } ],
        "children": [ { "name": "Model" } ] }
    ] })");
}

Json& objectNamed(Json& doc, const std::string& name) {
  for (Json& o : doc["objects"])
    if (o["name"] == name) return o;
  throw std::runtime_error("no object " + name);
}

TEST_F(ReferenceTest, TheRulesADesignerHitAreListed) {
  EXPECT_THAT(listedLine("PuzzleObjectCounter", "maxCount", "collectobjs"), ::testing::HasSubstr("named \"collectobjs\""));
  EXPECT_THAT(listedLine("PuzzleObjectCounter", "collectionImage", "PuzzleCountHUD"), ::testing::HasSubstr("tally"));
  EXPECT_THAT(listedLine("PlayerController", "pivot", "heading"), ::testing::HasSubstr("name the object"));
  EXPECT_THAT(listedLine("PuzzleCountHUD", "text", "text label"), ::testing::HasSubstr("display"));
  // maxCount: a limit and a note that it is a starting total the collectibles add to.
  bool sawMax = false, sawImage = false;
  for (const Json& f : typeEntry("PuzzleObjectCounter")["fields"]) {
    if (f["name"] == "maxCount") {
      sawMax = true;
      EXPECT_EQ(f.value("min", -1.0), 0.0);
      EXPECT_THAT(f.value("note", ""), ::testing::HasSubstr("every collectible adds 1"));
    }
    if (f["name"] == "collectionImage") {
      sawImage = true;
      EXPECT_THAT(f.value("note", ""), ::testing::HasSubstr("icon"));
    }
  }
  EXPECT_TRUE(sawMax && sawImage);
  // The text form carries the same lines.
  std::ostringstream text;
  app::printComponents(text, false);
  EXPECT_THAT(text.str(), ::testing::HasSubstr("  requires " + listedLine("PlayerController", "pivot", "heading") + "\n"));
  EXPECT_THAT(text.str(), ::testing::HasSubstr("every collectible adds 1"));
}

TEST_F(ReferenceTest, ARoomThatBreaksOneRuleFailsWithTheListedLine) {
  {
    eng::Engine e;
    ASSERT_EQ(load(e, room()), "") << "the room as the reference describes it loads";
  }
  struct Case {
    const char* rule;
    std::function<void(Json&)> breakIt;
    std::string error;  // the whole load line: file, object path, type, then the listed text
  };
  const Case cases[] = {
      {"counter on collectobjs",
       [](Json& d) {
         objectNamed(d, "collectobjs")["name"] = "Tally";
         for (const char* relic : {"Relic1", "Relic2"}) objectNamed(d, relic)["components"][1]["counter"] = "Tally";
       },
       "room.json: Tally: PuzzleObjectCounter." + listedLine("PuzzleObjectCounter", "maxCount", "collectobjs")},
      {"a tally display",
       [](Json& d) {
         Json& canvas = objectNamed(d, "Canvas");
         canvas["children"][0]["components"].erase(1);
       },
       "room.json: collectobjs: PuzzleObjectCounter." + listedLine("PuzzleObjectCounter", "collectionImage", "PuzzleCountHUD")},
      {"the display's label", [](Json& d) { objectNamed(d, "Canvas")["children"][0]["components"][1]["text"] = nullptr; },
       "room.json: Canvas/Tally: PuzzleCountHUD." + listedLine("PuzzleCountHUD", "text", "text label")},
      {"the controller's pivot", [](Json& d) { objectNamed(d, "Walker")["components"][1].erase("pivot"); },
       "room.json: Walker: PlayerController." + listedLine("PlayerController", "pivot", "heading")},
      {"the controller's mover", [](Json& d) { objectNamed(d, "Walker")["components"].erase(0); },
       "room.json: Walker: PlayerController." + listedLine("PlayerController", "cc", "CharacterController")},
      {"a relic's trigger", [](Json& d) { objectNamed(d, "Relic2")["components"][0]["isTrigger"] = false; },
       "room.json: Relic2: PuzzleObjectCollectee." + listedLine("PuzzleObjectCollectee", "counter", "SphereCollider")},
      {"maxCount below 0", [](Json& d) { objectNamed(d, "collectobjs")["components"][0]["maxCount"] = -1; },
       "room.json: collectobjs: PuzzleObjectCounter.maxCount: below the lower limit 0 (value: -1)"},
  };
  for (const Case& c : cases) {
    Json doc = room();
    c.breakIt(doc);
    eng::Engine e;
    EXPECT_EQ(load(e, doc), c.error) << c.rule;
  }
}

TEST_F(ReferenceTest, MaxCountIsAStartingTotalThatEachCollectibleRaises) {
  for (int start : {0, 3}) {
    Json doc = room();
    objectNamed(doc, "collectobjs")["components"][0]["maxCount"] = start;
    eng::Engine e;
    ASSERT_EQ(load(e, doc), "");
    e.frame(0.02);
    EXPECT_EQ(e.find("collectobjs")->getComponent<PuzzleObjectCounter>()->maxCount, start + 2)
        << "two relics on a starting total of " << start;
  }
}

// Each type's checks, run on a component of that type alone on an object: what fails is
// reported in the words of one of the requirements the reference lists for it.
TEST_F(ReferenceTest, EveryCheckFailsInTheWordsOfItsListedRequirement) {
  int typesWithChecks = 0, failedAlone = 0;
  eng::Engine game;
  app::registerAllTypes(game.registry());
  for (const eng::TypeInfo* t : game.registry().all()) {
    if (t->checks.empty() || !t->create) continue;
    ++typesWithChecks;
    const std::vector<std::string> lines = listed(t->name);
    ASSERT_EQ(lines.size(), t->checks.size()) << t->name << ": every check is listed";
    const Json doc = {{"format", 1}, {"objects", {{{"name", "Probe"}, {"components", {{{"type", t->name}}}}}}}};
    eng::Engine e;
    const std::string err = load(e, doc);
    if (err.empty()) continue;
    ++failedAlone;
    const std::string prefix = "room.json: Probe: " + t->name + ".";
    ASSERT_THAT(err, ::testing::StartsWith(prefix)) << t->name;
    const std::string rest = err.substr(prefix.size());
    bool matches = false;
    for (const std::string& l : lines) matches = matches || rest.rfind(l, 0) == 0;
    EXPECT_TRUE(matches) << t->name << ": \"" << rest << "\" is none of its listed requirements";
  }
  EXPECT_GT(failedAlone, typesWithChecks / 2) << "most types need something of the scene around them";
}

}  // namespace
