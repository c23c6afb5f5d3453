// Scene files: a round trip of every field kind, and malformed files each refused with one
// clear message while the running scene stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "engine/media/fields.h"
#include "engine/core/event.h"
#include "engine/media/media.h"
#include "engine/scene/scene_file.h"
#include "tests/support/case_name.h"

namespace {

using eng::Json;

// One field of every kind a scene can set.
class AllKinds : public eng::ComponentOf<AllKinds> {
 public:
  static constexpr const char* kTypeName = "AllKinds";
  // Registers what a document may name on this type. Entries made with field can be set and are
  // dumped, the one made with state is dumped but refused when a document sets it, and an op gives
  // events a name to call. A member left out here would be unknown to the loader, whatever its C++
  // declaration says.
  static void describe(eng::TypeBuilder<AllKinds>& b) {
    b.field("flag", &AllKinds::flag);
    b.field("count", &AllKinds::count).min(0).max(10);
    b.field("speed", &AllKinds::speed);
    // The limit on a text is on its length: "much too long" has 13 characters and is refused in
    // MalformedFieldTest, while the two characters of the label in kFields pass.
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
    // The check tests the finished component rather than one value. 7 lies inside the limits 0 to
    // 10, so the limits let it through and this is what refuses it; the first argument is the
    // field named in the message.
    b.check("count", "7 is unlucky, a limit of the level's data", [](const AllKinds& k) { return k.count != 7; });
  }
  bool flag = false;
  int count = 0;
  float speed = 0;
  std::string label;
  eng::Vec3 offset{0};
  eng::Vec2 size{0};
  // A document gives this as three numbers and the dump gives three back, so a round trip converts
  // to a quaternion and back. That can change the last digits, which is why the round-trip test
  // compares number arrays with a tolerance.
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
  // Counting the calls lets a test tell one call from two, or from none, by reading ticks.
  void Done() { ++ticks; }
};

// The keys here drive the loop of the round-trip test, so a new field kind is tested once it is
// added both here and in describe. Scalars are compared exactly there: 2.5 has an exact float
// form, so passing through a float member cannot alter it. The first event call leaves out its
// component and the second gives one with an argument, and both must be dumped as written.
const Json kFields = Json::parse(R"({
  "flag": true, "count": 3, "speed": 2.5, "label": "名字", "offset": [1.0, 2.0, 3.0], "size": [4.0, 5.0],
  "turn": [30.0, 45.0, 0.0], "tint": [0.5, 0.25, 1.0, 1.0], "weights": [1.0, 2.0],
  "points": ["Room/A", "Room/B"], "target": "Room", "light": "Room/Lamp",
  "onDone": [{"target": "Room/A", "op": "Done"}, {"target": "Room", "component": "AllKinds", "op": "Done", "arg": 2.0}],
  "curve": {"keys": [[0.0, 0.0, 1.0, 1.0], [1.0, 1.0, 0.0, 0.0]], "pre": "clamp", "post": "loop"},
  "sound": "alert", "skin": "Default", "mask": 6, "rect": [10.0, 20.0, 300.0, 40.0]
})");

// Puts the given fields on Room and builds the objects they refer to. The children are chosen for
// the cases: A has an AllKinds, so a call of Done on it finds the operation; B is inactive and has
// no components, so the same call on it is refused; Lamp carries the spot light that the "light"
// field needs.
Json sceneWith(const Json& fields) {
  Json c = fields;
  c["type"] = "AllKinds";
  // Json::array keeps a list of one element an array. Plain braces around a single Json value can
  // be taken as a copy of that value.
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
    // This must come before a load: a document that names a type the registry does not know is
    // refused with "unknown component type".
    engine.registry().add<AllKinds>();
    engine.log().setConsole(false);
  }
  // Gives the message of the load, which is empty when it succeeded, so callers compare it with ""
  // or search it for a fragment.
  std::string load(const Json& doc) {
    // The document is captured by value because the build list outlives this call, while callers
    // often pass a temporary such as the result of sceneWith. The last argument of buildScene is
    // the name that messages start with.
    engine.setBuildList({{"Test", [doc](eng::Engine& e, eng::Scene& s) { return eng::buildScene(e, s, doc, "test.json"); }},
                         {"Keep", [](eng::Engine& e, eng::Scene&) {
                            e.createObject("Survivor");
                            return eng::Status();
                          }}});
    return engine.loadSceneNow("Test").message();
  }
};

TEST_F(SceneFileTest, EveryFieldKindRoundTrips) {
  ASSERT_EQ(load(sceneWith(kFields)), "");
  // The pointer room and the reference fields below point into this value, so it has to stay alive
  // and unchanged to the end of the test.
  const Json dump = eng::dumpState(engine);
  const Json* room = nullptr;
  for (const Json& o : dump)
    if (o["path"] == "Room") room = &o;
  ASSERT_NE(room, nullptr);
  const Json& fields = (*room)["components"][0]["fields"];
  // Walks the keys that were set, not those dumped, so the dump may hold more, such as ticks,
  // without failing here.
  for (auto it = kFields.begin(); it != kFields.end(); ++it) {
    const Json& got = fields[it.key()];
    // An array that starts with a number is compared element by element within 1e-3; the other
    // values, among them the arrays of paths and of event calls, must be equal. The sizes are
    // asserted first because indexing a const Json array past its end is undefined.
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
  // The first call names no component and uses an operation of the object itself. The second looks
  // for a component on an object one level further down.
  fields["onDone"] = Json::parse(R"([{"find": "Later", "op": "SetActive", "arg": false},
                                     {"find": "Later/Lamp", "component": "AllKinds", "op": "Done"}])");
  ASSERT_EQ(load(sceneWith(fields)), "") << "nothing at \"Later\" yet, and that is no error";
  auto* k = engine.find("Room")->getComponent<AllKinds>();
  k->onDone.invoke();  // no match: nothing happens

  auto& here = engine.createObject("Later");
  auto& kept = engine.createObject("Later");
  engine.keepAcrossLoads(kept);
  auto& gone = engine.createObject("Later");
  // gone is read again at the end of the test, so the test depends on destroy leaving the object
  // in memory until then.
  engine.destroy(gone);
  // Lamp sits below the kept object, and the first call has switched that object off by the time
  // the second looks for "Later/Lamp". The object named here has no child of that name, so one
  // match is left and ticks ends at 1.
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
  // Without this count the comparison in the loop could be skipped for want of a "Room" entry and
  // the test would still pass.
  EXPECT_EQ(rooms, 1);
}

struct BadCase {
  const char* what;
  Json patch;  // merged into the component's fields; null values remove the key
  const char* fragment;
};

// The base fixture is already a gtest Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class MalformedFieldTest : public SceneFileTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(MalformedFieldTest, IsRefusedWithOneMessageAndNothingLoaded) {
  Json fields = kFields;
  // A merge patch replaces an array whole but merges an object key by key. So each onDone case
  // holds just its own bad call, which is then call 0, while the curve case swaps "keys" and keeps
  // "pre" and "post". The fields not patched stay valid, which ties the error to the patched one.
  fields.merge_patch(GetParam().patch);
  engine.setBuildList({{"Test", [fields](eng::Engine& e, eng::Scene& s) {
                          return eng::buildScene(e, s, sceneWith(fields), "test.json");
                        }},
                       {"Keep", [](eng::Engine& e, eng::Scene&) {
                          e.createObject("Survivor");
                          return eng::Status();
                        }}});
  // The refused load needs something to leave alone: Survivor comes from this scene and is looked
  // for again after the failure.
  ASSERT_EQ(engine.loadSceneNow("Keep").message(), "") << "set up a running scene first";
  const std::string err = engine.loadSceneNow("Test").message();
  EXPECT_NE(err.find(GetParam().fragment), std::string::npos) << GetParam().what << ": " << err;
  // Searching backwards from position 0 can match nowhere but at the start, so this tests that the
  // message begins with the document's name.
  EXPECT_EQ(err.rfind("test.json: ", 0), 0u) << err;
  EXPECT_NE(engine.find("Survivor"), nullptr) << "the running scene is not disturbed";
  EXPECT_EQ(engine.findPath("Room"), nullptr);
}

// The count rows fail at different stages: 1.5 by type, -1 and 11 by the limits, 7 by the type's
// own check. For a call by "find" the path may match nothing, but its operation is still checked
// at load: "Later" alone is no error, "Vanish" is. In the curve row the first number of each key
// is its time, so 1 followed by 0 does not rise.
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
        BadCase{"type check", {{"count", 7}}, "Room: AllKinds.count: 7 is unlucky"}),
    support::byMember(&BadCase::what));

struct DocCase {
  const char* what;
  const char* doc;
  const char* fragment;
};
class MalformedDocTest : public SceneFileTest, public ::testing::WithParamInterface<DocCase> {};
// The text in each case must parse as JSON, since it is the content that is wrong; text that is
// not JSON is tested through readJsonFile further down.
TEST_P(MalformedDocTest, IsRefused) {
  const Json doc = Json::parse(GetParam().doc);
  const std::string err = load(doc);
  EXPECT_NE(err.find(GetParam().fragment), std::string::npos) << GetParam().what << ": " << err;
  EXPECT_EQ(engine.find("X"), nullptr);
}
// Two objects with one path are refused in a document, though code may create them at run time, as
// the test of calls by find does with "Later". The layer row uses 40 against the range 0 to 31,
// and the reversed fade row breaks a rule between two fields, each of which is given as a plain
// number.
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
                "X: unknown key \"colour\""}),
    support::byMember(&DocCase::what));

// Fields with limits of every kind: a number, each number of a vector, the length of a text
// and of an array.
class Limited : public eng::ComponentOf<Limited> {
 public:
  static constexpr const char* kTypeName = "Limited";
  // The limits are inclusive, and what they measure depends on the field: the value for level and
  // rate, each component for reach and span, the length for code, the number of elements for
  // steps. The starting values below lie within them, so a component that was never set is valid.
  static void describe(eng::TypeBuilder<Limited>& b) {
    b.field("level", &Limited::level).min(-2).max(5);
    b.field("rate", &Limited::rate).min(0.5).max(2);
    b.field("reach", &Limited::reach).min(0).max(10);
    // With no lower limit given, just the upper one is checked for this field.
    b.field("span", &Limited::span).max(4);
    b.field("code", &Limited::code).min(2).max(4);
    b.field("steps", &Limited::steps).min(1).max(3);
  }
  int level = 1;
  float rate = 1;
  eng::Vec3 reach{1, 1, 1};
  eng::Vec2 span{1, 1};
  std::string code = "abc";
  // The braces list elements, so this is one element with the value 1, which meets the minimum of
  // one element.
  std::vector<float> steps{1};
};

struct LimitCase {
  const char* field;
  Json value;
  const char* error;  // after "Limited.<field>: "; empty when the value is taken
};
// gtest finds this by argument-dependent lookup when it prints a parameter, so it has to stay in
// the namespace of LimitCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.field << " = " << c.value.dump(); }

// One table run through the scene loader and through setField on a live component (the path
// of the scenario runner's `set`): both give the same message, and a refused value never
// reaches the component.
class FieldLimitTest : public SceneFileTest, public ::testing::WithParamInterface<LimitCase> {
 protected:
  void SetUp() override {
    // The override hides the base SetUp, so it must be called here for AllKinds to be registered
    // and the console log to be switched off.
    SceneFileTest::SetUp();
    engine.registry().add<Limited>();
  }
};

TEST_P(FieldLimitTest, TheLoaderAndASetRefuseTheSameValueWithTheSameMessage) {
  const LimitCase& c = GetParam();
  // An empty error means the value is accepted, and then the expected message is empty too. For
  // level = 6 this gives "Limited.level: above the upper limit 5 (value: 6)"; the loader puts
  // "test.json: Gauge: " in front, and setField returns it as it is.
  const std::string expected = *c.error ? std::string("Limited.") + c.field + ": " + c.error : std::string();

  Json comp = {{"type", "Limited"}, {c.field, c.value}};
  const Json doc = {{"format", 1}, {"objects", Json::array({Json{{"name", "Gauge"}, {"components", Json::array({comp})}}})}};
  const std::string loadError = load(doc);
  EXPECT_EQ(loadError, *c.error ? "test.json: Gauge: " + expected : std::string());

  // Made directly in the engine, not taken from the document, so the second path also runs in the
  // cases where the load was refused and there is no Gauge.
  auto& live = engine.createObject("Live").addComponent<Limited>();
  const eng::FieldInfo* f = live.type().findField(c.field);
  ASSERT_NE(f, nullptr);
  const Json before = f->get(live, {});
  // An empty context is enough here because no field of Limited refers to an object by path.
  const eng::Status set = eng::setField(live, *f, c.value, eng::FieldContext{});
  EXPECT_EQ(set.message(), expected);
  const Json now = f->get(live, {});
  if (*c.error) {
    EXPECT_EQ(now, before) << "a refused value leaves the field as it was";
  } else {
    ASSERT_TRUE(set.ok());
    // Json compares integers and floats by value, so the given [0,10,10] equals the floats read
    // back from the vector.
    EXPECT_EQ(now, c.value) << "a value at a limit is taken";
  }
}

// The accepted rows sit on the limits themselves: 5, -2, 0.5, a text of four characters, three
// elements. 1e39 is also above the limit 2, but the message expected is the one about the float
// range, so that test has to come first.
INSTANTIATE_TEST_SUITE_P(
    Table, FieldLimitTest,
    ::testing::Values(
        LimitCase{"level", 6, "above the upper limit 5 (value: 6)"},
        LimitCase{"level", -3, "below the lower limit -2 (value: -3)"},
        LimitCase{"level", 5, ""},
        LimitCase{"level", -2, ""},
        LimitCase{"level", "high", "expected an integer (value: \"high\")"},
        LimitCase{"rate", 0.25, "below the lower limit 0.5 (value: 0.25)"},
        LimitCase{"rate", 2.5, "above the upper limit 2 (value: 2.5)"},
        LimitCase{"rate", 0.5, ""},
        LimitCase{"rate", 1e39, "outside the range of a float (value: 1e+39)"},
        LimitCase{"reach", Json::array({1, 11, 1}), "above the upper limit 10 (value: [1,11,1])"},
        LimitCase{"reach", Json::array({1, 1, -0.5}), "below the lower limit 0 (value: [1,1,-0.5])"},
        LimitCase{"reach", Json::array({0, 10, 10}), ""},
        LimitCase{"span", Json::array({5, 0}), "above the upper limit 4 (value: [5,0])"},
        LimitCase{"code", "a", "below the lower limit 2 (value: \"a\")"},
        LimitCase{"code", "abcde", "above the upper limit 4 (value: \"abcde\")"},
        LimitCase{"code", "abcd", ""},
        LimitCase{"steps", Json::array(), "below the lower limit 1 (value: [])"},
        LimitCase{"steps", Json::array({1, 2, 3, 4}), "above the upper limit 3 (value: [1,2,3,4])"},
        LimitCase{"steps", Json::array({1, "x"}), "element 1: expected a number (value: [1,\"x\"])"},
        LimitCase{"steps", Json::array({1, 2, 3}), ""}),
    [](const ::testing::TestParamInfo<LimitCase>& i) {
      // The value is part of the name because a field has several rows, and gtest needs the names
      // within a suite to be unique.
      return support::caseName(std::string(i.param.field) + " " + i.param.value.dump());
    });

// Setting an event field replaces its calls and keeps the listeners code has added to it.
TEST_F(SceneFileTest, SettingAnEventKeepsItsListeners) {
  ASSERT_EQ(load(sceneWith(kFields)), "");
  auto* k = engine.find("Room")->getComponent<AllKinds>();
  int heard = 0;
  k->onDone.addListener([&heard] { ++heard; });
  const eng::FieldInfo* f = k->type().findField("onDone");
  eng::FieldContext ctx;
  // The targets of event calls are paths, and this is how setField turns them into objects. It
  // looks in the running scene at the time of the call.
  ctx.resolve = [this](const std::string& p) { return engine.findPath(p); };
  ASSERT_TRUE(eng::setField(*k, *f, Json::parse(R"([{"target": "Room", "op": "Done"}])"), ctx).ok());
  EXPECT_FALSE(eng::setField(*k, *f, Json::parse(R"([{"target": "Room/Nope", "op": "Done"}])"), ctx).ok());
  // kFields gave this event two calls, so a count of one also shows that the new value replaced
  // them and was not added to them.
  ASSERT_EQ(k->onDone.calls.size(), 1u) << "the refused value left the accepted one";
  k->onDone.invoke();
  EXPECT_EQ(heard, 1);
  // Had the old calls survived, the one on Room would have raised this to 2.
  EXPECT_EQ(k->ticks, 1);
}

TEST(SceneFiles, UnreadableAndInvalidJsonFilesAreReported) {
  eng::Json doc;
  EXPECT_NE(eng::readJsonFile("/nonexistent/x.json", doc).message().find("cannot be read"), std::string::npos);
  const auto p = std::filesystem::temp_directory_path() / "he-bad.json";
  // The stream is a temporary, destroyed at the end of the statement, which flushes and closes the
  // file before it is read.
  std::ofstream(p) << "{\"format\": 1, ";
  EXPECT_NE(eng::readJsonFile(p.string(), doc).message().find("not valid JSON"), std::string::npos);
  std::filesystem::remove(p);
}

// A scene file loaded again is built from the document kept from the last parse while its
// bytes are the same; an edit (even one that keeps the size), a broken edit and its repair
// are each seen by the next load, and the hash follows the bytes.
TEST(SceneFiles, ALoaderSeesEveryChangeOfItsFileAndKeepsTheSameBytesHash) {
  // The process id keeps test processes that run at the same time from writing each other's file.
  const auto p = std::filesystem::temp_directory_path() / ("he-kept-" + std::to_string(::getpid()) + ".json");
  auto write = [&](const std::string& text) { std::ofstream(p, std::ios::trunc) << text; };
  auto scene = [](const char* name) {
    return std::string(R"({"format": 1, "objects": [{"name": ")") + name + R"("}]})";
  };
  eng::Engine e;
  e.log().setConsole(false);
  // Set once before the loop, so the steps go through the same loader and can meet the document it
  // kept from an earlier one.
  e.setBuildList({{"S", eng::sceneFileLoader(p.string())}});
  struct Step {
    std::string text;
    const char* object;  // the object the load must give; nullptr: the load fails
  };
  // "Alpha" and "Gamma" have five letters each, so those two texts differ in bytes but not in
  // size, and a check of the size alone would miss the change.
  const Step steps[] = {
      {scene("Alpha"), "Alpha"},
      {scene("Alpha"), "Alpha"},  // unchanged: the kept document
      {scene("Gamma"), "Gamma"},  // same size, other bytes
      {"{\"format\": 1, \"objects\": [", nullptr},
      {scene("Gamma"), "Gamma"},  // repaired to the text parsed before the broken one
  };
  uint64_t lastHash = 0;
  std::string lastText;
  for (const Step& st : steps) {
    SCOPED_TRACE(st.text);
    write(st.text);
    const eng::Status loaded = e.loadSceneNow("S");
    // The failing step comes after one that loaded Gamma, which is why that name is expected here.
    // Skipping the rest leaves lastHash and lastText at the last good load, so the repaired text
    // is compared with the Gamma before the break.
    if (!st.object) {
      EXPECT_NE(loaded.message().find("not valid JSON"), std::string::npos) << loaded.message();
      EXPECT_NE(e.find("Gamma"), nullptr) << "the running scene stays";
      continue;
    }
    ASSERT_EQ(loaded.message(), "");
    EXPECT_NE(e.find(st.object), nullptr);
    const uint64_t h = e.activeScene().sourceHash();
    EXPECT_EQ(h, eng::contentHash(st.text));
    if (!lastText.empty()) {
      // Tests both directions: equal text must give an equal hash, as from Alpha to Alpha, and
      // changed text a different one, as from Alpha to Gamma. The first step has nothing to
      // compare with.
      EXPECT_EQ(h == lastHash, st.text == lastText);
    }
    lastHash = h;
    lastText = st.text;
  }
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
  ASSERT_EQ(eng::loadAssets(engine, doc, "assets.json").message(), "");
  const eng::Material* wall = eng::mediaOf(engine).material("Wall");
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(wall->pattern, "plaster");
  EXPECT_FLOAT_EQ(wall->patternScale, 0.25f);
  EXPECT_FLOAT_EQ(wall->specular, 0.0f);
  // Plain leaves the surface keys out, so these values are the defaults: no pattern, at scale 1.
  const eng::Material* plain = eng::mediaOf(engine).material("Plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->pattern, "none");
  EXPECT_FLOAT_EQ(plain->patternScale, 1.0f);
}

// The field is a key and its value as JSON text, so a row can hold a value of a wrong type as
// easily as one out of range.
struct MaterialCase {
  const char* field;
  const char* error;
};
class BadMaterialTest : public ::testing::TestWithParam<MaterialCase> {};
TEST_P(BadMaterialTest, IsRefusedNamingMaterialAndKey) {
  eng::Engine engine;
  // The text is spliced in after the name, and the tail closes the material, the list and the
  // document. A row must therefore be complete JSON members with no trailing comma.
  const Json doc = Json::parse(std::string(R"({"format": 1, "materials": [{"name": "Bad", )") + GetParam().field + "}]}");
  const std::string err = eng::loadAssets(engine, doc, "assets.json").message();
  EXPECT_NE(err.find(std::string("assets.json: material Bad: ") + GetParam().error), std::string::npos) << err;
  EXPECT_EQ(eng::mediaOf(engine).material("Bad"), nullptr);
}
// The rows lie just outside the accepted ranges or have the wrong type: a patternScale of 0 is
// refused while 0.25 loads in the test above, and so is 65 at the upper end. A specular of 0 is
// accepted there, so that lower limit is inclusive.
INSTANTIATE_TEST_SUITE_P(Table, BadMaterialTest,
                         ::testing::Values(MaterialCase{R"("pattern": "marble")", "pattern: expected \"none\""},
                                           MaterialCase{R"("pattern": 3)", "pattern: expected \"none\""},
                                           MaterialCase{R"("patternScale": 0)", "patternScale: expected a number above 0"},
                                           MaterialCase{R"("patternScale": 65)", "patternScale: expected a number above 0"},
                                           MaterialCase{R"("patternScale": "big")", "patternScale: expected a number"},
                                           MaterialCase{R"("specular": -0.1)", "specular: expected a number from 0 to 1"},
                                           MaterialCase{R"("specular": 1.5)", "specular: expected a number from 0 to 1"}),
                         support::byMember(&MaterialCase::field));

// Every pattern the assets may name is one the engine accepts, and the scenes' materials use
// only those.
TEST(AssetMaterials, TheGameAssetsLoad) {
  eng::Engine engine;
  Json doc;
  // HE_SOURCE_DIR has to be a string literal, since it is joined to the path at compile time. The
  // test reads the project's real assets file, so renaming one of the materials listed below, or
  // giving it the pattern "none", makes it fail.
  ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/assets.json", doc).message(), "");
  ASSERT_EQ(eng::loadAssets(engine, doc, "assets.json").message(), "");
  for (const char* name : {"Concrete", "Plaster", "FloorTiles", "Door", "Locker"}) {
    const eng::Material* m = eng::mediaOf(engine).material(name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_NE(m->pattern, "none") << name << " has surface detail";
  }
}

}  // namespace
