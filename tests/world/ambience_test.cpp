// Sound zones, ambient beds and footsteps by floor, as data and as behaviour headless: bad
// scene values are refused with one line, the steps take the floor of the zone underfoot.
#include "world/ambience.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "game_engine.h"
#include "engine/scene/scene_file.h"
#include "player/floor_steps.h"
#include "tests/support/case_name.h"

namespace {

// Checks the level's sound data and the footsteps without any audio output. The bad data cases
// wrap a few objects in a small scene, load it and compare the one error line that comes back. The
// walking test builds a floor, two sound zones and a walker in code and reads the steps from the
// walker's sound history. Both work on the fixture's own engine, new for each test.
class AmbienceTest : public ::testing::Test {
 protected:
  support::GameEngine engine;
  void SetUp() override {
    engine.log().setConsole(false);
  }
  // Takes the objects array as JSON text and returns the load's error message, empty on success.
  // The builder refers to the local document, so the load has to happen inside this call, as it
  // does here.
  std::string loadError(const char* objects) {
    const auto doc = eng::Json::parse(std::string(R"({"format": 1, "objects": )") + objects + "}");
    engine.setBuildList({{"L", [&](eng::Engine& en, eng::Scene& s) { return eng::buildScene(en, s, doc, "a.json"); }}});
    return engine.loadSceneNow("L").message();
  }
};

struct BadCase {
  const char* objects;
  const char* message;
};
class AmbienceBadData : public AmbienceTest, public ::testing::WithParamInterface<BadCase> {};
TEST_P(AmbienceBadData, IsALoadError) { EXPECT_EQ(loadError(GetParam().objects), GetParam().message); }
// Each case breaks one rule, so the message cannot come from another. The AnimatorMusic cases show
// it: the first lacks the Animator, the second the AudioSource, and the third has both but a fade
// of zero.
INSTANTIATE_TEST_SUITE_P(
    Table, AmbienceBadData,
    ::testing::Values(
        BadCase{R"([{"name": "Z", "components": [{"type": "SoundZone", "reverb": "cave"}]}])",
                R"(a.json: Z: SoundZone.reverb: empty or one of "room", "corridor", "hall", "basement")"},
        BadCase{R"([{"name": "Z", "components": [{"type": "SoundZone", "footstep": "stepMud"}]}])",
                R"(a.json: Z: SoundZone.footstep: no audio clip named "stepMud"; did you mean "monsterStep", "stepConcrete" or "stepTile"? (value: "stepMud"))"},
        BadCase{R"([{"name": "Z", "components": [{"type": "SoundZone", "size": [4, -1, 4]}]}])",
                "a.json: Z: SoundZone.size: below the lower limit 0 (value: [4,-1,4])"},
        BadCase{R"([{"name": "B", "components": [{"type": "AudioSource"}, {"type": "AmbientBed"}]}])",
                "a.json: B: AmbientBed.bed: on an object with a SoundZone"},
        BadCase{
            R"([{"name": "B", "components": [{"type": "SoundZone"}, {"type": "AmbientBed", "minInterval": 5, "maxInterval": 2}]}])",
            "a.json: B: AmbientBed.maxInterval: not below minInterval"},
        BadCase{R"([{"name": "B", "components": [{"type": "SoundZone"}, {"type": "AmbientBed", "emitters": 0}]}])",
                "a.json: B: AmbientBed.emitters: below the lower limit 1 (value: 0)"},
        BadCase{R"([{"name": "P", "components": [{"type": "FloorSteps", "minPitch": 1.2, "maxPitch": 1.0}]}])",
                "a.json: P: FloorSteps.maxPitch: not below minPitch"},
        BadCase{R"([{"name": "M", "components": [{"type": "AudioSource"}, {"type": "AnimatorMusic"}]}])",
                "a.json: M: AnimatorMusic.cue: an Animator to listen to (on the music's own object when cue is empty)"},
        BadCase{R"([{"name": "M", "components": [{"type": "Animator"}, {"type": "AnimatorMusic"}]}])",
                "a.json: M: AnimatorMusic.volume: an AudioSource on the music's own object"},
        BadCase{R"([{"name": "M", "components": [{"type": "Animator"}, {"type": "AudioSource"}, {"type": "AnimatorMusic", "fadeOutSeconds": 0}]}])",
                "a.json: M: AnimatorMusic.fadeOutSeconds: below the lower limit 0.01 (value: 0)"}),
    [](const ::testing::TestParamInfo<BadCase>& i) {
      // The message without "a.json: <object>: ": the field and what is wrong with it.
      const std::string m = i.param.message;
      // For "a.json: Z: SoundZone.reverb: ..." the first separator is at 6 and the second at 9, so
      // the name starts at 11, with "SoundZone". A new message needs both separators in front of
      // the field.
      return support::caseName(m.substr(m.find(": ", m.find(": ") + 2) + 2));
    });

// A walker on a floor collider, stepping across a tiled zone into a concrete one and out of
// both, then carried off by a teleport: each step has the floor underfoot, the jump none.
TEST_F(AmbienceTest, StepsTakeTheFloorOfTheZoneUnderfoot) {
  auto& ground = engine.createObject("Ground");
  // One unit thick and centred at -0.5, so its top is at height 0, where the walker starts.
  ground.setPosition({0, -0.5f, 0});
  ground.addComponent<eng::BoxCollider>().size = {200, 1, 200};
  const struct {
    const char* name;
    float x;
    // Zones 10 wide centred on x 0 and 10 meet at x 5: tiles from -5 to 5, concrete from 5 to 15,
    // and nothing beyond.
    const char* clip;
  } zones[] = {{"Tiles", 0, "stepTile"}, {"Concrete", 10, "stepConcrete"}};
  for (const auto& z : zones) {
    auto& zone = engine.createObject(z.name).addComponent<eng::SoundZone>();
    zone.object().setPosition({z.x, 1, 0});
    zone.size = {10, 4, 10};
    zone.footstep = {z.clip};
  }
  auto& walker = engine.createObject("Walker");
  // Inactive until its components are set up, so the default step and the stride are in place when
  // it starts to run.
  walker.setActive(false);
  walker.setPosition({-4, 0, 0});
  auto& cc = walker.addComponent<eng::CharacterController>();
  cc.center = {0, 1, 0};
  auto& src = walker.addComponent<eng::AudioSource>();
  auto& steps = walker.addComponent<FloorSteps>();
  steps.defaultStep = {"footstep"};
  steps.strideLength = 1;
  walker.setActive(true);
  std::vector<std::string> heard;
  // Moves 0.1 units a frame up to x, with 0.01 of slack for float rounding. The loop ends only on
  // arrival, so the way along x has to stay clear.
  auto walkTo = [&](float x) {
    while (walker.position().x < x - 0.01f) {
      cc.move({0.1f, -0.2f, 0});  // along x, pressed onto the ground
      engine.run(1, 0.02);
    }
  };
  walkTo(4.5f);  // tiles: steps at 1 .. 8 units walked
  // Takes the total to 18.5 units walked, which is ten more steps; the ninth falls on the border
  // at x 5.
  walkTo(14.5f);
  walkTo(20.5f);  // past both zones
  for (const auto& h : src.history()) heard.emplace_back(h.clip);
  // 24.5 units at a stride of 1 give 24 steps, and the bound leaves room for one fewer.
  ASSERT_GE(heard.size(), 23u);
  EXPECT_EQ(heard.front(), "stepTile");
  // The thirteenth step, 13 units from the start at x -4, so at x 9 and well inside the concrete.
  EXPECT_EQ(heard[12], "stepConcrete");
  EXPECT_EQ(heard.back(), "footstep") << "outside every zone: the walker's own step";
  const size_t before = src.playCount();
  // A jump of about 80 units, still over the ground. Counted as walking it would be worth some 80
  // strides, so the unchanged play count shows that it is left out.
  walker.setPosition({-60, 0, 0});  // a teleport, not a walk
  engine.run(3, 0.02);
  EXPECT_EQ(src.playCount(), before);
  // The test sets no pitch itself, so these are the bounds FloorSteps has by default.
  EXPECT_GE(src.pitch, 0.95f);
  EXPECT_LE(src.pitch, 1.1f);
}

}  // namespace
