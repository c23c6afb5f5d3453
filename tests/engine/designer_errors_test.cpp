// What a designer reads when a name in a scene is wrong: the line of the value in the file,
// and the nearest known names (or the whole set when it is small). Duplicate keys are refused
// wherever JSON is read.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/media/media.h"
#include "engine/scene/scene_file.h"
#include "tests/support/case_name.h"

namespace {

using eng::Json;

// A scene of a room with a lamp, whose component (or object key) is on line 5.
std::string roomWith(const std::string& line5) {
  return "{\"format\": 1, \"objects\": [\n"
         "  {\"name\": \"Room\", \"children\": [\n"
         "    {\"name\": \"Lamp\"},\n"
         "    {\"name\": \"Probe\", \"components\": [\n" +
         line5 +
         "\n    ]}\n"
         "  ]}\n"
         "]}\n";
}

// One row of the table. Each row fills either `error` or `warning` and leaves the other empty, and
// both are compared as whole strings, so a change of wording in a message shows up here.
struct NameCase {
  const char* what;
  std::string text;
  std::string error;    // the load error, or empty when the scene loads
  std::string warning;  // the one warning of a scene that loads
};

class DesignerErrors : public ::testing::TestWithParam<NameCase> {};

// Follows the path of a scene file: the text is parsed, the parsed document is built into a scene,
// and the first failure gives the message. Each row gets its own engine, so materials, clips and
// log lines of one row can't reach another.
TEST_P(DesignerErrors, NameTheLineAndTheNearestNames) {
  eng::Engine e;
  e.log().setConsole(false);
  eng::Media& media = eng::mediaOf(e);
  // The names must be known before the scene is built, as the suggestions are drawn from them. The
  // "Marble" row lists these three together with "Default", which is not added here, so one more
  // material would change that expected text.
  for (const char* m : {"FloorTiles", "Plaster", "Wood"}) media.addMaterial({.name = m});
  // The clip that "pickpu" is measured against. Without it the misspelt row would have no "pickup"
  // to suggest.
  eng::AnimationClip pickup;
  pickup.name = "pickup";
  media.addAnimationClip(pickup);

  Json doc;
  // Lines are looked up by the address of a value inside `doc`, so the scene has to be built from
  // this very document. A copy would have its values at other addresses and the messages would
  // lose their line numbers.
  eng::JsonLines lines;
  const eng::Status parsed = eng::parseJson(GetParam().text, "room.json", doc, &lines);
  // A failed parse ends the row here with the parser's message, as for the duplicate key. After a
  // good parse the message of the load replaces it, which is empty when the scene loads.
  std::string err = parsed.message();
  if (parsed.ok()) {
    // The builder holds `doc` and `lines` by reference. That works because loadSceneNow runs it on
    // the next line, while both are still alive.
    e.setBuildList({{"Room", [&](eng::Engine& en, eng::Scene& s) { return eng::buildScene(en, s, doc, "room.json", &lines); }}});
    err = e.loadSceneNow("Room").message();
  }
  EXPECT_EQ(err, GetParam().error) << GetParam().what;
  // Warnings are gathered as a list and compared whole: a row with a warning must log exactly that
  // one, and a row that ends in an error must log none.
  std::vector<std::string> warnings;
  for (const eng::LogLine& l : e.log().lines())
    if (l.level == eng::LogLevel::Warning) warnings.push_back(l.text);
  EXPECT_EQ(warnings, GetParam().warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{GetParam().warning})
      << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DesignerErrors,
    ::testing::Values(
        NameCase{"audio clip, near by a shared word", roomWith(R"(      {"type": "AudioSource", "clip": "lightBuzz"})"),
                 R"(room.json: line 5: Room/Probe: AudioSource.clip: no audio clip named "lightBuzz"; did you mean "lampBuzz"? (value: "lightBuzz"))",
                 ""},
        NameCase{"material, one letter short", roomWith(R"(      {"type": "MeshRenderer", "mesh": "box", "materials": ["FloorTile"]})"),
                 R"(room.json: line 5: Room/Probe: MeshRenderer.materials: element 0: no material named "FloorTile"; did you mean "FloorTiles"? (value: ["FloorTile"]))",
                 ""},
        NameCase{"material far from all: the small set is listed",
                 roomWith(R"(      {"type": "MeshRenderer", "mesh": "box", "materials": ["Marble"]})"),
                 R"(room.json: line 5: Room/Probe: MeshRenderer.materials: element 0: no material named "Marble"; the choices are "Default", "FloorTiles", "Plaster", "Wood" (value: ["Marble"]))",
                 ""},
        NameCase{"field misspelt", roomWith(R"(      {"type": "AudioSource", "volum": 0.5})"),
                 R"(room.json: line 5: Room/Probe: AudioSource.volum: no such field; did you mean "volume"?)", ""},
        NameCase{"component type misspelt", roomWith(R"(      {"type": "AudioSorce"})"),
                 R"(room.json: line 5: Room/Probe: unknown component type "AudioSorce"; did you mean "AudioSource" or "AudioListener"?)", ""},
        NameCase{"object path with the last name off", roomWith(R"(      {"type": "VirtualCamera", "pivot": "Room/Lmap"})"),
                 R"(room.json: line 5: Room/Probe: VirtualCamera.pivot: no object at path "Room/Lmap"; did you mean "Room/Lamp"? (value: "Room/Lmap"))",
                 ""},
        NameCase{"animation clip misspelt", roomWith(R"(      {"type": "Animation", "clip": "pickpu"})"),
                 R"(room.json: line 5: Room/Probe: Animation.clip: empty, or the name of an animation clip of the assets: there is no clip "pickpu"; did you mean "pickup"?)",
                 ""},
        NameCase{"object key misspelt", "{\"format\": 1, \"objects\": [\n  {\"name\": \"A\",\n   \"positon\": [0, 1, 0]}\n]}",
                 R"(room.json: line 3: A: unknown key "positon"; did you mean "position"?)", ""},
        NameCase{"duplicate key, the last would win silently",
                 roomWith(R"(      {"type": "Animation", "clip": "pickup",)" "\n" R"(       "clip": ""})"),
                 R"(room.json: line 6: the key "clip" is given twice in one object (first on line 5))", ""},
        NameCase{"mesh that draws nothing loads with a warning", roomWith(R"(      {"type": "MeshRenderer", "mesh": "cube"})"), "",
                 R"(room.json: line 5: Room/Probe: MeshRenderer.mesh: a primitive, a figure or a prop the player draws; any other name draws nothing: "cube" is none of them; the names are "box", "plane", "sphere", "capsule", "cylinder", "quad", "humanoid", "monster", "watcher", "head", "locker", "desk", "chair", "shelf", "door", "keypad", "liftcage", "doorfra...)"},
        NameCase{"lettering a sign cannot draw", roomWith(R"(      {"type": "PropLayout", "text": "Exit"})"),
                 R"(room.json: line 5: Room/Probe: PropLayout.text: at most 24 characters, each a capital letter A to Z, a digit, a space or one of - > < . /, but it holds "x")",
                 ""},
        NameCase{"lettering beyond ASCII", roomWith(R"(      {"type": "PropLayout", "text": "出口"})"),
                 R"(room.json: line 5: Room/Probe: PropLayout.text: at most 24 characters, each a capital letter A to Z, a digit, a space or one of - > < . /, but it holds a character beyond ASCII)",
                 ""},
        NameCase{"a layout of no pieces", roomWith(R"(      {"type": "PropLayout", "pieces": 0})"),
                 R"(room.json: line 5: Room/Probe: PropLayout.pieces: below the lower limit 1 (value: 0))", ""},
        NameCase{"sprite one letter off", roomWith(R"(      {"type": "Image", "sprite": "coins"})"), "",
                 R"(room.json: line 5: Room/Probe: Image.sprite: empty (a plain rectangle) or a picture the player draws; any other name draws a plain rectangle: "coins" is none of them; did you mean "coin"?)"},
        NameCase{"mesh one letter off", roomWith(R"(      {"type": "MeshRenderer", "mesh": "lockr"})"), "",
                 R"(room.json: line 5: Room/Probe: MeshRenderer.mesh: a primitive, a figure or a prop the player draws; any other name draws nothing: "lockr" is none of them; did you mean "locker"?)"},
        NameCase{"object path under the wrong parent", roomWith(R"(      {"type": "VirtualCamera", "pivot": "Lamp"})"),
                 R"(room.json: line 5: Room/Probe: VirtualCamera.pivot: no object at path "Lamp"; did you mean "Room/Lamp"? (value: "Lamp"))",
                 ""}),
    support::byMember(&NameCase::what));

// Every reader goes through the one parser: duplicates are refused at any depth, in any
// document, and the document handed in is left as it was.
TEST(DuplicateKeys, AreRefusedAtAnyDepthWithTheirLines) {
  struct Case {
    std::string text, error;
  };
  // The rows cover one object on a single line, an object inside an array, and an object two
  // arrays deep whose repeated key has values of different kinds. The line named first is that of
  // the second use, and the one in brackets that of the first.
  const Case cases[] = {
      {R"({"countdown":99,"countdown":3})", R"(s.json: line 1: the key "countdown" is given twice in one object (first on line 1))"},
      {"{\"scenes\": [\n {\"name\": \"A\",\n  \"file\": \"a.json\",\n  \"name\": \"B\"}]}",
       R"(s.json: line 4: the key "name" is given twice in one object (first on line 2))"},
      {"[1, [2, {\"a\": {}, \"b\": 1,\n\"a\": []}]]", R"(s.json: line 2: the key "a" is given twice in one object (first on line 1))"},
      {R"({"a": {"x": 1}, "b": {"x": 2}})", ""},  // the same key in two objects is fine
  };
  for (const Case& c : cases) {
    // The document starts with known content, so a parser that wrote part of its result before
    // refusing would be noticed.
    Json doc = Json{{"kept", true}};
    // No JsonLines is passed here, so the line numbers in the message do not depend on the caller
    // asking for them.
    EXPECT_EQ(eng::parseJson(c.text, "s.json", doc).message(), c.error) << c.text;
    if (!c.error.empty()) {
      // The extra parentheses keep the macro from splitting its arguments at the comma inside the
      // braces.
      EXPECT_EQ(doc, (Json{{"kept", true}})) << c.text;
    }
  }
}

// The lines taken with a document are those of its values, in objects and arrays alike.
TEST(JsonLines, GiveTheLineOfEachValue) {
  const std::string text = "{\"a\": [1,\n  2,\n  {\"b\":\n\n   \"x\"}],\n \"c\": null}";
  Json doc;
  eng::JsonLines lines;
  // The test stops here on a failure, because indexing an empty document below would create the
  // missing values instead of finding them.
  ASSERT_EQ(eng::parseJson(text, "l.json", doc, &lines).message(), "");
  EXPECT_EQ(lines.of(&doc["a"][0]), 1);
  EXPECT_EQ(lines.of(&doc["a"][1]), 2);
  EXPECT_EQ(lines.of(&doc["a"][2]), 3);
  EXPECT_EQ(lines.of(&doc["a"][2]["b"]), 5);
  EXPECT_EQ(lines.of(&doc["c"]), 6);
  // A value that is not part of the parsed document has no line. The answer is 0, which can't be
  // mistaken for a real line, as those count from 1.
  const Json other = 1;
  EXPECT_EQ(lines.of(&other), 0);
}

}  // namespace
