// Malformed scene files, build lists and assets read from disk: each is refused with exactly
// one bounded line naming file, object and field, however deep, wide or long the input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/describe.h"
#include "engine/core/event.h"
#include "engine/media/media.h"
#include "engine/physics/physics.h"
#include "engine/scene/scene_file.h"
#include "tests/support/case_name.h"

namespace {

namespace fs = std::filesystem;
using eng::Json;

// Integer fields of two widths, a float, and an event calling an int operation.
class Counter : public eng::ComponentOf<Counter> {
 public:
  // Scene texts select this component by this string in "type", and error lines print it before
  // the field, as in "Counter.count".
  static constexpr const char* kTypeName = "Counter";
  // The strings given here are the keys a scene file uses, so the rows below depend on their exact
  // spelling; "Add" is what an event call names in its "op".
  static void describe(eng::TypeBuilder<Counter>& b) {
    b.field("count", &Counter::count);
    b.field("mask", &Counter::mask);
    b.field("rate", &Counter::rate);
    b.field("then", &Counter::then);
    b.op("Add", &Counter::Add);
  }
  // The signed 32-bit case: 4294967297 is 2^32 + 1 and would turn into 1 if it were simply
  // narrowed, so the loader has to compare the range before it stores the value.
  int count = 0;
  // The unsigned case: -1 and 18446744073709551615 (2^64 - 1) share one 64-bit pattern, yet each
  // must be refused and printed as it was written.
  uint32_t mask = 0;
  float rate = 0;
  eng::Event then;
  void Add(int n) { count += n; }
};

// The size is counted in bytes, so a character of several bytes takes more than `n` bytes of
// output. Zero repeats give an empty text.
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A scene of one object "A" with the given extra keys ("key": value, ...).
std::string sceneA(const std::string& keys) {
  return R"({"format": 1, "objects": [{"name": "A")" + (keys.empty() ? "" : ", " + keys) + "}]}";
}

// Objects "a" nested `n` deep, as text.
std::string nestedObjects(size_t n) {
  // Each object adds two levels of JSON nesting, its braces and its "children" array, on top of
  // two for the document. The opening text is 23 characters and each repeat 24, so 127 repeats
  // reach level 256 at column 23 + 127 * 24 = 3071, and the next brace is the one refused at
  // column 3072. With 65 objects the nesting is only 132, so the parser accepts it and the object
  // limit answers instead.
  return R"({"format":1,"objects":[)" + repeat(R"({"name":"a","children":[)", n) + repeat("]}", n) + "]}";
}

// The path of the n-th object of nestedObjects, for n of at least 1: 3 gives "a/a/a". Its length
// is 2n - 1, so 64 levels take 127 bytes and still fit whole in an error line.
std::string pathOfA(size_t n) {
  std::string p = "a";
  for (size_t i = 1; i < n; ++i) p += "/a";
  return p;
}

// Gives each test its own engine and folder. A test passes text to loadScene or write and compares
// the returned error, with the folder removed from its front, to an exact line.
class Files : public ::testing::Test {
 protected:
  // Counter has to be registered before a scene is loaded, or its rows would fail as an unknown
  // component type instead of reaching the field under test.
  void SetUp() override {
    engine.registry().add<Counter>();
    engine.log().setConsole(false);
    // For a parameterized test the name contains a '/', so this can be a path of two new folders;
    // that is why create_directories is used below.
    dir = fs::temp_directory_path() / ("he-malformed-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                       "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that ended before TearDown may have left under the same name.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    // Binary mode keeps the bytes as given, so the columns in the expected errors hold on every
    // platform. The temporary stream closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // Loads `text` as bad.json while a scene is running; the running scene must survive.
  std::string loadScene(const std::string& text) {
    // The file is written while this list is being built, before either scene is loaded. "Keep" is
    // built in code and so does not depend on the file reader under test.
    engine.setBuildList({{"Keep",
                          [](eng::Engine& e, eng::Scene&) {
                            e.createObject("Survivor");
                            return eng::Status();
                          }},
                         {"Bad", eng::sceneFileLoader(write("bad.json", text))}});
    EXPECT_EQ(engine.loadSceneNow("Keep").message(), "");
    const std::string err = engine.loadSceneNow("Bad").message();
    // Only a refused load has to leave Survivor in place; a successful one may replace the running
    // scene.
    if (!err.empty()) {
      EXPECT_NE(engine.find("Survivor"), nullptr) << "the running scene is not disturbed";
    }
    return inDir(err);
  }
  // Errors of reading and parsing name the file by the path it was read from.
  std::string inDir(std::string err) const {
    // Joining with an empty name adds the trailing separator, so removing the prefix leaves
    // "bad.json: ..." without a leading slash. Errors that already start with the bare file name,
    // and the empty text of a success, pass through unchanged.
    const std::string prefix = (dir / "").string();
    if (err.rfind(prefix, 0) == 0) err.erase(0, prefix.size());
    return err;
  }
  eng::Engine engine;
  fs::path dir;
};

// The limit is in bytes and inclusive. Line breaks from the input must show up escaped, since a
// raw one would split the error in two.
void expectOneBoundedLine(const std::string& err) {
  EXPECT_LE(err.size(), eng::kMaxErrorLine);
  EXPECT_EQ(err.find('\n'), std::string::npos);
  EXPECT_EQ(err.find('\r'), std::string::npos);
}

// One row: `text` is the whole file and `line` the exact error expected. `what` also supplies the
// test's name, so it must differ from row to row.
struct SceneCase {
  const char* what;
  std::string text;
  std::string line;
};

// Pairs the engine and folder of Files with one table row per test, so no row sees objects or
// files of another.
class MalformedSceneFile : public Files, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(MalformedSceneFile, PrintsItsOneLine) {
  const std::string err = loadScene(GetParam().text);
  EXPECT_EQ(err, GetParam().line) << GetParam().what;
  expectOneBoundedLine(err);
  // The rows name their objects "A" or "a" for the most part, so finding either would mean that
  // part of a refused scene was built.
  EXPECT_EQ(engine.findPath("A"), nullptr);
  EXPECT_EQ(engine.findPath("a"), nullptr);
}

// Far longer than the 77 bytes a quoted value keeps before "...". In the "tag" row the opening ["
// takes two of them, which leaves 75 letters.
const std::string kLong(300, 'y');
// Three bytes per character in UTF-8, so a cut at a fixed byte could split one. After "x/y" 24
// characters make 3 + 72 = 75 bytes; a 25th would end at 78, past 77, so the cut falls earlier.
const std::string kLongName = repeat("名", 100);

// The largest float is about 3.4e38, so 1e39 and -4e38 are ordinary doubles that only fail on
// conversion. The long path keeps 53 bytes of its start, "..." and its last 104 bytes, 160 in all,
// so the failing object stays readable. In the later-line row the root brace is level 1 and 11
// characters precede the brackets, so the 256th bracket, at column 12 + 255 = 267, is level 257.
// The bad byte follows 10 characters and 1048576 letters, hence column 1048587.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedSceneFile,
    ::testing::Values(
        SceneCase{"position beyond a float", sceneA(R"("position": [0, 1e39, 0])"),
                  "bad.json: line 1: A: position: element 1: outside the range of a float (value: [0,1e+39,0])"},
        SceneCase{"scale beyond a float, negative", sceneA(R"("scale": [1, 1, -4e38])"),
                  "bad.json: line 1: A: scale: element 2: outside the range of a float (value: [1,1,-4e+38])"},
        SceneCase{"float field beyond a float", sceneA(R"("components": [{"type": "Light", "intensity": 1e39}])"),
                  "bad.json: line 1: A: Light.intensity: outside the range of a float (value: 1e+39)"},
        SceneCase{"int field past 32 bits", sceneA(R"("components": [{"type": "Counter", "count": 4294967297}])"),
                  "bad.json: line 1: A: Counter.count: expected an integer from -2147483648 to 2147483647 (value: 4294967297)"},
        SceneCase{"int field below 32 bits", sceneA(R"("components": [{"type": "Counter", "count": -2147483649}])"),
                  "bad.json: line 1: A: Counter.count: expected an integer from -2147483648 to 2147483647 (value: -2147483649)"},
        SceneCase{"unsigned field negative", sceneA(R"("components": [{"type": "Counter", "mask": -1}])"),
                  "bad.json: line 1: A: Counter.mask: expected an integer from 0 to 4294967295 (value: -1)"},
        SceneCase{"unsigned field past 64 bits signed", sceneA(R"("components": [{"type": "Counter", "mask": 18446744073709551615}])"),
                  "bad.json: line 1: A: Counter.mask: expected an integer from 0 to 4294967295 (value: 18446744073709551615)"},
        SceneCase{"event argument beyond a float",
                  sceneA(R"("components": [{"type": "Counter", "then": [{"target": "A", "op": "Add", "arg": 1e300}]}])"),
                  "bad.json: line 1: A: Counter.then: call 0: arg: outside the range of a float "
                  "(value: [{\"arg\":1e+300,\"op\":\"Add\",\"target\":\"A\"}])"},
        SceneCase{"negative box size", sceneA(R"("components": [{"type": "BoxCollider", "size": [1, -2, 1]}])"),
                  "bad.json: line 1: A: BoxCollider.size: below the lower limit 0 (value: [1,-2,1])"},
        SceneCase{"negative sphere radius", sceneA(R"("components": [{"type": "SphereCollider", "radius": -0.5}])"),
                  "bad.json: line 1: A: SphereCollider.radius: below the lower limit 0 (value: -0.5)"},
        SceneCase{"siblings of one name", R"({"format": 1, "objects": [{"name": "A", "children": [{"name": "B"}, {"name": "C"}, {"name": "B"}]}]})",
                  "bad.json: line 1: A/B: two objects share this path"},
        SceneCase{"control characters in a key", sceneA("\"bad\\u0007key\\nx\": 1"),
                  "bad.json: line 1: A: unknown key \"bad\\u0007key\\nx\""},
        SceneCase{"C1 control and line separator in a value", sceneA(R"("active": "a\u0085b\u2028c")"),
                  "bad.json: line 1: A: active: expected a bool (value: \"a\\u0085b\\u2028c\")"},
        SceneCase{"long name with a slash, cut at a character", R"({"format": 1, "objects": [{"name": "x/y)" + kLongName + R"("}]})",
                  "bad.json: line 1: ?: object names cannot contain '/': \"x/y" + repeat("名", 24) + "...\""},
        SceneCase{"long value", sceneA(R"("tag": [")" + kLong + R"("])"),
                  "bad.json: line 1: A: tag: expected a text (value: [\"" + std::string(75, 'y') + "...)"},
        SceneCase{"long component type", sceneA(R"("components": [{"type": ")" + kLong + R"("}])"),
                  "bad.json: line 1: A: unknown component type \"" + std::string(77, 'y') + "...\""},
        SceneCase{"long path: its start and its end",
                  R"({"format": 1, "objects": [{"name": ")" + std::string(100, 'p') + R"(", "children": [{"name": ")" +
                      std::string(100, 'q') + R"(", "layer": 99}]}]})",
                  "bad.json: line 1: " + std::string(53, 'p') + "..." + std::string(3, 'p') + "/" + std::string(100, 'q') +
                      ": layer: expected an integer 0..31 (value: 99)"},
        SceneCase{"objects one level too deep", nestedObjects(eng::kMaxObjectDepth + 1),
                  "bad.json: line 1: " + pathOfA(eng::kMaxObjectDepth) + ": children: objects nest deeper than 64 levels"},
        SceneCase{"objects 20,000 deep", nestedObjects(20000),
                  "bad.json: line 1, column 3072: values nest deeper than 256 levels"},
        SceneCase{"a value 100,000 deep", std::string(100000, '[') + std::string(100000, ']'),
                  "bad.json: line 1, column 257: values nest deeper than 256 levels"},
        SceneCase{"deep value on a later line", "{\n\"format\": 1,\n\"objects\": " + std::string(300, '['),
                  "bad.json: line 3, column 267: values nest deeper than 256 levels"},
        SceneCase{"brackets in strings do not count", sceneA(R"("tag": ")" + std::string(1000, '[') + R"(\"[", "layer": -1)"),
                  "bad.json: line 1: A: layer: expected an integer 0..31 (value: -1)"},
        SceneCase{"a bad byte after a long string", "{\"name\": \"" + std::string(1 << 20, 'z') + "\x01\"}",
                  "bad.json: not valid JSON: [json.exception.parse_error.101] parse error at line 1, column 1048587: "
                  "syntax error while parsing value - invalid string: control character U+0001 (SOH) must be "
                  "escaped to \\u0001; last read: '..." + std::string(32, 'z') + "<U+0001>'"}),
    support::byMember(&SceneCase::what));

TEST_F(Files, ObjectsAtTheDepthLimitLoad) {
  // The innermost object has an empty "children" array, which must not count as a further level.
  ASSERT_EQ(loadScene(nestedObjects(eng::kMaxObjectDepth)), "");
  EXPECT_NE(engine.findPath(pathOfA(eng::kMaxObjectDepth)), nullptr);
}

// The depth of a copy counted by walking its first children.
size_t depthOf(const eng::GameObject& o) {
  // Starts at 1 for the object itself, so a childless one has depth 1. Only first children are
  // followed, which is the full depth for the single chains used here.
  size_t n = 1;
  for (const eng::GameObject* c = &o; !c->children().empty(); c = c->children().front()) ++n;
  return n;
}

TEST_F(Files, TheDeepestTemplateCopiesWholeAndOnceEvenIntoItself) {
  ASSERT_EQ(loadScene(nestedObjects(eng::kMaxObjectDepth)), "");
  eng::GameObject* root = engine.findPath("a");
  eng::GameObject* deepest = engine.findPath(pathOfA(eng::kMaxObjectDepth));
  ASSERT_NE(deepest, nullptr);
  eng::GameObject& copy = engine.instantiate(*root);
  EXPECT_EQ(depthOf(copy), static_cast<size_t>(eng::kMaxObjectDepth));
  // A lower serial means made earlier.
  EXPECT_LT(copy.serial(), copy.children().front()->serial()) << "a parent is made before its children";
  // Copied under its own deepest object: the copy appears there but is not copied again.
  eng::GameObject& inner = engine.instantiate(*root, {0, 0, 0}, {1, 0, 0, 0}, deepest);
  EXPECT_EQ(inner.parent(), deepest);
  EXPECT_EQ(depthOf(inner), static_cast<size_t>(eng::kMaxObjectDepth));
}

TEST_F(Files, ManySiblingsLoadAndADuplicateAmongThemIsFound) {
  std::string objects;
  // Names run from o0 to o99999, all different. Comparing them pair by pair would take about 5
  // billion comparisons, so a duplicate check of that kind would make this test very slow.
  for (int i = 0; i < 100000; ++i) objects += (i ? "," : "") + std::string(R"({"name":"o)") + std::to_string(i) + "\"}";
  ASSERT_EQ(loadScene(R"({"format":1,"objects":[)" + objects + "]}"), "");
  EXPECT_NE(engine.findPath("o99999"), nullptr);
  // The repeated name comes last, far from the first o5, so a check of neighbours alone would miss
  // it.
  EXPECT_EQ(loadScene(R"({"format":1,"objects":[)" + objects + R"(,{"name":"o5"}]})"), "bad.json: line 1: o5: two objects share this path");
}

// Documents built in memory skip the parser's depth check: the loader and its error lines
// must still cope with any depth.
TEST_F(Files, DeepDocumentsBuiltInMemoryAreRefusedWithoutRecursion) {
  // Built from the inside out: each pass wraps the array so far as the "children" of a new "a" and
  // puts that object into a fresh array. The result has the shape of nestedObjects(20000).
  Json objects = Json::array();
  for (int i = 0; i < 20000; ++i) {
    Json o = {{"name", "a"}};
    o["children"] = std::move(objects);
    // The old array was moved from, so it is given a known empty state before it is used again.
    objects = Json::array();
    objects.push_back(std::move(o));
  }
  // Built with moves only: a copy of such a value would itself recurse.
  Json deepObjects;
  deepObjects["format"] = 1;
  deepObjects["objects"] = std::move(objects);
  // Ends as the number 1 inside 100000 arrays of one element each.
  Json value = 1;
  for (int i = 0; i < 100000; ++i) {
    Json a = Json::array();
    a.push_back(std::move(value));
    value = std::move(a);
  }
  Json a;
  a["name"] = "A";
  a["position"] = std::move(value);
  Json deepValue;
  deepValue["format"] = 1;
  deepValue["objects"] = Json::array();
  deepValue["objects"].push_back(std::move(a));
  // The lambdas capture by reference so that the deep documents are not copied into the build
  // list; both must therefore outlive the loads below. The name "mem.json" only labels the errors,
  // which carry no line number because no text was read.
  engine.setBuildList({{"Objects", [&](eng::Engine& e, eng::Scene& s) { return eng::buildScene(e, s, deepObjects, "mem.json"); }},
                       {"Value", [&](eng::Engine& e, eng::Scene& s) { return eng::buildScene(e, s, deepValue, "mem.json"); }}});
  // The same place is reported as for a file 65 deep: the loader stops at the first object past
  // the limit, however many follow.
  EXPECT_EQ(engine.loadSceneNow("Objects").message(), "mem.json: " + pathOfA(eng::kMaxObjectDepth) +
                                                ": children: objects nest deeper than 64 levels");
  // The value is cut to 77 brackets, so printing it must not first write out all 100000 levels by
  // recursion.
  EXPECT_EQ(engine.loadSceneNow("Value").message(),
            "mem.json: A: position: expected an array of 3 numbers (value: " + std::string(77, '[') + "...)");
}

// One row: a build list, optionally the assets file it refers to, and the exact error expected. As
// in SceneCase, `what` names the test and must be unique.
struct ListCase {
  const char* what;
  std::string build;
  std::string assets;  // written as assets.json when not empty
  std::string line;
};

class MalformedBuildList : public Files, public ::testing::WithParamInterface<ListCase> {};

TEST_P(MalformedBuildList, PrintsItsOneLineAndKeepsNoEntries) {
  // Has to come before the load, because the build list refers to assets.json by name and expects
  // it in its own folder.
  if (!GetParam().assets.empty()) write("assets.json", GetParam().assets);
  std::vector<eng::BuildEntry> list;
  const std::string err = inDir(eng::loadBuildList(engine, write("build.json", GetParam().build), list).message());
  EXPECT_EQ(err, GetParam().line) << GetParam().what;
  expectOneBoundedLine(err);
  // Several rows have good entries ahead of the bad one, so this shows that a refused list hands
  // back none of them rather than the first few.
  EXPECT_TRUE(list.empty());
}

// Errors number the scenes from 0: in Menu, Level, Menu the clash is reported at scene 2 against
// scene 0.
std::string buildOf(const std::string& scenes) { return R"({"format": 1, "scenes": [)" + scenes + "]}"; }
// With no scenes listed, the only thing left to refuse is the assets file.
const std::string kAssetsBuild = R"({"format": 1, "assets": "assets.json", "scenes": []})";

// In the deep list 24 characters precede the brackets and the root is level 1, so 255 brackets
// fit, up to column 279, and the one at 280 is refused. The newline in the long name is printed as
// two characters, so "a/\n" takes 4 of the 77 bytes and 73 letters remain.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedBuildList,
    ::testing::Values(
        ListCase{"two scenes of one name",
                 buildOf(R"({"name": "Menu", "file": "a.json"}, {"name": "Level", "file": "b.json"}, {"name": "Menu", "file": "c.json"})"),
                 "", "build.json: line 1: scene 2: the name \"Menu\" is already scene 0's"},
        ListCase{"two scenes of one name, on their own lines",
                 "{\"format\": 1, \"scenes\": [\n  {\"name\": \"Menu\", \"file\": \"a.json\"},\n  {\"name\": \"Menu\", \"file\": \"b.json\"}]}",
                 "", "build.json: line 3: scene 1: the name \"Menu\" is already scene 0's"},
        ListCase{"slash in a scene name", buildOf(R"({"name": "Menu", "file": "a.json"}, {"name": "levels/one", "file": "b.json"})"), "",
                 "build.json: line 1: scene 1: scene names cannot contain '/': \"levels/one\""},
        ListCase{"empty scene name", buildOf(R"({"name": "", "file": "a.json"})"), "", "build.json: line 1: scene 0: the name cannot be empty"},
        ListCase{"long scene name with a newline", buildOf(R"({"name": "a/\n)" + std::string(200, 'n') + R"(", "file": "a.json"})"), "",
                 "build.json: line 1: scene 0: scene names cannot contain '/': \"a/\\n" + std::string(73, 'n') + "...\""},
        ListCase{"deep build list", "{\"format\": 1, \"scenes\": " + std::string(5000, '['), "",
                 "build.json: line 1, column 280: values nest deeper than 256 levels"},
        ListCase{"clip length beyond a float", kAssetsBuild,
                 R"({"format": 1, "animationClips": [{"name": "walk", "length": 1e39}]})",
                 "assets.json: clip walk: length: outside the range of a float (value: 1e+39)"},
        ListCase{"clip event time beyond a float", kAssetsBuild,
                 R"({"format": 1, "animationClips": [{"name": "walk", "length": 1, "events": [{"time": -1e39, "op": "Step"}]}]})",
                 "assets.json: clip walk: events: time: outside the range of a float (value: -1e+39)"},
        ListCase{"clip key beyond a float", kAssetsBuild,
                 R"({"format": 1, "animationClips": [{"name": "walk", "length": 1, "rise": [[0, 0], [1, 1e39]]}]})",
                 "assets.json: clip walk: rise: element 1: outside the range of a float (value: [1,1e+39])"},
        ListCase{"material colour beyond a float", kAssetsBuild,
                 R"({"format": 1, "materials": [{"name": "Glow", "emission": [1, 1, 1e39]}]})",
                 "assets.json: material Glow: emission: element 2: outside the range of a float (value: [1,1,1e+39])"}),
    support::byMember(&ListCase::what));

// The accepted counterpart of the table: different names load, and a space in a name is allowed.
// Neither a.json nor b.json exists here, so loading the list does not require the scene files to
// be present.
TEST_F(Files, DistinctSceneNamesLoad) {
  std::vector<eng::BuildEntry> list;
  ASSERT_EQ(eng::loadBuildList(engine, write("build.json", buildOf(R"({"name": "Menu", "file": "a.json"}, {"name": "Level 1", "file": "b.json"})")), list).message(), "");
  // Stops the test here if the count is wrong, since the next line indexes the second entry.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].name, "Level 1");
}

}  // namespace
