// The monster as heard in level 1: footsteps per stride walked and a breath that quickens in
// a chase; the heartbeat that rises as the monster nears the player and falls silent when
// the player is dead or the monster gone. Driven before the level starts, with time frozen,
// so that only the test moves the monster and the player.
#include <gtest/gtest.h>

#include "level_fixture.h"
#include "threats/monster.h"
#include "threats/threat_audio.h"

namespace {

class ThreatAudioTest : public LevelTest {
 protected:
  const char* levelName() const override { return "1"; }
  Monster& monster() { return *engine.findPath("Monster")->getComponent<Monster>(); }
  DangerHeartbeat& layer() { return *engine.findPath("DangerLayer")->getComponent<DangerHeartbeat>(); }
  eng::AudioSource& beat() { return *engine.findPath("DangerLayer")->getComponent<eng::AudioSource>(); }
  /// Puts the monster `distance` units up the corridor from the player, who stands where the
  /// level starts (the monster goes where it is put: nothing walks it while time is frozen).
  void playerAt(float distance) {
    monster().object().setPosition(engine.findPath("Player")->position() + eng::Vec3(0, 0, distance));
  }
  int steps() {
    int n = 0;
    for (const auto& h : engine.findPath("Monster/Steps")->getComponent<eng::AudioSource>()->history())
      n += h.oneShot && h.clip == "monsterStep";
    return n;
  }
};

struct DangerCase {
  float distance, danger;
};

class HeartbeatDistance : public ThreatAudioTest, public ::testing::WithParamInterface<DangerCase> {};

TEST_P(HeartbeatDistance, RisesAsTheMonsterNears) {
  const DangerCase c = GetParam();
  ASSERT_EQ(engine.timeScale(), 0) << "the level waits for its start";
  playerAt(c.distance);
  frames(1);
  EXPECT_LE(layer().danger, 0.05f) << "the layer rises gradually, not in one frame";
  seconds(2);
  EXPECT_NEAR(layer().danger, c.danger, 1e-3f);
  EXPECT_NEAR(beat().volume, layer().maxVolume * c.danger, 1e-3f);
  EXPECT_NEAR(beat().pitch, layer().calmPitch + (layer().panicPitch - layer().calmPitch) * c.danger, 1e-3f);
  EXPECT_EQ(beat().isPlaying(), c.danger > 0) << "silent only when out of range";
}

// farDistance 14, nearDistance 3 in level 1.
INSTANTIATE_TEST_SUITE_P(Level1, HeartbeatDistance,
                         ::testing::Values(DangerCase{20, 0}, DangerCase{14, 0}, DangerCase{8.5f, 0.5f},
                                           DangerCase{3, 1}, DangerCase{1, 1}));

TEST_F(ThreatAudioTest, AChaseKeepsTheHeartbeatUpAndDeathOrAnAbsentMonsterSilencesIt) {
  playerAt(20);
  monster().isChasing = true;
  seconds(2);
  EXPECT_NEAR(layer().danger, layer().chaseLevel, 1e-4f) << "a chase is felt from afar";
  EXPECT_TRUE(beat().isPlaying());
  player().isDead = true;
  seconds(2);
  EXPECT_EQ(layer().danger, 0);
  EXPECT_FALSE(beat().isPlaying()) << "the caught player hears the game over, not the heart";
  player().isDead = false;
  playerAt(3);
  seconds(2);
  EXPECT_NEAR(layer().danger, 1, 1e-3f);
  monster().object().setActive(false);  // sent away by a reward
  seconds(2);
  EXPECT_EQ(layer().danger, 0);
  EXPECT_FALSE(beat().isPlaying());
}

TEST_F(ThreatAudioTest, AStepPerStrideWalkedAndNoneForAJump) {
  eng::GameObject& m = monster().object();
  auto& audio = *m.getComponent<MonsterAudio>();
  ASSERT_FLOAT_EQ(audio.strideLength, 1.1f);
  frames(2);
  EXPECT_EQ(steps(), 0) << "a monster standing still makes no step";
  for (int i = 0; i < 10; ++i) {
    m.setPosition(m.position() + eng::Vec3(0.5f, 0.3f, 0));  // height does not count
    frames(1);
  }
  EXPECT_EQ(steps(), 4) << "5 units walked at 1.1 a stride";
  m.setPosition(m.position() + eng::Vec3(0, 0, 10));
  frames(1);
  EXPECT_EQ(steps(), 4) << "a jump across the level is not walking";
}

TEST_F(ThreatAudioTest, TheBreathQuickensInAChase) {
  auto& breath = *engine.findPath("Monster/Breath")->getComponent<eng::AudioSource>();
  auto& audio = *monster().object().getComponent<MonsterAudio>();
  playerAt(20);
  frames(2);
  EXPECT_TRUE(breath.isPlaying());
  EXPECT_FLOAT_EQ(breath.volume, audio.calmBreathVolume);
  EXPECT_FLOAT_EQ(breath.pitch, audio.calmBreathPitch);
  monster().isChasing = true;
  frames(1);
  EXPECT_FLOAT_EQ(breath.volume, audio.chaseBreathVolume);
  EXPECT_FLOAT_EQ(breath.pitch, audio.chaseBreathPitch);
  EXPECT_GT(audio.chaseBreathPitch, audio.calmBreathPitch);
}

struct BadLayer {
  const char* fields;
  const char* error;
};

class BadDangerLayer : public ::testing::TestWithParam<BadLayer> {};

TEST_P(BadDangerLayer, IsRefusedAtLoad) {
  support::GameEngine engine;
  engine.log().setConsole(false);
  const eng::Json doc = eng::Json::parse(std::string(R"({"format": 1, "name": "T", "objects": [{"name": "DangerLayer",
      "components": [{"type": "AudioSource", "clip": "heartbeat"}, {"type": "DangerHeartbeat", )") +
                                         GetParam().fields + "}]}]}");
  engine.setBuildList({{"T", [doc](eng::Engine& e, eng::Scene& sc) { return eng::buildScene(e, sc, doc, "t.json"); }}});
  const std::string err = engine.loadSceneNow("T").message();
  EXPECT_NE(err.find(GetParam().error), std::string::npos) << err;
  EXPECT_EQ(engine.find("DangerLayer"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadDangerLayer,
    ::testing::Values(BadLayer{R"("heartbeat": "DangerLayer", "farDistance": 3, "nearDistance": 5)",
                               "DangerHeartbeat.farDistance: beyond nearDistance"},
                      BadLayer{R"("heartbeat": "DangerLayer", "farDistance": 4, "nearDistance": 4)",
                               "DangerHeartbeat.farDistance: beyond nearDistance"},
                      BadLayer{R"("farDistance": 14)", "DangerHeartbeat.heartbeat: an AudioSource for the heartbeat"},
                      BadLayer{R"("heartbeat": "DangerLayer", "chaseLevel": 2)", "DangerHeartbeat.chaseLevel: above the upper limit 1"}));

}  // namespace
