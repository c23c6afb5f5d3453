// Scene files: a round trip of every field kind, and malformed files each refused with one
// clear message while the running scene stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/event.h"
#include "engine/media/media.h"
#include "engine/scene/scene_file.h"

namespace {

using eng::Json;

// One field of every kind a scene can set.
class AllKinds : public eng::ComponentOf<AllKinds> {
 public:
  static constexpr const char* kTypeName = "AllKinds";
  static void describe(eng::TypeBuilder<AllKinds>& b) {
    b.field("flag", &AllKinds::flag);
    b.field("count", &AllKinds::count).min(0).max(10);
    b.field("speed", &AllKinds::speed);
    b.field("label", &AllKinds::label).max(8);
    b.field("offset", &AllKinds::offset);
    b.field("size", &AllKinds::size);
    b.field("turn", &AllKinds::turn);
    b.field("tint", &AllKinds::tint);
    b.field("weights", &AllKinds::weights);
    b.field("points", &AllKinds::points);
    b.field("target", &AllKinds::target);
    b.field("light", &AllKinds::light);
    b.field("onDone", &AllKinds::onDone);
    b.field("curve", &AllKinds::curve);
    b.field("sound", &AllKinds::sound);
    b.field("skin", &AllKinds::skin);
    b.field("mask", &AllKinds::mask);
    b.field("rect", &AllKinds::rect);
    b.state("ticks", &AllKinds::ticks);
    b.op("Done", &AllKinds::Done);
    b.check("count", "7 is unlucky, a limit of the level's data", [](const AllKinds& k) { return k.count != 7; });
  }
  bool flag = false;
  int count = 0;
  float speed = 0;
  std::string label;
  eng::Vec3 offset{0};
  eng::Vec2 size{0};
  eng::Quat turn{1, 0, 0, 0};
  eng::Color tint;
  std::vector<float> weights;
  std::vector<eng::Ref<eng::GameObject>> points;
  eng::Ref<eng::GameObject> target;
  eng::Ref<eng::Light> light;
  eng::Event onDone;
  eng::AnimationCurve curve;
  eng::ClipRef sound;
  eng::Material skin;
  uint32_t mask = 0;
  eng::UIRect rect;
  int ticks = 0;
  void Done() { ++ticks; }
};

const Json kFields = Json::parse(R"({
  "flag": true, "count": 3, "speed": 2.5, "label": "名字", "offset": [1.0, 2.0, 3.0], "size": [4.0, 5.0],
  "turn": [30.0, 45.0, 0.0], "tint": [0.5, 0.25, 1.0, 1.0], "weights": [1.0, 2.0],
  "points": ["Room/A", "Room/B"], "target": "Room", "light": "Room/Lamp",
  "onDone": [{"target": "Room/A", "op": "Done"}, {"target": "Room", "component": "AllKinds", "op": "Done", "arg": 2.0}],
  "curve": {"keys": [[0.0, 0.0, 1.0, 1.0], [1.0, 1.0, 0.0, 0.0]], "pre": "clamp", "post": "loop"},
  "sound": "alert", "skin": "Default", "mask": 6, "rect": [10.0, 20.0, 300.0, 40.0]
})");

Json sceneWith(const Json& fields) {
  Json c = fields;
  c["type"] = "AllKinds";
  Json room = {{"name", "Room"}, {"components", Json::array({c})}};
  room["children"] = Json::array({
      Json{{"name", "A"}, {"components", Json::array({Json{{"type", "AllKinds"}}})}},
      Json{{"name", "B"}, {"active", false}},
      Json{{"name", "Lamp"}, {"components", Json::array({Json{{"type", "Light"}, {"kind", "spot"}}})}},
  });
  return Json{{"format", 1}, {"objects", Json::array({room})}};
}

class SceneFileTest : public ::testing::Test {
 protected:
  eng::Engine engine;
  void SetUp() override {
    engine.registry().add<AllKinds>();
    engine.log().setConsole(false);
  }
  std::string load(const Json& doc) {
    engine.setBuildList({{"Test", [doc](eng::Engine& e, eng::Scene& s) { return eng::buildScene(e, s, doc, "test.json"); }},
                         {"Keep", [](eng::Engine& e, eng::Scene&) {
                            e.createObject("Survivor");
                            return std::string();
                          }}});
    return engine.loadSceneNow("Test");
  }
};

TEST_F(SceneFileTest, EveryFieldKindRoundTrips) {
  ASSERT_EQ(load(sceneWith(kFields)), "");
  const Json dump = eng::dumpState(engine);
  const Json* room = nullptr;
  for (const Json& o : dump)
    if (o["path"] == "Room") room = &o;
  ASSERT_NE(room, nullptr);
  const Json& fields = (*room)["components"][0]["fields"];
  for (auto it = kFields.begin(); it != kFields.end(); ++it) {
    const Json& got = fields[it.key()];
    if (it.value().is_array() && !it.value().empty() && it.value()[0].is_number()) {
      ASSERT_EQ(got.size(), it.value().size()) << it.key();
      for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i].get<double>(), it.value()[i].get<double>(), 1e-3) << it.key();
    } else {
      EXPECT_EQ(got, it.value()) << it.key();
    }
  }
  EXPECT_EQ(fields["ticks"], 0) << "run-time state is dumped too";
  auto* k = engine.find("Room")->getComponent<AllKinds>();
  EXPECT_EQ(k->points[1].get(), engine.findPath("Room/B")) << "references to inactive objects resolve";
  EXPECT_EQ(k->light->type, eng::LightType::Spot);
}

// A call by "find" names no object at load: the path is looked up when the event runs, in
// every loaded scene and among the kept objects, and every live object there is called.
TEST_F(SceneFileTest, ACallByFindReachesEveryLiveObjectAtThatPathWhenTheEventRuns) {
  Json fields = kFields;
  fields["onDone"] = Json::parse(R"([{"find": "Later", "op": "SetActive", "arg": false},
                                     {"find": "Later/Lamp", "component": "AllKinds", "op": "Done"}])");
  ASSERT_EQ(load(sceneWith(fields)), "") << "nothing at \"Later\" yet, and that is no error";
  auto* k = engine.find("Room")->getComponent<AllKinds>();
  k->onDone.invoke();  // no match: nothing happens

  auto& here = engine.createObject("Later");
  auto& kept = engine.createObject("Later");
  engine.keepAcrossLoads(kept);
  auto& gone = engine.createObject("Later");
  engine.destroy(gone);
  auto& lamp = engine.createObject("Lamp", &kept).addComponent<AllKinds>();
  k->onDone.invoke();
  EXPECT_FALSE(here.activeSelf()) << "the loaded scene's object";
  EXPECT_FALSE(kept.activeSelf()) << "the kept object, made after the event was read";
  EXPECT_EQ(lamp.ticks, 1) << "an operation of a component, below an inactive object";
  EXPECT_TRUE(gone.activeSelf()) << "a destroyed object is not called";

  // The dump shows the path to find, not a resolved target.
  int rooms = 0;
  for (const Json& o : eng::dumpState(engine)) {
    if (o["path"] != "Room") continue;
    ++rooms;
    EXPECT_EQ(o["components"][0]["fields"]["onDone"], fields["onDone"]);
  }
  EXPECT_EQ(rooms, 1);
}

struct BadCase {
  const char* what;
  Json patch;  // merged into the component's fields; null values remove the key
  const char* fragment;
};

class MalformedFieldTest : public SceneFileTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(MalformedFieldTest, IsRefusedWithOneMessageAndNothingLoaded) {
  Json fields = kFields;
  fields.merge_patch(GetParam().patch);
  engine.setBuildList({{"Test", [fields](eng::Engine& e, eng::Scene& s) {
                          return eng::buildScene(e, s, sceneWith(fields), "test.json");
                        }},
                       {"Keep", [](eng::Engine& e, eng::Scene&) {
                          e.createObject("Survivor");
                          return std::string();
                        }}});
  ASSERT_EQ(engine.loadSceneNow("Keep"), "") << "set up a running scene first";
  const std::string err = engine.loadSceneNow("Test");
  EXPECT_NE(err.find(GetParam().fragment), std::string::npos) << GetParam().what << ": " << err;
  EXPECT_EQ(err.rfind("test.json: ", 0), 0u) << err;
  EXPECT_NE(engine.find("Survivor"), nullptr) << "the running scene is not disturbed";
  EXPECT_EQ(engine.findPath("Room"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedFieldTest,
    ::testing::Values(
        BadCase{"unknown field", {{"colour", 1}}, "Room: AllKinds.colour: no such field"},
        BadCase{"wrong type", {{"speed", "fast"}}, "AllKinds.speed: expected a number (value: \"fast\")"},
        BadCase{"float for int", {{"count", 1.5}}, "AllKinds.count: expected an integer (value: 1.5)"},
        BadCase{"below limit", {{"count", -1}}, "AllKinds.count: below the lower limit 0 (value: -1)"},
        BadCase{"above limit", {{"count", 11}}, "AllKinds.count: above the upper limit 10"},
        BadCase{"text too long", {{"label", "much too long"}}, "AllKinds.label: above the upper limit 8"},
        BadCase{"short vector", {{"offset", {1, 2}}}, "AllKinds.offset: expected an array of 3 numbers"},
        BadCase{"dangling reference", {{"target", "Room/Nope"}}, "AllKinds.target: no object at path \"Room/Nope\""},
        BadCase{"missing component", {{"light", "Room/A"}}, "AllKinds.light: object \"Room/A\" has no Light"},
        BadCase{"array element", {{"points", {"Room/A", 3}}}, "AllKinds.points: element 1: expected an object path"},
        BadCase{"event op", {{"onDone", {{{"target", "Room/B"}, {"op", "Done"}}}}}, "has no component with operation \"Done\""},
        BadCase{"event target", Json::parse(R"({"onDone": [{"target": 5, "op": "Done"}]})"), "call 0: expected a target path"},
        BadCase{"find and target both", Json::parse(R"({"onDone": [{"target": "Room", "find": "Room", "op": "Done"}]})"),
                "call 0: a call has a target or a find path, not both"},
        BadCase{"find without a path", Json::parse(R"({"onDone": [{"find": "", "op": "Done"}]})"),
                "call 0: expected a path to find"},
        BadCase{"find with an unknown operation", Json::parse(R"({"onDone": [{"find": "Later", "op": "Vanish"}]})"),
                "call 0: no component type has the operation \"Vanish\""},
        BadCase{"find with a type that lacks the operation",
                Json::parse(R"({"onDone": [{"find": "Later", "component": "Light", "op": "Done"}]})"),
                "call 0: no Light has the operation \"Done\""},
        BadCase{"event extra key", Json::parse(R"({"onDone": [{"target": "Room", "op": "Done", "x": 1}]})"),
                "call 0: unknown key \"x\""},
        BadCase{"curve order", {{"curve", {{"keys", {{1, 0}, {0, 1}}}}}}, "AllKinds.curve: key 1: times must rise"},
        BadCase{"unknown clip", {{"sound", "trumpet"}}, "no audio clip named \"trumpet\""},
        BadCase{"unknown material", {{"skin", "Gold"}}, "no material named \"Gold\""},
        BadCase{"run-time state", {{"ticks", 3}}, "AllKinds.ticks: is run-time state and cannot be set"},
        BadCase{"negative rect", {{"rect", {0, 0, -1, 4}}}, "width and height cannot be negative"},
        BadCase{"type check", {{"count", 7}}, "Room: AllKinds.count: 7 is unlucky"}));

struct DocCase {
  const char* what;
  const char* doc;
  const char* fragment;
};
class MalformedDocTest : public SceneFileTest, public ::testing::WithParamInterface<DocCase> {};
TEST_P(MalformedDocTest, IsRefused) {
  const Json doc = Json::parse(GetParam().doc);
  const std::string err = load(doc);
  EXPECT_NE(err.find(GetParam().fragment), std::string::npos) << GetParam().what << ": " << err;
  EXPECT_EQ(engine.find("X"), nullptr);
}
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedDocTest,
    ::testing::Values(
        DocCase{"no format", R"({"objects": []})", "\"format\" must be given"},
        DocCase{"future format", R"({"format": 2, "objects": []})", "format 2 is not known"},
        DocCase{"not an object", R"([1, 2])", "must be a JSON object"},
        DocCase{"unknown top key", R"({"format": 1, "objects": [], "extra": 1})", "unknown key \"extra\""},
        DocCase{"nameless", R"({"format": 1, "objects": [{"position": [0, 0, 0]}]})", "needs a non-empty \"name\""},
        DocCase{"unknown type", R"({"format": 1, "objects": [{"name": "X", "components": [{"type": "Nope"}]}]})",
                "X: unknown component type \"Nope\""},
        DocCase{"camera radius below 0",
                R"({"format": 1, "objects": [{"name": "X", "components": [{"type": "VirtualCamera", "collisionRadius": -1}]}]})",
                "collisionRadius"},
        DocCase{"camera fade range reversed",
                R"({"format": 1, "objects": [{"name": "X", "components": [{"type": "VirtualCamera", "fadeNear": 2, "fadeFar": 1}]}]})",
                "fadeFar: not below fadeNear"},
        DocCase{"bad layer", R"({"format": 1, "objects": [{"name": "X", "layer": 40}]})", "X: layer: expected an integer 0..31"},
        DocCase{"bad position", R"({"format": 1, "objects": [{"name": "X", "position": [0, "a", 0]}]})",
                "X: position: expected an array of 3 numbers"},
        DocCase{"same path twice", R"({"format": 1, "objects": [{"name": "X"}, {"name": "X"}]})",
                "X: two objects share this path"},
        DocCase{"slash in name", R"({"format": 1, "objects": [{"name": "a/b"}]})", "cannot contain '/'"},
        DocCase{"unknown object key", R"({"format": 1, "objects": [{"name": "X", "colour": 1}]})",
                "X: unknown key \"colour\""}));

TEST(SceneFiles, UnreadableAndInvalidJsonFilesAreReported) {
  eng::Json doc;
  EXPECT_NE(eng::readJsonFile("/nonexistent/x.json", doc).find("cannot be read"), std::string::npos);
  const auto p = std::filesystem::temp_directory_path() / "he-bad.json";
  std::ofstream(p) << "{\"format\": 1, ";
  EXPECT_NE(eng::readJsonFile(p.string(), doc).find("not valid JSON"), std::string::npos);
  std::filesystem::remove(p);
}

}  // namespace

// Materials of an assets document: the surface fields are read, each bad value is refused
// naming the material and the key, and a refused document adds no material.
namespace {

TEST(AssetMaterials, SurfaceFieldsAreReadAndDefaultToFlat) {
  eng::Engine engine;
  const Json doc = Json::parse(R"({"format": 1, "materials": [
      {"name": "Wall", "color": [0.4, 0.4, 0.4], "pattern": "plaster", "patternScale": 0.25, "specular": 0},
      {"name": "Plain", "color": [0.2, 0.2, 0.2]}]})");
  ASSERT_EQ(eng::loadAssets(engine, doc, "assets.json"), "");
  const eng::Material* wall = eng::mediaOf(engine).material("Wall");
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(wall->pattern, "plaster");
  EXPECT_FLOAT_EQ(wall->patternScale, 0.25f);
  EXPECT_FLOAT_EQ(wall->specular, 0.0f);
  const eng::Material* plain = eng::mediaOf(engine).material("Plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->pattern, "none");
  EXPECT_FLOAT_EQ(plain->patternScale, 1.0f);
}

struct MaterialCase {
  const char* field;
  const char* error;
};
class BadMaterialTest : public ::testing::TestWithParam<MaterialCase> {};
TEST_P(BadMaterialTest, IsRefusedNamingMaterialAndKey) {
  eng::Engine engine;
  const Json doc = Json::parse(std::string(R"({"format": 1, "materials": [{"name": "Bad", )") + GetParam().field + "}]}");
  const std::string err = eng::loadAssets(engine, doc, "assets.json");
  EXPECT_NE(err.find(std::string("assets.json: material Bad: ") + GetParam().error), std::string::npos) << err;
  EXPECT_EQ(eng::mediaOf(engine).material("Bad"), nullptr);
}
INSTANTIATE_TEST_SUITE_P(Table, BadMaterialTest,
                         ::testing::Values(MaterialCase{R"("pattern": "marble")", "pattern: expected \"none\""},
                                           MaterialCase{R"("pattern": 3)", "pattern: expected \"none\""},
                                           MaterialCase{R"("patternScale": 0)", "patternScale: expected a number above 0"},
                                           MaterialCase{R"("patternScale": 65)", "patternScale: expected a number above 0"},
                                           MaterialCase{R"("patternScale": "big")", "patternScale: expected a number"},
                                           MaterialCase{R"("specular": -0.1)", "specular: expected a number from 0 to 1"},
                                           MaterialCase{R"("specular": 1.5)", "specular: expected a number from 0 to 1"}));

// Every pattern the assets may name is one the engine accepts, and the scenes' materials use
// only those.
TEST(AssetMaterials, TheGameAssetsLoad) {
  eng::Engine engine;
  Json doc;
  ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/assets.json", doc), "");
  ASSERT_EQ(eng::loadAssets(engine, doc, "assets.json"), "");
  for (const char* name : {"Concrete", "Plaster", "FloorTiles", "Door", "Locker"}) {
    const eng::Material* m = eng::mediaOf(engine).material(name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_NE(m->pattern, "none") << name << " has surface detail";
  }
}

}  // namespace
