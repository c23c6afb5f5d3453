// The sight-based patrol enemy on a small real level: the view test with layer masks, the
// chase and its shared wait, one waypoint, time scale 0.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "game_engine.h"
#include "engine/scene/scene_file.h"
#include "tests/support/case_name.h"
#include "threats/enemy_ai.h"

namespace {

using eng::Vec3;
// Objects take the layer's number, while masks take its bit: 1u << 8 for the player, 1u << 9 for
// walls.
constexpr int kPlayerLayer = 8, kWallLayer = 9;

// A test first fills `route` and `walls`, then calls load(), and only then moves the player and
// runs frames. The enemy starts at the origin facing +z, so a larger z means farther ahead.
class EnemyTest : public ::testing::Test {
 protected:
  support::GameEngine engine;
  // The default waypoint lies far ahead, so the enemy keeps facing +z in tests that are only about
  // sight.
  std::vector<Vec3> route{{0, 0, 40}};
  std::vector<std::pair<Vec3, Vec3>> walls;  // centre, size; on the obstacle layer

  void load() {
    engine.log().setConsole(false);
    // Runs inside load() and reads `walls` and `route` at that moment; later changes to them have
    // no effect on the scene.
    engine.setBuildList({{"Test", [this](eng::Engine& e, eng::Scene&) {
                            auto& floor = e.createObject("Floor");
                            // The box is 1 thick and centred at -0.5, which puts its top at y = 0,
                            // where everything stands.
                            floor.setPosition({0, -0.5f, 0});
                            floor.addComponent<eng::BoxCollider>().size = {100, 1, 100};
                            for (size_t i = 0; i < walls.size(); ++i) {
                              auto& w = e.createObject("Wall" + std::to_string(i));
                              w.setLayer(kWallLayer);
                              w.setPosition(walls[i].first);
                              w.addComponent<eng::BoxCollider>().size = walls[i].second;
                            }
                            auto& p = e.createObject("Player");
                            p.setTag("Player");
                            p.setLayer(kPlayerLayer);
                            // Starts 30 behind the enemy, out of sight, so nothing is noticed
                            // until a test moves the player.
                            p.setPosition({0, 0, -30});
                            p.addComponent<eng::CharacterController>().center = {0, 1, 0};
                            auto& en = e.createObject("Enemy");
                            auto& agent = en.addComponent<eng::NavMeshAgent>();
                            agent.stoppingDistance = 0.5f;
                            auto& ai = en.addComponent<enemyAI>();
                            ai.playerMask = 1u << kPlayerLayer;
                            ai.obstacleMask = 1u << kWallLayer;
                            // Waypoints are added in route order, so m_CurrentWaypointIndex is
                            // also an index into `route`.
                            for (size_t i = 0; i < route.size(); ++i) {
                              auto& wp = e.createObject("W" + std::to_string(i));
                              wp.setPosition(route[i]);
                              ai.waypoints.emplace_back(&wp);
                            }
                            return eng::Status();
                          }}});
    ASSERT_EQ(engine.loadSceneNow("Test").message(), "");
  }
  enemyAI& ai() { return *engine.find("Enemy")->getComponent<enemyAI>(); }
  eng::GameObject& player() { return *engine.find("Player"); }
  void frames(int n) { engine.run(n, 0.02); }
  void seconds(double s) { frames(static_cast<int>(s / 0.02 + 0.5)); }
};

// `seen` is the verdict left at the end of the frame and `chases` is whether patrol was given up.
// They are separate because the 15.6 row starts a chase without keeping the verdict.
struct ViewCase {
  const char* what;
  Vec3 player;
  bool wall;
  bool seen;
  bool chases;  // a clear line inside the cone starts a chase even when the range check then clears the verdict
};
class ViewTest : public EnemyTest, public ::testing::WithParamInterface<ViewCase> {};
TEST_P(ViewTest, TheDefaultEnemySeesWithinRangeConeAndClearLine) {
  // The wall spans z 6.85 to 7.15 and is 6 wide, squarely between the enemy at 0 and the player at
  // 12.
  if (GetParam().wall) walls.push_back({{0, 1.5f, 7}, {6, 3, 0.3f}});
  load();
  player().setPosition(GetParam().player);
  frames(1);
  EXPECT_EQ(ai().m_PlayerInRange, GetParam().seen) << GetParam().what;
  EXPECT_EQ(!ai().m_IsPatrol, GetParam().chases) << GetParam().what;
}
// The angled rows put the player 10 away at (10 sin a, 0, 10 cos a): 50 degrees gives x 7.66, z
// 6.43 and 40 degrees swaps them. Distance is well within range in both, so only the cone decides.
INSTANTIATE_TEST_SUITE_P(
    Table, ViewTest,
    ::testing::Values(ViewCase{"14 ahead, clear", {0, 0, 14}, false, true, true},
                      ViewCase{"16 ahead: out of the query", {0, 0, 16}, false, false, false},
                      ViewCase{"15.6 ahead: its collider touches the sphere, its position is beyond", {0, 0, 15.6f}, false,
                               false, true},
                      ViewCase{"50 degrees off", {10 * 0.7660444f, 0, 10 * 0.6427876f}, false, false, false},
                      ViewCase{"40 degrees off", {10 * 0.6427876f, 0, 10 * 0.7660444f}, false, true, true},
                      ViewCase{"behind a wall on the obstacle layers", {0, 0, 12}, true, false, false}),
    support::byMember(&ViewCase::what));

TEST_F(EnemyTest, AWallOnAnotherLayerDoesNotHide) {
  walls.push_back({{0, 1.5f, 7}, {6, 3, 0.3f}});
  load();
  // load() puts every wall on the obstacle layer, so the change comes after it, but before the
  // first frame looks for the player. The position is that of the table's blocked row.
  engine.find("Wall0")->setLayer(0);
  player().setPosition({0, 0, 12});
  frames(1);
  EXPECT_TRUE(ai().m_PlayerInRange);
}

TEST_F(EnemyTest, ChasesToTheLastSeenPositionWaitsAndGivesUpOnlyFromSixAway) {
  // Covers x 2.85 to 3.15 and z 2 to 20: it leaves the player at x = 0 in view and hides one at x
  // = 5 or 8.
  walls.push_back({{3, 1.5f, 11}, {0.3f, 3, 18}});
  load();
  player().setPosition({0, 0, 10});
  frames(1);
  ASSERT_FALSE(ai().m_IsPatrol);
  // At 13 away and about 23 degrees off, the player is still within range and cone, so the wall
  // alone ends the sighting.
  player().setPosition({5, 0, 12});  // behind the wall: the verdict turns, the chase goes on
  frames(1);
  EXPECT_FALSE(ai().m_PlayerInRange);
  const Vec3 lastSeen = ai().m_PlayerPos;
  // The target stays at the old z of 10 instead of following the hidden player to 12.
  EXPECT_NEAR(lastSeen.z, 10, 0.01f);
  seconds(2);  // runs there at 9 units per second
  // Multiplying by (1, 0, 1) drops height. The 0.6 leaves room for the agent's stopping distance
  // of 0.5.
  EXPECT_LT(glm::distance(engine.find("Enemy")->position() * Vec3(1, 0, 1), lastSeen * Vec3(1, 0, 1)), 0.6f);
  EXPECT_FALSE(ai().m_IsPatrol) << "the player is only about 5.5 away";
  const float w = ai().m_WaitTime;
  seconds(8);
  EXPECT_LT(ai().m_WaitTime, w - 7) << "the wait runs below 0 while the player stands 3 to 6 away";
  EXPECT_FALSE(ai().m_IsPatrol);
  // From about (0, 0, 9.5) this is roughly 9.2 away. The wait has already run out, so distance was
  // all that held the chase, and patrol returns with its wait and walking speed restored.
  player().setPosition({8, 0, 14});  // hidden and 6 or more away
  frames(2);
  EXPECT_TRUE(ai().m_IsPatrol);
  EXPECT_FLOAT_EQ(ai().m_WaitTime, ai().startWaitTime);
  EXPECT_FLOAT_EQ(engine.find("Enemy")->getComponent<eng::NavMeshAgent>()->speed, ai().speedWalk);
}

TEST_F(EnemyTest, APlayerCloserThanTwoAndAHalfStopsTheWait) {
  walls.push_back({{1, 1.5f, 10}, {0.2f, 3, 19}});
  load();
  player().setPosition({0, 0, 10});
  frames(1);
  // The enemy stops near (0, 0, 9.5), about 2 from here, with the wall at x = 1 between them. Near
  // and unseen, the player freezes the wait: it neither runs down nor ends the chase.
  player().setPosition({1.8f, 0, 10.4f});  // behind the thin wall, close by
  seconds(2);
  ASSERT_FALSE(ai().m_PlayerInRange);
  const float w = ai().m_WaitTime;
  seconds(3);
  EXPECT_FLOAT_EQ(ai().m_WaitTime, w);
  EXPECT_FALSE(ai().m_IsPatrol);
}

// With a single waypoint the index cannot show progress, so the wait time has to: it is running
// down on arrival and higher again 4 s later, which only a reload explains.
TEST_F(EnemyTest, OneWaypointIsReturnedToAndWaitedAtOverAndOver) {
  route = {{0, 0, 5}};
  load();
  seconds(1.5);  // arrived
  EXPECT_EQ(ai().m_CurrentWaypointIndex, 0);
  const float w = ai().m_WaitTime;
  EXPECT_LT(w, 4);
  seconds(4);
  EXPECT_EQ(ai().m_CurrentWaypointIndex, 0) << "(0 + 1) mod 1";
  EXPECT_GT(ai().m_WaitTime, w) << "reloaded at the end of a wait";
}

TEST_F(EnemyTest, ARouteIsWalkedInOrder) {
  route = {{0, 0, 5}, {5, 0, 5}, {5, 0, 0}};
  load();
  // Starts with the initial index and then adds changes only, so a long stay at one waypoint
  // counts once. The 1000 frames are 20 s, enough for the index to go 1, 2 and back to 0.
  std::vector<int> seen{ai().m_CurrentWaypointIndex};
  for (int i = 0; i < 1000; ++i) {
    frames(1);
    if (ai().m_CurrentWaypointIndex != seen.back()) seen.push_back(ai().m_CurrentWaypointIndex);
  }
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[1], 1);
  EXPECT_EQ(seen[2], 2);
  EXPECT_EQ(seen[3], 0);
}

TEST_F(EnemyTest, NothingMovesOrWaitsAtTimeScaleZero) {
  route = {{0, 0, 5}};
  load();
  // Time stops after arrival, with the wait already running, so both the countdown and the
  // movement have something to freeze. The 5 s that follow would otherwise outlast the wait.
  seconds(1.5);
  engine.setTimeScale(0);
  const float w = ai().m_WaitTime;
  const Vec3 at = engine.find("Enemy")->position();
  seconds(5);
  EXPECT_EQ(ai().m_WaitTime, w);
  EXPECT_EQ(engine.find("Enemy")->position(), at);
}

// Built from scene data without the fixture, whose route is never empty here. The missing waypoint
// is reported when the scene loads, before any frame could use the list.
TEST(EnemyScene, NoWaypointsIsALoadError) {
  support::GameEngine e;
  e.log().setConsole(false);
  const auto doc = eng::Json::parse(R"({"format": 1, "objects": [{"name": "Enemy",
    "components": [{"type": "NavMeshAgent"}, {"type": "enemyAI"}]}]})");
  e.setBuildList({{"L", [&](eng::Engine& en, eng::Scene& s) { return eng::buildScene(en, s, doc, "e.json"); }}});
  EXPECT_EQ(e.loadSceneNow("L").message(), "e.json: Enemy: enemyAI.waypoints: the enemy needs at least one waypoint");
}

}  // namespace
