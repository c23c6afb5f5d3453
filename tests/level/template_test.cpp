// The level template that designers copy: it loads clean, time starts frozen until its
// Unfreeze timer runs, and then the player walks on W.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "game_engine.h"
#include "engine/scene/scene_file.h"
#include "player/player_movement.h"
#include "tests/support/case_name.h"

namespace {

// One row of the table. The text in what names the generated test and is printed on failure; walks
// decides both the expected time scale and whether the player must move.
struct TemplateCase {
  const char* what;
  bool unfreezeActive;  // the template's own "Unfreeze" timer left in, or switched off
  bool walks;
};

class TemplateLevel : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(TemplateLevel, StartsFrozenAndWalksOnceUnfrozen) {
  support::GameEngine engine;
  engine.log().setConsole(false);
  eng::Json assets;
  ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/assets.json", assets).message(), "");
  // The assets go in before the scene is built, since this test puts together its own build list
  // instead of reading build.json.
  ASSERT_EQ(eng::loadAssets(engine, assets, "assets.json").message(), "");
  eng::Json doc;
  ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/template.json", doc).message(), "");
  // The timer is switched off in the document, before anything is built from it, so it is inactive
  // from the first frame on.
  if (!GetParam().unfreezeActive) {
    for (eng::Json& o : doc["objects"])
      if (o["name"] == "Unfreeze") o["active"] = false;
  }
  engine.setBuildList({{"Template", [&doc](eng::Engine& e, eng::Scene& s) { return eng::buildScene(e, s, doc, "template.json"); }}});
  ASSERT_EQ(engine.loadSceneNow("Template").message(), "");
  // The log is read before any frame runs, so only warnings from loading count.
  for (const eng::LogLine& l : engine.log().lines())
    EXPECT_NE(l.level, eng::LogLevel::Warning) << "the template loads without warnings: " << l.text;

  // Five frames make 0.1 seconds, by which the template's timer must have set time going.
  engine.run(5, 0.02);
  EXPECT_EQ(engine.timeScale(), GetParam().walks ? 1.0 : 0.0) << GetParam().what;
  eng::GameObject* player = engine.findPath("Player");
  ASSERT_NE(player, nullptr);
  const eng::Vec3 from = player->position();
  engine.input().setAxis("Vertical", 1);  // W
  // Fifty frames of 0.02 make one second of walking. The bounds of 1 and 10 units catch a player
  // who is stuck as well as one who is flung away, without tying the test to an exact speed.
  engine.run(50, 0.02);
  engine.input().setAxis("Vertical", 0);
  const float forward = player->position().z - from.z;  // the template's player faces +z
  if (GetParam().walks) {
    EXPECT_GT(forward, 1.0f) << GetParam().what;
    EXPECT_LT(forward, 10.0f) << GetParam().what;
  } else {
    EXPECT_NEAR(forward, 0.0f, 1e-4f) << GetParam().what;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TemplateLevel,
                         ::testing::Values(TemplateCase{"as shipped: its timer unfreezes time", true, true},
                                           TemplateCase{"without its timer the level stays frozen", false, false}),
                         support::byMember(&TemplateCase::what));

}  // namespace
