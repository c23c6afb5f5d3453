// A designer's level made from the template: two rooms joined by a door, a patrolling monster,
// a locker, and three relics that open the exit. It loads clean and plays.
#include <gmock/gmock.h>

#include "game_engine.h"
#include "engine/navigation/navigation.h"
#include "engine/scene/scene_file.h"
#include "player/player_movement.h"
#include "world/collectibles.h"

namespace {

// Loads the two-room level afresh for each test. Tracing is switched on before the load, so tests
// can prove a door, pickup or hide from its log line as well as from the state of the objects.
class TwoRooms : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.log().setConsole(false);
    engine.setTracing(true);
    std::vector<eng::BuildEntry> list;
    ASSERT_EQ(eng::loadBuildList(engine, HE_SOURCE_DIR "/tests/level/fixtures/two_rooms/build.json", list).message(), "");
    engine.setBuildList(list);
    ASSERT_EQ(engine.loadSceneNow("TwoRooms").message(), "");
    // These frames take the level past its frozen start; the tests below rely on time running from
    // here.
    engine.run(5, 0.02);
  }
  eng::GameObject& obj(const char* path) {
    eng::GameObject* o = engine.findPath(path);
    EXPECT_NE(o, nullptr) << path;
    return *o;
  }
  // Moves the player directly, without walking, then runs three frames so that the volume or relic
  // at the new spot can notice the player before the test goes on.
  void place(eng::Vec3 p) {
    obj("Player").setPosition(p);
    engine.run(3, 0.02);
  }
  bool traced(const std::string& line) { return engine.log().contains(line); }
  support::GameEngine engine;
};

TEST_F(TwoRooms, LoadsWithoutWarningsAndStartsUnfrozen) {
  for (const eng::LogLine& l : engine.log().lines()) EXPECT_NE(l.level, eng::LogLevel::Warning) << l.text;
  EXPECT_EQ(engine.timeScale(), 1.0);
}

TEST_F(TwoRooms, TheMonsterPatrolsTheNorthRoom) {
  // Over half a minute it goes from point to point, idling between them, never south.
  float minX = 1e9f, maxX = -1e9f;
  // 1500 frames of 0.02 make 30 seconds. The position is checked in each frame, so even a brief
  // step south of the wall stops the test.
  for (int i = 0; i < 1500; ++i) {
    engine.frame(0.02);
    const eng::Vec3 p = obj("Monster").position();
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    ASSERT_GT(p.z, 0.5f) << "north of the middle wall, frame " << i;
  }
  EXPECT_GT(maxX - minX, 8.0f) << "it walks between patrol points across the room";
}

TEST_F(TwoRooms, TheDoorLeadsNorthAndTheRelicsOpenTheExit) {
  place({6, 0, -1});  // inside the south door's volume
  engine.input().press("Interact");
  engine.frame(0.02);
  engine.input().release("Interact");
  // Two hundred frames give the door four seconds to finish its passage.
  engine.run(200, 0.02);
  EXPECT_TRUE(traced("trace: door \"DoorSouth\" leads to \"DoorSouth/Destination\""));
  EXPECT_GT(obj("Player").position().z, 0.5f) << "through the door into the north room";

  ASSERT_TRUE(obj("ExitBarrier").activeSelf());
  // The order matters: Relic3 must come last for its trace line to read 3 of 3. The player is put
  // 0.8 below each relic, since the relics sit above the floor.
  for (const char* relic : {"Relic1", "Relic2", "Relic3"}) place(obj(relic).position() - eng::Vec3(0, 0.8f, 0));
  EXPECT_TRUE(traced("trace: pickup \"Relic3\" (3 of 3)"));
  EXPECT_FALSE(obj("ExitBarrier").activeSelf()) << "the third relic opens the way out";
}

TEST_F(TwoRooms, TheLockerHidesThePlayer) {
  place({12, 0, 11});
  engine.input().press("Interact");
  engine.frame(0.02);
  EXPECT_TRUE(traced("trace: hide \"Locker\""));
  EXPECT_FALSE(obj("Player").activeSelf());
  // Hiding lasts while the key is held. The player object is inactive meanwhile, and the frame
  // after the release makes it active again.
  engine.input().release("Interact");
  engine.frame(0.02);
  EXPECT_TRUE(obj("Player").activeSelf());
}

}  // namespace
