// Proximity activation: the six-pass cycle, strict near and far tests, objects switched by
// other code, members moved or gone, time scale 0.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "game_engine.h"
#include "engine/physics/physics.h"
#include "engine/scene/scene_file.h"
#include "tests/support/case_name.h"
#include "world/proximity.h"

namespace {

using eng::Vec3;

class ProximityTest : public ::testing::Test {
 protected:
  support::GameEngine engine;
  std::vector<float> distances;  // of the managed objects along +X, near 20, far 30

  void load() {
    engine.log().setConsole(false);
    engine.setBuildList({{"Test", [this](eng::Engine& e, eng::Scene&) {
                            for (size_t i = 0; i < distances.size(); ++i) {
                              auto& o = e.createObject("Room" + std::to_string(i));
                              o.setPosition({distances[i], 0, 0});
                              o.addComponent<ProximityRegistration>();
                            }
                            e.createObject("Player").setTag("Player");
                            e.createObject("Manager").addComponent<ProximityActivationManager>();
                            return eng::Status();
                          }}});
    ASSERT_EQ(engine.loadSceneNow("Test").message(), "");
  }
  eng::GameObject& room(int i) { return *engine.findPath("Room" + std::to_string(i)); }
  eng::GameObject& player() { return *engine.find("Player"); }
  ProximityActivationManager& manager() { return *engine.find("Manager")->getComponent<ProximityActivationManager>(); }
  void seconds(double s) { engine.run(static_cast<int>(s / 0.02 + 0.5), 0.02); }
};

TEST_F(ProximityTest, EverythingStartsOffAndTheFirstEvaluationIsAtOneSecond) {
  distances = {5, 25, 40};
  load();
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(room(i).activeSelf()) << i;
    EXPECT_TRUE(room(i).getComponent<ProximityRegistration>()->DisabledByProximity());
  }
  EXPECT_FLOAT_EQ(room(0).getComponent<ProximityRegistration>()->NearDistanceSqr(), 400);
  EXPECT_FLOAT_EQ(room(0).getComponent<ProximityRegistration>()->FarDistanceSqr(), 900);
  EXPECT_EQ(manager().count(ProximityActivationManager::Frequent), 3u);
  seconds(0.98);
  EXPECT_FALSE(room(0).activeSelf());
  seconds(0.04);
  EXPECT_TRUE(room(0).activeSelf()) << "near: on at the third pass";
  EXPECT_FALSE(room(1).activeSelf()) << "between near and far: stays off";
  EXPECT_FALSE(room(2).activeSelf());
  EXPECT_EQ(manager().count(ProximityActivationManager::Frequent), 1u);
  EXPECT_EQ(manager().count(ProximityActivationManager::Mid), 2u);
}

struct EdgeCase {
  float startAt;   // player x at start
  float moveTo;    // player x later
  bool onAfter;    // room 0 (at x = 0) switched on at the end
};
class ProximityEdgeTest : public ProximityTest, public ::testing::WithParamInterface<EdgeCase> {};
TEST_P(ProximityEdgeTest, NearAndFarAreStrict) {
  distances = {0};
  load();
  player().setPosition({GetParam().startAt, 0, 0});
  seconds(3.1);  // a full cycle
  player().setPosition({GetParam().moveTo, 0, 0});
  seconds(6.1);  // two more cycles: every set evaluated
  EXPECT_EQ(room(0).activeSelf(), GetParam().onAfter) << GetParam().startAt << " -> " << GetParam().moveTo;
}
INSTANTIATE_TEST_SUITE_P(Table, ProximityEdgeTest,
                         ::testing::Values(EdgeCase{31, 20, false},      // exactly near: not on
                                           EdgeCase{31, 19.99f, true},   // just inside near
                                           EdgeCase{31, 25, false},      // off stays off between
                                           EdgeCase{10, 30, true},       // exactly far: not off
                                           EdgeCase{10, 30.01f, false},  // just beyond far
                                           EdgeCase{10, 25, true}),      // on stays on between
                         [](const ::testing::TestParamInfo<EdgeCase>& i) {
                           return "from_" + support::numberName(i.param.startAt) + "_to_" + support::numberName(i.param.moveTo);
                         });

// A set of `count` members, all the same distance from the player; the player then steps so
// that exactly member `which` crosses its near distance (the others, off, stay off) or, with
// all of them on, its far distance (the others stay on). The mid set's pass runs its members
// many at a time: a set of any size, with the one that switches anywhere in it, switches
// exactly that one.
struct OneSwitchCase {
  int count;
  int which;
  bool on;  // the members start near (on), and `which` goes beyond far
};
class ProximityOneSwitchTest : public ProximityTest, public ::testing::WithParamInterface<OneSwitchCase> {};
TEST_P(ProximityOneSwitchTest, OnlyTheMemberThatCrossesSwitches) {
  const auto [count, which, on] = GetParam();
  const float d = on ? 10.0f : 25.0f;  // between near 20 and far 30 after the step when off
  for (int i = 0; i < count; ++i) distances.push_back(i == which ? -d : d);
  load();
  seconds(6.1);  // two cycles: every member evaluated and in the mid set
  ASSERT_EQ(manager().count(ProximityActivationManager::Mid), static_cast<size_t>(count));
  // Off: which at -25 comes to 19, the rest go to 31. On: which at -10 goes to 31, the rest to 11.
  player().setPosition({on ? 21.0f : -6.0f, 0, 0});
  seconds(6.1);
  for (int i = 0; i < count; ++i) EXPECT_EQ(room(i).activeSelf(), on != (i == which)) << "member " << i;
}
INSTANTIATE_TEST_SUITE_P(Table, ProximityOneSwitchTest,
                         ::testing::Values(OneSwitchCase{1, 0, false}, OneSwitchCase{15, 7, false},
                                           OneSwitchCase{16, 0, false}, OneSwitchCase{16, 15, false},
                                           OneSwitchCase{17, 16, false}, OneSwitchCase{17, 0, false},
                                           OneSwitchCase{40, 20, false}, OneSwitchCase{40, 39, true},
                                           OneSwitchCase{33, 0, true}, OneSwitchCase{16, 8, true}),
                         [](const ::testing::TestParamInfo<OneSwitchCase>& i) {
                           return std::to_string(i.param.count) + "_members_" + std::to_string(i.param.which) + (i.param.on ? "_switches_off" : "_switches_on");
                         });

TEST_F(ProximityTest, AnObjectSwitchedOffByOtherCodeIsNeverSwitchedOn) {
  distances = {5, 5};
  load();
  seconds(1.1);
  ASSERT_TRUE(room(0).activeSelf());
  room(0).setActive(false);  // other code
  seconds(9);
  EXPECT_FALSE(room(0).activeSelf());
  EXPECT_TRUE(room(1).activeSelf());
}

TEST_F(ProximityTest, AnObjectSwitchedOnByOtherCodeBeyondFarGoesOffAtItsNextEvaluation) {
  distances = {50};
  load();
  seconds(3.1);
  room(0).setActive(true);
  seconds(3.1);
  EXPECT_FALSE(room(0).activeSelf());
}

// The manager keeps what it read of its members between passes; members moved by other code,
// or a parent switched off with them, are read again.
TEST_F(ProximityTest, MembersMovedOrSwitchedWithTheirParentAreReadAgain) {
  distances = {5, 40};
  load();
  seconds(3);
  ASSERT_TRUE(room(0).activeSelf());
  ASSERT_FALSE(room(1).activeSelf());
  room(1).setPosition({3, 0, 0});  // carried near the player while off
  room(0).setPosition({60, 0, 0});  // carried away while on
  seconds(3);
  EXPECT_TRUE(room(1).activeSelf()) << "seen near after its move";
  EXPECT_FALSE(room(0).activeSelf()) << "seen far after its move";
  // A child registration under a parent that other code switches off reads as inactive.
  auto& wing = engine.createObject("Wing");
  auto& lamp = engine.createObject("Lamp", &wing);
  lamp.setPosition({50, 0, 0});
  lamp.addComponent<ProximityRegistration>();
  seconds(3);
  EXPECT_FALSE(lamp.activeSelf()) << "far: off";
  lamp.setPosition({2, 0, 0});
  wing.setActive(false);
  seconds(3);
  EXPECT_TRUE(lamp.activeSelf()) << "switched on again by proximity";
  EXPECT_FALSE(lamp.activeInHierarchy()) << "but its parent is off";
}

// Only members whose own object or an ancestor moved are read again; the player walking every
// frame must not hide a member carried by its parent, nor make a still member look moved.
struct CarryCase {
  float parentTo;  // where the parent (at x = 50, its child at +0 from it) is carried
  bool onAfter;    // the child switched on at the end
};
class ProximityCarryTest : public ProximityTest, public ::testing::WithParamInterface<CarryCase> {};
TEST_P(ProximityCarryTest, AMemberCarriedByItsParentIsReadAgainWhileThePlayerWalks) {
  distances = {45};
  load();
  auto& cart = engine.createObject("Cart");
  cart.setPosition({50, 0, 0});
  auto& crate = engine.createObject("Crate", &cart);
  crate.addComponent<ProximityRegistration>();
  float x = 0;
  auto walk = [&](double s) {
    for (int f = 0; f < static_cast<int>(s / 0.02 + 0.5); ++f) {
      x = x == 0 ? 0.01f : 0.0f;  // a step to and fro each frame
      player().setPosition({x, 0, 0});
      engine.run(1, 0.02);
    }
  };
  walk(3.1);
  ASSERT_FALSE(crate.activeSelf());
  cart.setPosition({GetParam().parentTo, 0, 0});
  walk(6.1);
  EXPECT_EQ(crate.activeSelf(), GetParam().onAfter) << GetParam().parentTo;
  EXPECT_FALSE(room(0).activeSelf()) << "the still member at 45 stays off";
}
INSTANTIATE_TEST_SUITE_P(Table, ProximityCarryTest,
                         ::testing::Values(CarryCase{50, false},    // not carried
                                           CarryCase{25, false},    // between near and far
                                           CarryCase{19.9f, true},  // inside near
                                           CarryCase{-5, true}),    // past the player
                         [](const ::testing::TestParamInfo<CarryCase>& i) {
                           return "carried_to_" + support::numberName(i.param.parentTo);
                         });

// A member whose object carries a collider is watched by the physics world as well: each
// sees the move, whether the collider is in the world (member on) or not (member off).
TEST_F(ProximityTest, AMemberWithAColliderIsSeenMovedByPhysicsAndByTheManager) {
  distances = {5};
  load();
  seconds(1.1);
  ASSERT_TRUE(room(0).activeSelf());
  room(0).addComponent<eng::BoxCollider>();
  auto hitsAt = [&](float x) { return eng::physicsOf(engine).raycast({x, 0, -5}, {0, 0, 1}, 10, eng::kAllLayers); };
  seconds(0.1);
  ASSERT_TRUE(hitsAt(5));
  room(0).setPosition({60, 0, 0});
  seconds(0.02);
  EXPECT_TRUE(hitsAt(60)) << "the collider was placed again";
  EXPECT_FALSE(hitsAt(5));
  seconds(3.1);
  EXPECT_FALSE(room(0).activeSelf()) << "seen far";
  room(0).setPosition({3, 0, 0});  // carried back while off, its collider out of the world
  seconds(3.1);
  EXPECT_TRUE(room(0).activeSelf()) << "seen near";
  EXPECT_TRUE(hitsAt(3));
}

// A member that goes away after its object was seen to move leaves the manager's other
// members watched and read as before.
TEST_F(ProximityTest, AMemberGoneAfterItsObjectMovedLeavesTheOthersRead) {
  distances = {40, 40};
  load();
  seconds(3.1);
  ASSERT_FALSE(room(1).activeSelf());
  room(0).setPosition({3, 0, 0});
  room(1).setPosition({4, 0, 0});
  engine.destroy(room(0));  // moved, then gone before the next pass
  seconds(3.1);
  EXPECT_TRUE(room(1).activeSelf());
}

TEST_F(ProximityTest, MembersMovedAfterTheManagerWentAreLeftAsTheyAre) {
  distances = {5, 40};
  load();
  seconds(3.1);
  ASSERT_TRUE(room(0).activeSelf());
  engine.destroy(*engine.find("Manager"));
  seconds(0.02);
  room(0).setPosition({60, 0, 0});
  room(1).setPosition({1, 0, 0});
  seconds(3.1);
  EXPECT_TRUE(room(0).activeSelf());
  EXPECT_FALSE(room(1).activeSelf());
}

TEST_F(ProximityTest, NoPassRunsAtTimeScaleZero) {
  distances = {5};
  load();
  engine.setTimeScale(0);
  seconds(10);
  EXPECT_FALSE(room(0).activeSelf());
  engine.setTimeScale(1);
  seconds(1.02);
  EXPECT_TRUE(room(0).activeSelf());
}

TEST_F(ProximityTest, AMissingTargetStopsAllSwitching) {
  distances = {5};
  load();
  engine.destroy(player());
  seconds(5);
  EXPECT_FALSE(room(0).activeSelf());
}

TEST(ProximityScene, RegistrationsWithoutAManagerAreALoadError) {
  support::GameEngine e;
  e.log().setConsole(false);
  const auto doc = eng::Json::parse(R"({"format": 1, "objects": [{"name": "Room",
    "components": [{"type": "ProximityRegistration"}]}]})");
  e.setBuildList({{"L", [&](eng::Engine& en, eng::Scene& s) { return eng::buildScene(en, s, doc, "p.json"); }}});
  EXPECT_EQ(e.loadSceneNow("L").message(),
            "p.json: Room: ProximityRegistration.m_NearDistance: a level with registrations needs exactly one "
            "ProximityActivationManager (found 0)");
}

}  // namespace
