// The monster as heard in level 1: a step per stride walked, heavier at a run; a breath whose
// sound and pace follow its mood (calm, searching for a lost player, chasing); the heartbeat
// that quickens and rises as the monster nears the player, pounds while the player hides and
// falls silent when the player is dead or the monster gone. Driven before the level starts,
// with time frozen, so that only the test moves the monster and the player.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "level_fixture.h"
#include "tests/support/case_name.h"
#include "threats/monster.h"
#include "threats/threat_audio.h"

namespace {

class ThreatAudioTest : public LevelTest {
 protected:
  const char* levelName() const override { return "1"; }
  Monster& monster() { return *engine.findPath("Monster")->getComponent<Monster>(); }
  MonsterAudio& audio() { return *engine.findPath("Monster")->getComponent<MonsterAudio>(); }
  DangerHeartbeat& layer() { return *engine.findPath("DangerLayer")->getComponent<DangerHeartbeat>(); }
  eng::AudioSource& beat() { return *engine.findPath("DangerLayer")->getComponent<eng::AudioSource>(); }
  eng::AudioSource& breath() { return *engine.findPath("Monster/Breath")->getComponent<eng::AudioSource>(); }
  /// Puts the monster `distance` units up the corridor from the player, who stands where the
  /// level starts (the monster goes where it is put: nothing walks it while time is frozen).
  void playerAt(float distance) {
    monster().object().setPosition(engine.findPath("Player")->position() + eng::Vec3(0, 0, distance));
  }
  int steps(const char* clip) {
    int n = 0;
    for (const auto& h : engine.findPath("Monster/Steps")->getComponent<eng::AudioSource>()->history())
      n += h.oneShot && h.clip == clip;
    return n;
  }
  /// The plays of `s` over the next `secs` seconds, by clip.
  std::map<std::string, int> playsOver(eng::AudioSource& s, double secs) {
    const uint64_t before = s.playCount();
    seconds(secs);
    const size_t fresh = static_cast<size_t>(s.playCount() - before);
    EXPECT_LE(fresh, s.history().size()) << "the record holds them all";
    std::map<std::string, int> by;
    for (size_t i = s.history().size() - std::min(fresh, s.history().size()); i < s.history().size(); ++i)
      ++by[std::string(s.history()[i].clip)];
    return by;
  }
};

struct DangerCase {
  float distance, danger;
};

class HeartbeatDistance : public ThreatAudioTest, public ::testing::WithParamInterface<DangerCase> {};

// The layer's strength, its volume and how often it beats, from the monster's distance.
TEST_P(HeartbeatDistance, QuickensAndRisesAsTheMonsterNears) {
  const DangerCase c = GetParam();
  ASSERT_EQ(engine.timeScale(), 0) << "the level waits for its start";
  playerAt(c.distance);
  frames(1);
  EXPECT_LE(layer().danger, 0.05f) << "the layer rises gradually, not in one frame";
  seconds(2);
  EXPECT_NEAR(layer().danger, c.danger, 1e-3f);
  EXPECT_NEAR(beat().volume, layer().maxVolume * c.danger, 1e-3f);
  const int beats = playsOver(beat(), 6)["heartbeat"];
  if (c.danger == 0) {
    EXPECT_EQ(beats, 0) << "silent out of range";
  } else {
    const double perMinute = layer().calmRate + (layer().panicRate - layer().calmRate) * c.danger;
    EXPECT_NEAR(beats, perMinute / 10, 1.0) << "beats in 6 s at " << perMinute << " a minute";
  }
}

// farDistance 16, nearDistance 2 in level 1.
INSTANTIATE_TEST_SUITE_P(Level1, HeartbeatDistance,
                         ::testing::Values(DangerCase{20, 0}, DangerCase{16, 0}, DangerCase{9, 0.5f},
                                           DangerCase{2, 1}, DangerCase{1, 1}),
                         [](const ::testing::TestParamInfo<DangerCase>& i) {
                           return "at_" + support::numberName(i.param.distance);
                         });

TEST_F(ThreatAudioTest, AChaseKeepsTheHeartbeatUpAndDeathOrAnAbsentMonsterSilencesIt) {
  playerAt(20);
  monster().isChasing = true;
  seconds(2);
  EXPECT_NEAR(layer().danger, layer().chaseLevel, 1e-4f) << "a chase is felt from afar";
  EXPECT_GT(playsOver(beat(), 2)["heartbeat"], 0);
  player().isDead = true;
  seconds(2);
  EXPECT_EQ(layer().danger, 0);
  EXPECT_EQ(playsOver(beat(), 2)["heartbeat"], 0) << "the caught player hears the game over, not the heart";
  player().isDead = false;
  playerAt(3);
  seconds(2);
  EXPECT_GT(layer().danger, 0.9f);
  monster().object().setActive(false);  // sent away by a reward
  seconds(2);
  EXPECT_EQ(layer().danger, 0);
  EXPECT_EQ(playsOver(beat(), 2)["heartbeat"], 0);
}

// Hiding (the player's object switched off by a hiding place): the heart pounds louder with
// the monster in range, and the monster's sounds come through the locker's wall.
TEST_F(ThreatAudioTest, HidingWithTheMonsterNearPoundsLouderAndMufflesIt) {
  playerAt(12);
  seconds(2);
  const float open = layer().danger;
  const float openVolume = beat().volume;
  ASSERT_GT(open, 0);
  ASSERT_LT(open, layer().hideLevel);
  obj("Player").setActive(false);
  obj("HidingPlayerHall").setActive(true);
  seconds(2);
  EXPECT_NEAR(layer().danger, layer().hideLevel, 1e-3f) << "at least the hiding level";
  EXPECT_NEAR(beat().volume, layer().hideVolume * layer().hideLevel, 1e-3f);
  EXPECT_GT(beat().volume, 1.5f * openVolume);
  const eng::Vec3 ears = engine.findPath("HidingPlayerHall/HideCam")->position();
  const eng::Vec3 outside = ears + eng::Vec3(-2, 0, 0);
  EXPECT_EQ(eng::wallsBetween(engine, outside, ears), 1) << "the locker stands between";
  EXPECT_EQ(eng::wallsBetween(engine, ears + eng::Vec3(0, 0.3f, 0), ears), 0) << "nothing inside it does";
  monster().object().setPosition(ears + eng::Vec3(30, 0, 0));
  seconds(3);
  EXPECT_EQ(layer().danger, 0) << "hidden with the monster far away: calm";
}

TEST_F(ThreatAudioTest, AStepPerStrideWalkedHeavierAtARunAndNoneForAJump) {
  eng::GameObject& m = monster().object();
  ASSERT_FLOAT_EQ(audio().strideLength, 1.1f);
  auto& feet = *engine.findPath("Monster/Steps")->getComponent<eng::AudioSource>();
  frames(2);
  EXPECT_EQ(steps("monsterStep"), 0) << "a monster standing still makes no step";
  for (int i = 0; i < 10; ++i) {
    m.setPosition(m.position() + eng::Vec3(0.5f, 0.3f, 0));  // height does not count
    frames(1);
  }
  EXPECT_EQ(steps("monsterStep"), 4) << "5 units walked at 1.1 a stride";
  EXPECT_FLOAT_EQ(feet.volume, audio().stepVolume);
  m.setPosition(m.position() + eng::Vec3(0, 0, 10));
  frames(1);
  EXPECT_EQ(steps("monsterStep"), 4) << "a jump across the level is not walking";
  monster().isChasing = true;
  for (int i = 0; i < 10; ++i) {
    m.setPosition(m.position() + eng::Vec3(0.5f, 0, 0));
    frames(1);
  }
  EXPECT_EQ(steps("monsterRun"), 5) << "a chase runs: 0.6 left from the walk and 5 more units";
  EXPECT_EQ(steps("monsterStep"), 4);
  EXPECT_FLOAT_EQ(feet.volume, audio().runStepVolume);
  EXPECT_GT(audio().runStepVolume, audio().stepVolume);
}

// The breath over the moods: slow breaths while calm, pants in a chase, sniffing for a while
// after the chase is lost, then calm again; no two moods share a clip or a pace.
TEST_F(ThreatAudioTest, TheBreathTellsTheMoodByItsSoundAndPace) {
  playerAt(20);
  struct Stretch {
    const char* what;
    std::function<void()> set;
    double secs;
    MonsterMood mood;
    const char* clip;
    float interval;
  };
  MonsterAudio& a = audio();
  const Stretch stretches[] = {
      {"calm", [] {}, 14, MonsterMood::Calm, "monsterBreath", a.calmBreathInterval},
      {"chasing", [&] { monster().isChasing = true; }, 5, MonsterMood::Chasing, "monsterPant", a.chaseBreathInterval},
      {"searching", [&] { monster().isChasing = false; }, 5, MonsterMood::Searching, "monsterSniff", a.searchBreathInterval},
      {"calm again", [] {}, 14, MonsterMood::Calm, "monsterBreath", a.calmBreathInterval},
  };
  for (const Stretch& s : stretches) {
    s.set();
    frames(1);
    if (std::string(s.what) == "calm again") seconds(a.searchTime);  // the search runs out
    EXPECT_EQ(a.currentMood(), s.mood) << s.what;
    const std::map<std::string, int> plays = playsOver(breath(), s.secs);
    EXPECT_EQ(a.currentMood(), s.mood) << s.what << ", still";
    ASSERT_EQ(plays.size(), 1u) << s.what << ": one clip per mood";
    EXPECT_EQ(plays.begin()->first, s.clip) << s.what;
    // The pace wanders by up to 15 % either way around the mood's interval.
    const double expected = s.secs / s.interval;
    EXPECT_GE(plays.begin()->second, std::floor(expected / 1.15)) << s.what;
    EXPECT_LE(plays.begin()->second, std::ceil(expected / 0.85) + 1) << s.what;
  }
  EXPECT_LT(a.chaseBreathInterval * 2, a.searchBreathInterval);
  EXPECT_LT(a.searchBreathInterval * 1.5f, a.calmBreathInterval);
}

TEST_F(ThreatAudioTest, AKillCalmsTheMonster) {
  playerAt(20);
  monster().isChasing = true;
  frames(2);
  ASSERT_EQ(audio().currentMood(), MonsterMood::Chasing);
  monster().isChasing = false;
  player().isDead = true;
  frames(1);
  EXPECT_EQ(audio().currentMood(), MonsterMood::Calm) << "no search for a player it has caught";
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
                      BadLayer{R"("heartbeat": "DangerLayer", "chaseLevel": 2)", "DangerHeartbeat.chaseLevel: above the upper limit 1"}),
    support::byMember(&BadLayer::fields));

}  // namespace
