// The trace setting on the proving level: with it on, what happens is logged with the
// object's path; with it off the log is the game's own, line for line the same otherwise.
#include <gmock/gmock.h>

#include "level_fixture.h"
#include "threats/monster.h"

namespace {

class TraceTest : public LevelTest {
 protected:
  // One run: a relic picked up, a hide in the locker and out, a door, then the monster
  // noticing, chasing and catching the player. Returns every log line written meanwhile.
  std::vector<std::string> story(bool trace) {
    engine.setTracing(trace);
    engine.log().clear();
    start();
    auto place = [&](eng::Vec3 p) {
      player().object().setPosition(p);
      frames(2);
    };
    place(obj("Relic1").position() - eng::Vec3(0, 0.8f, 0));
    place({12, 0, -11});  // at the locker
    tap("Interact");
    frames(3);
    engine.input().release("Interact");
    frames(3);
    place({-12, 0, -12.5f});  // in the volume of door A
    tap("Interact");
    seconds(4);
    engine.findPath("Monster")->getComponent<eng::NavMeshAgent>()->warp({-10, 0, -2});
    place({-10, 0, -5});
    for (int i = 0; i < 300 && !player().isDead; ++i) frames(1);
    std::vector<std::string> out;
    for (const eng::LogLine& l : engine.log().lines()) out.push_back(l.text);
    return out;
  }
};

TEST_F(TraceTest, LogsWhatHappensWithPathsAndChangesNothingElse) {
  const std::vector<std::string> traced = story(true);
  std::vector<std::string> traces, rest;
  for (const std::string& l : traced) (l.rfind("trace: ", 0) == 0 ? traces : rest).push_back(l);
  using ::testing::Contains;
  EXPECT_THAT(traces, Contains("trace: pickup \"Relic1\" (1 of 5)"));
  EXPECT_THAT(traces, Contains("trace: hide \"Locker\""));
  EXPECT_THAT(traces, Contains("trace: hide \"Locker\" ends"));
  EXPECT_THAT(traces, Contains("trace: door \"DoorA\" leads to \"DoorA/Destination\""));
  EXPECT_THAT(traces, Contains("trace: notice \"Monster\" sees \"Player\""));
  EXPECT_THAT(traces, Contains("trace: chase \"Monster\" starts"));
  EXPECT_THAT(traces, Contains("trace: catch \"Monster\" catches \"Player\""));
  ASSERT_TRUE(player().isDead);

  // The same story again from a fresh level, untraced.
  SetUp();
  EXPECT_EQ(story(false), rest) << "tracing adds its lines and changes no other";
}

}  // namespace
