// The monster, teleport doors and hiding places on the sample level.
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "level_fixture.h"
#include "tests/support/case_name.h"
#include "threats/found_player.h"
#include "threats/hiding_place.h"
#include "threats/monster.h"
#include "world/teleport.h"

namespace {

using eng::Vec3;

// Plays the sample level frame by frame and checks how the monster, the doors and the hiding
// places react to the player. The usual path is to place the two figures, let frames pass so that
// volumes and scripts notice, press a button if one is needed, and then read the scripts' public
// state, the visible objects and the sounds played. ThreatTest brings up a started level for the
// chase and door tests, and HideTest adds the locker. The test of FoundPlayer and the scene limits
// at the end need no running level and build their own engine. Order matters throughout, since a
// position set without a frame after it has not yet been noticed.
class ThreatTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    start();
  }
  // Looked up again on every call, so it stays right after a test has loaded the level anew; a
  // reference kept across that load would belong to the old monster.
  Monster& monster() { return *engine.findPath("Monster")->getComponent<Monster>(); }
  PlayerTeleport& teleport() { return *player().object().getComponent<PlayerTeleport>(); }
  eng::NavMeshAgent& agent() { return *monster().object().getComponent<eng::NavMeshAgent>(); }
  // The two frames give the trigger volumes and the scripts time to react, so a caller can check
  // prompts or a chase right after this.
  void placePlayer(Vec3 p) {
    player().object().setPosition(p);
    frames(2);
  }
  // Goes through the agent, whose own position has to move along with the object. No frame is run
  // here, so the caller must run one before expecting a reaction.
  void placeMonster(Vec3 p) { agent().warp(p); }
  // The names of the clips played so far, oldest first. It is the whole history, so an ElementsAre
  // check also fails on a sound too many.
  std::vector<std::string> clips(eng::GameObject& o) {
    std::vector<std::string> out;
    for (const auto& r : o.getComponent<eng::AudioSource>()->history()) out.emplace_back(r.clip);
    return out;
  }
};

// The threats' view of the player: lost while it is switched off, found again whichever way a
// tagged player comes back (switched on, made anew, or another object tagged).
TEST(FoundPlayerTest, FindsThePlayerAgainHoweverItComesBack) {
  eng::Engine e;
  auto& first = e.createObject("P1");
  first.setTag("Player");
  FoundPlayer found;
  EXPECT_EQ(found.get(e), &first);
  first.setActive(false);
  EXPECT_EQ(found.get(e), nullptr);
  // The second question in a row covers a remembered miss: having found nobody must not turn into
  // a stale answer.
  EXPECT_EQ(found.get(e), nullptr) << "asked again with nothing changed";
  first.setActive(true);
  EXPECT_EQ(found.get(e), &first);
  first.setActive(false);
  EXPECT_EQ(found.get(e), nullptr);
  auto& other = e.createObject("Other");
  // The object exists and is active here, so only the tag set afterwards can make it the player.
  EXPECT_EQ(found.get(e), nullptr) << "made, but not tagged";
  other.setTag("Player");
  EXPECT_EQ(found.get(e), &other);
  e.destroy(other);
  // A frame passes between the destruction and the question, so the test claims nothing about an
  // answer within the same frame.
  e.frame(0.02);
  EXPECT_EQ(found.get(e), nullptr);
  auto& made = e.createObject("P2");
  made.setTag("Player");
  EXPECT_EQ(found.get(e), &made);
}

// The chase music had an animator cue and no sound behind it: it plays while the monster
// chases and fades out once the chase is over, whether the player got away or was caught.
TEST_F(ThreatTest, TheChaseMusicPlaysWhileChasedAndFadesAfter) {
  // Both endings run through the same chase, and each starts from a freshly loaded level.
  // Otherwise the second pass would begin with the music already played once, and the count of one
  // start at the end would not hold.
  for (bool caught : {false, true}) {
    SCOPED_TRACE(caught ? "caught" : "hidden");
    ASSERT_EQ(engine.loadSceneNow(levelName()).message(), "");
    engine.frame(0.02);
    start();
    auto* music = engine.findPath("ChaseMusic")->getComponent<eng::AudioSource>();
    // Seven units from the player, outside the detection radius of 5; the move to z -5.5 below
    // cuts that to 3.5.
    placeMonster({-10, 0, -2});
    placePlayer({-10, 0, -9});
    seconds(1);
    EXPECT_FALSE(music->isPlaying()) << "no chase, no music";
    placeMonster({-10, 0, -5.5f});
    frames(1);
    ASSERT_TRUE(monster().isChasing);
    frames(20);
    ASSERT_TRUE(monster().isChasing);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_GT(music->volume, 0.5f);
    EXPECT_EQ(music->history().back().clip, "chaseMusic");
    if (caught) {
      // Bounded, so a monster that never reaches the player fails the assertion below instead of
      // hanging the test.
      for (int i = 0; i < 200 && !player().isDead; ++i) frames(1);
      ASSERT_TRUE(player().isDead);
    } else {
      player().object().setActive(false);  // as a hiding place takes the player in
      frames(2);
      ASSERT_FALSE(monster().isChasing);
    }
    // The fade is sampled twice: after half a second the volume must have come down, and after
    // three seconds in all the source must have stopped.
    seconds(0.5);
    EXPECT_LT(music->volume, 0.7f) << "fading";
    seconds(2.5);
    EXPECT_FALSE(music->isPlaying()) << "silent once the chase is over";
    EXPECT_EQ(music->playCount(), 1u) << "one start, no restarts while it fades";
  }
}

// Follows one kill in order: detection, chase, catch, kill camera, game over screen, retry. Each
// stage relies on the state the one before left behind, so the steps cannot be reordered or split
// without rebuilding that state.
TEST_F(ThreatTest, TheRoadOfAKillFromDetectionToARestartedFrozenLevel) {
  placeMonster({-10, 0, -2});
  placePlayer({-10, 0, -9});
  ASSERT_FALSE(monster().isChasing);
  placeMonster({-10, 0, -5.5f});  // 3.5 units away: inside the detection radius of 5
  frames(1);
  ASSERT_TRUE(monster().isChasing);
  auto* src = monster().object().getComponent<eng::AudioSource>();
  EXPECT_EQ(src->history().back().clip, "alert");
  // The pitch is checked as a range, since its exact value is not fixed; the kill sound below has
  // a range of its own, 0.8 to 1.0.
  EXPECT_GE(src->pitch, 1.0f);
  EXPECT_LE(src->pitch, 1.3f);
  EXPECT_FLOAT_EQ(agent().speed, monster().chaseSpeed);
  EXPECT_GT(engine.findPath("ChaseMusic")->getComponent<eng::Animator>()->triggerCount("startChase"), 0);

  int killFrame = 0;
  for (int i = 0; i < 200 && !player().isDead; ++i) {
    frames(1);
    killFrame = i;
  }
  ASSERT_TRUE(player().isDead) << "caught";
  EXPECT_LE(glm::distance(player().object().position(), monster().object().position()), monster().catchDistance + 0.1f);
  EXPECT_FALSE(monster().isChasing);
  EXPECT_FALSE(monster().isWalking);
  EXPECT_FALSE(shown("LevelMusic")) << "the level music is silenced";
  EXPECT_EQ(engine.findPath("ChaseMusic")->getComponent<eng::Animator>()->triggerCount("gameOver"), 1);
  EXPECT_EQ(src->history().back().clip, "monsterKill");
  EXPECT_GE(src->pitch, 0.8f);
  EXPECT_LE(src->pitch, 1.0f);
  EXPECT_TRUE(monster().object().getComponent<LookAtSimple>()->enabled());
  frames(1);
  EXPECT_EQ(cam("CM killcam").priority(), 20);
  (void)killFrame;

  // Brackets the moment the monster's LookAtSimple goes off: still on 3.9 s after the kill camera
  // check, off 0.2 s later.
  seconds(3.9);
  EXPECT_TRUE(monster().object().getComponent<LookAtSimple>()->enabled());
  seconds(0.2);
  EXPECT_FALSE(monster().object().getComponent<LookAtSimple>()->enabled());
  seconds(2.7);  // 6.8 s after the catch
  EXPECT_FALSE(shown("Canvas/GameOver"));
  seconds(0.3);
  EXPECT_TRUE(shown("Canvas/GameOver")) << "seven game seconds after the catch";
  click("Canvas/GameOver/Retry");
  seconds(1.1);
  frames(1);
  EXPECT_FALSE(gm().inputAllowed) << "the reloaded level starts frozen";
  EXPECT_EQ(engine.timeScale(), 0);
  EXPECT_FALSE(player().isDead);
}

struct CatchCase {
  float distance;
  bool caught;
};
class CatchDistanceTest : public ThreatTest, public ::testing::WithParamInterface<CatchCase> {};
// Calls ChasePlayer directly, with no frame in between, and switches off the player, agent and
// monster components first. Nothing can then shift the two positions, and the distance measured is
// the one in the table.
TEST_P(CatchDistanceTest, TheCatchIncludesEquality) {
  player().setEnabled(false);  // stands exactly where it is put
  agent().setEnabled(false);
  monster().setEnabled(false);
  player().object().setPosition({-10, 0, -8});
  // Offset along x alone, so the distance is the table's value: 1.5 puts the monster at x -8.5,
  // which a float holds exactly, and the equality case is a true equality.
  monster().object().setPosition({-10 + GetParam().distance, 0, -8});
  monster().isChasing = true;
  monster().ChasePlayer();
  EXPECT_EQ(player().isDead, GetParam().caught) << GetParam().distance;
}
// 1.5 and 1.4 lie on and inside the limit. 1.5005 is just outside it, yet far enough not to vanish
// in float rounding at coordinates of this size.
INSTANTIATE_TEST_SUITE_P(Table, CatchDistanceTest,
                         ::testing::Values(CatchCase{1.5f, true}, CatchCase{1.4f, true}, CatchCase{1.5005f, false}),
                         [](const ::testing::TestParamInfo<CatchCase>& i) {
                           return "at_" + support::numberName(i.param.distance);
                         });

TEST_F(ThreatTest, LeavingTheVolumeSendsTheMonsterBackToPatrolWithAnIdleWait) {
  // The monster goes first because placePlayer runs the frames: by the time it returns, the two
  // have been 3.5 units apart for two frames and the chase is on.
  placeMonster({-10, 0, -5.5f});
  placePlayer({-10, 0, -9});
  ASSERT_TRUE(monster().isChasing);
  monster().catchDistance = 0;  // no kill in this test
  // Set directly instead of through placePlayer, to make the jump and the frames that notice it
  // separate steps.
  player().object().setPosition({-10, 0, 13});  // far away at once
  frames(2);
  EXPECT_FALSE(monster().isChasing);
  EXPECT_TRUE(monster().isWalking);
  EXPECT_FLOAT_EQ(agent().speed, monster().walkSpeed);
  // Compares x and z only: the point's height is masked out and replaced by the destination's own,
  // as the two heights may differ.
  EXPECT_EQ(agent().destination(), monster().currentDest->position() * Vec3(1, 0, 1) + Vec3(0, agent().destination().y, 0));
}

TEST_F(ThreatTest, StopChaseDrawsAmongTheFirstDestinationAmountPoints) {
  // A set, because the draws may come in any order and repeat. With three points drawn evenly, the
  // chance that 200 draws miss a given one is (2/3)^200, so the exact comparison below is no
  // gamble.
  std::set<int> drawn;
  for (int i = 0; i < 200; ++i) {
    monster().StopChase();
    drawn.insert(monster().randNum);
    EXPECT_TRUE(monster().isWalking);
    EXPECT_FALSE(monster().isChasing);
  }
  EXPECT_EQ(drawn, (std::set<int>{0, 1, 2}));
  // An amount of zero leaves nothing to draw from, and the result must still be a usable index, 0.
  monster().destinationAmount = 0;
  monster().StopChase();
  EXPECT_EQ(monster().randNum, 0);
}

// The two stand 20 units apart on both axes, about 28.3 in a straight line: beyond the normal
// radius of 5, but well within 50.
TEST_F(ThreatTest, IncreaseAggroWidensDetectionToFifty) {
  placeMonster({10, 0, 10});
  placePlayer({-10, 0, -10});
  EXPECT_FALSE(monster().isChasing);
  monster().IncreaseAggro();
  EXPECT_FLOAT_EQ(monster().trigSphere->radius, 50);
  frames(2);
  EXPECT_TRUE(monster().isChasing);
}

TEST_F(ThreatTest, NothingAdvancesWhileTheTimeScaleIsZero) {
  frames(5);
  tap("Pause");
  // Compared for exact equality after ten seconds, so even a tiny step or countdown during the
  // pause would show.
  const Vec3 at = monster().object().position();
  const float idle = monster().idleTime;
  seconds(10);
  EXPECT_EQ(monster().object().position(), at);
  EXPECT_EQ(monster().idleTime, idle);
}

TEST_F(ThreatTest, ArrivingAtAPointIdlesThenPatrolsOn) {
  // The destination is set before the monster is put 0.3 units from it, so the next frame takes
  // this as an arrival and not as a walk to some earlier point.
  monster().currentDest = monster().destinations[0];
  placeMonster(monster().destinations[0]->position() + Vec3(0.3f, 0, 0));
  frames(2);
  EXPECT_FALSE(monster().isWalking);
  EXPECT_TRUE(monster().aiAnim->getTrigger("idle") || monster().aiAnim->triggerCount("idle") > 0);
  EXPECT_FLOAT_EQ(agent().speed, 0);
  // The wait is read from the monster after the arrival, so the test follows whatever idle time is
  // in force; the extra 0.1 s carries it past the end.
  seconds(monster().idleTime + 0.1);
  EXPECT_TRUE(monster().isWalking) << "the idle wait drew a new point";
}

// ---- Doors -------------------------------------------------------------------------

struct DoorCase {
  float transitionTime;
};
class DoorTimelineTest : public ThreatTest, public ::testing::WithParamInterface<DoorCase> {};

// With T = 1 the timeline is: fade at 0.5 s, door closed by 1.1, the move at 1.5, fade and shadow
// back by 2.5, control at 3.5, door collider on again at 5. A T of 2 shifts the move and what
// follows by a second, except the collider, which counts from the departure.
TEST_P(DoorTimelineTest, ATransitionRunsItsTimeline) {
  // Out of the way, so that no chase or catch can interrupt the transition.
  monster().object().setActive(false);
  const float T = GetParam().transitionTime;
  teleport().transitionTime = T;
  placePlayer({-12, 0, -13.3f});
  eng::GameObject& doorA = obj("DoorA");
  ASSERT_EQ(teleport().currentTeleporter.get(), &doorA);
  EXPECT_TRUE(shown("Canvas/HUD/DoorPrompt"));
  auto* box = doorA.getComponent<eng::BoxCollider>();
  auto* fade = obj("Canvas/FadeScene").getComponent<eng::Animator>();
  auto* shadow = obj("Player/BlobShadow").getComponent<eng::Projector>();

  tap("Interact");  // t = 0
  EXPECT_FALSE(teleport().canTeleport);
  EXPECT_FALSE(player().canMove);
  // The press itself moves the player from z -13.3 to -11.9, in front of the door. Height is
  // masked out, as only the spot on the floor matters.
  EXPECT_NEAR(glm::distance(player().object().position() * Vec3(1, 0, 1), Vec3(-12, 0, -11.9f)), 0, 0.05f);
  EXPECT_FALSE(box->enabled());
  EXPECT_FALSE(shadow->enabled());
  EXPECT_EQ(obj("DoorA/Panel").getComponent<eng::Animator>()->triggerCount("DoorOpen"), 1);
  EXPECT_THAT(clips(player().object()), ::testing::ElementsAre("teleportTo"));
  EXPECT_THAT(clips(doorA), ::testing::ElementsAre("doorOpen"));
  EXPECT_FALSE(shown("Canvas/HUD/DoorPrompt"));

  seconds(0.4);
  // That this press did nothing shows at the end, where the door's open trigger still counts one.
  tap("Interact");  // ignored during the transition
  EXPECT_FALSE(fade->getBool("Fade"));
  seconds(0.1);  // 0.5
  EXPECT_TRUE(fade->getBool("Fade"));
  seconds(0.6);  // 1.1
  EXPECT_THAT(clips(doorA), ::testing::ElementsAre("doorOpen", "doorClose"));
  // 1.1 s have gone by, so this stops 0.05 s short of the move, and the 0.1 s below steps over it.
  // The sum is T - 0.65, so a new case needs a T above that.
  seconds(0.4 + T - 1 - 0.05);  // just before 0.5 + T
  EXPECT_LT(player().object().position().x, 0) << "not moved yet";
  seconds(0.1);
  EXPECT_NEAR(glm::distance(player().object().position() * Vec3(1, 0, 1), Vec3(12, 0, 12.6f)), 0, 0.05f);
  seconds(1.0);  // 1.5 + T
  EXPECT_TRUE(shadow->enabled());
  EXPECT_FALSE(fade->getBool("Fade"));
  EXPECT_THAT(clips(player().object()), ::testing::ElementsAre("teleportTo", "teleportFrom"));
  EXPECT_FALSE(teleport().canTeleport);
  seconds(1.0);  // 2.5 + T
  EXPECT_TRUE(teleport().canTeleport);
  EXPECT_TRUE(player().canMove);
  EXPECT_EQ(teleport().currentTeleporter.get(), &obj("DoorB")) << "arrived in the other door's volume";
  EXPECT_TRUE(shown("Canvas/HUD/DoorPrompt"));
  EXPECT_EQ(obj("DoorA/Panel").getComponent<eng::Animator>()->triggerCount("DoorOpen"), 1) << "one transition only";
  // The rest up to 4.9 s from the departure: 1.4 s for T = 1 and 0.4 s for T = 2. It is 2.4 - T,
  // so a longer transition in the table would make it negative.
  seconds(5 - (2.5 + T) - 0.1);
  EXPECT_FALSE(box->enabled());
  seconds(0.2);
  EXPECT_TRUE(box->enabled()) << "on again 5 s after the departure";
}
INSTANTIATE_TEST_SUITE_P(Table, DoorTimelineTest, ::testing::Values(DoorCase{1}, DoorCase{2}),
                         [](const ::testing::TestParamInfo<DoorCase>& i) {
                           return "transition_" + support::numberName(i.param.transitionTime);
                         });

// The map stops the time scale but does not refuse the press: the door sound comes at once, while
// the timed steps stay put until the map is closed.
TEST_F(ThreatTest, TheMapDoesNotBlockADoorButItsWaitsStandStill) {
  monster().object().setActive(false);
  placePlayer({-12, 0, -13.3f});
  tap("Map");
  ASSERT_EQ(engine.timeScale(), 0);
  tap("Interact");
  EXPECT_FALSE(teleport().canTeleport);
  EXPECT_THAT(clips(obj("DoorA")), ::testing::ElementsAre("doorOpen"));
  // Ten times the half second after which the fade would start if the waits ran on.
  seconds(5);
  EXPECT_FALSE(obj("Canvas/FadeScene").getComponent<eng::Animator>()->getBool("Fade")) << "waits hold";
  tap("Map");
  // The whole timeline still lies ahead after the map closes, since none of it was used up, and
  // 3.6 s is just past the 3.5 s at which control returns.
  seconds(3.6);
  EXPECT_TRUE(teleport().canTeleport);
  EXPECT_GT(player().object().position().x, 0);
}

// A transition clears canTeleport at once, so finding it still true right after a press means that
// none began.
TEST_F(ThreatTest, DoorsRefuseWhilePausedOrDeadOrOutside) {
  monster().object().setActive(false);
  tap("Interact");  // outside every volume
  EXPECT_TRUE(teleport().canTeleport);
  placePlayer({-12, 0, -13.3f});
  tap("Pause");
  tap("Interact");
  EXPECT_TRUE(teleport().canTeleport);
  // Resumes the game, so that the death which follows is the only reason left to refuse.
  tap("Pause");
  player().Death();
  tap("Interact");
  EXPECT_TRUE(teleport().canTeleport);
}

TEST_F(ThreatTest, LeavingOneOfTwoOverlappingDoorsClearsOnlyTheOneLeft) {
  monster().object().setActive(false);
  // Builds a bare door: the tag and a trigger volume, with no partner. The collider is switched
  // off and on last, so it comes on with its trigger flag and size already set.
  auto door = [&](const char* name, Vec3 at) -> eng::GameObject& {
    auto& o = engine.createObject(name);
    o.setTag("Teleporter");
    o.setPosition(at);
    auto& b = o.addComponent<eng::BoxCollider>();
    b.isTrigger = true;
    b.size = {3, 3, 3};
    b.setEnabled(false);
    b.setEnabled(true);
    return o;
  };
  // Both boxes are 3 wide, so A covers x -1.5 to 1.5 and B -0.5 to 2.5, with the player in the
  // shared part. The frames between the two make B the door entered last, and so the current one.
  auto& a = door("A", {0, 1, -8});
  frames(2);
  auto& b = door("B", {1, 1, -8});
  frames(2);
  EXPECT_EQ(teleport().currentTeleporter.get(), &b);
  // Leaving A must not clear the current door, because that is B by now; only B's own departure
  // further down may.
  a.setPosition({-10, 1, 10});  // A moves away: the player left A
  frames(2);
  EXPECT_EQ(teleport().currentTeleporter.get(), &b);
  b.setPosition({10, 1, 10});
  frames(2);
  EXPECT_EQ(teleport().currentTeleporter.get(), nullptr);
  EXPECT_FALSE(shown("Canvas/HUD/DoorPrompt"));
}

TEST_F(ThreatTest, TheMonsterGivesUpDuringATransitionAndChasesAgainAfterwards) {
  auto& m = monster();
  m.catchDistance = 0;
  m.currentDest = m.destinations[4];  // (-10, 0, -10), near the door
  // About 4.5 units from the player's place at the door, so within detection, and one unit from
  // the monster's own point, so it soon gets back there.
  placeMonster({-9, 0, -10});
  placePlayer({-12, 0, -13.3f});
  ASSERT_TRUE(m.isChasing);
  tap("Interact");
  frames(1);
  EXPECT_FALSE(m.isChasing);
  seconds(1.2);  // at its point by now; it arrives again every frame
  EXPECT_FALSE(m.isWalking);
  EXPECT_EQ(m.currentDest.get(), m.destinations[4].get()) << "no new point while the player is unavailable";
  EXPECT_FLOAT_EQ(agent().speed, 0);
  seconds(3);  // control returns at 3.5 s, in DoorB's volume far from the monster
  EXPECT_TRUE(teleport().canTeleport);
  EXPECT_FALSE(m.isChasing);
  // The player is now some 31 units away, past the normal radius. The widened one covers that, so
  // the chase can resume without moving anyone.
  m.IncreaseAggro();
  frames(2);
  EXPECT_TRUE(m.isChasing) << "chases again once the player is available";
}

// ---- Hiding ------------------------------------------------------------------------

class HideTest : public ThreatTest {
 protected:
  HidingPlace& locker() { return *obj("Locker").getComponent<HidingPlace>(); }
  // A failed assertion here ends only this helper, and the calling test runs on.
  void intoLocker() {
    placePlayer({12, 0, -12});
    ASSERT_TRUE(locker().interactable);
    ASSERT_TRUE(shown("Canvas/HUD/HidePrompt"));
  }
};

struct HideCase {
  const char* what;
  Vec3 monsterAt;
  bool chaseEndedByHiding;
};
class HideDistanceTest : public HideTest, public ::testing::WithParamInterface<HideCase> {};
// The player hides at z -12 with the monster 10 or 4 units away. In both cases the chase is over a
// frame later; what differs is whether StopChase drew a new point, which the destination gives
// away.
TEST_P(HideDistanceTest, HidingEndsAChaseOnlyFromFartherThanLoseDistance) {
  auto& m = monster();
  m.catchDistance = 0;
  intoLocker();
  placeMonster(GetParam().monsterAt);
  // Set by hand, because at 10 units the monster would not start a chase by itself.
  m.isChasing = true;
  m.isWalking = false;
  m.destinationAmount = 1;  // StopChase then always draws point 0
  // A marker: point 5 is still the destination if StopChase did not run, and point 0 if it did.
  m.currentDest = m.destinations[5];
  // Held, not tapped, since letting go of the button is what brings the player out again.
  engine.input().press("Interact");
  frames(1);
  EXPECT_TRUE(locker().hiding);
  EXPECT_FALSE(player().object().activeSelf());
  EXPECT_TRUE(shown("HidingPlayer"));
  EXPECT_TRUE(shown("Canvas/HUD/StopHidePrompt"));
  EXPECT_FALSE(shown("Canvas/HUD/HidePrompt"));
  frames(1);  // the monster's next frame step sees the player gone
  EXPECT_FALSE(m.isChasing) << "gives up either way while the player hides";
  EXPECT_EQ(m.currentDest.get() == m.destinations[0].get(), GetParam().chaseEndedByHiding) << GetParam().what;
  engine.input().release("Interact");
  frames(1);
  EXPECT_FALSE(locker().hiding);
  EXPECT_TRUE(player().object().activeSelf());
  EXPECT_FALSE(shown("HidingPlayer"));
  EXPECT_FALSE(shown("Canvas/HUD/StopHidePrompt"));
  EXPECT_FALSE(locker().interactable) << "until the next stay event";
  frames(3);
  EXPECT_TRUE(locker().interactable);
}
INSTANTIATE_TEST_SUITE_P(Table, HideDistanceTest,
                         ::testing::Values(HideCase{"farther", {12, 0, -2}, true}, HideCase{"nearer", {12, 0, -8}, false}),
                         support::byMember(&HideCase::what));

TEST_F(HideTest, APressAndReleaseInOneFrameHidesAndComesOutAtOnce) {
  monster().object().setActive(false);
  intoLocker();
  // Both edges arrive before the one frame, which has to handle the release as well as the press.
  // If it took only the press, the player would stay hidden with no release left to come.
  engine.input().press("Interact");
  engine.input().release("Interact");
  frames(1);
  EXPECT_FALSE(locker().hiding);
  EXPECT_TRUE(player().object().activeSelf());
  EXPECT_FALSE(shown("HidingPlayer"));
}

TEST_F(HideTest, TwoOverlappingHidingPlacesBothHideThePlayer) {
  Monster& m = monster();
  m.object().setActive(false);
  auto& other = engine.createObject("Wardrobe");
  // Half a unit beside the locker and 2 wide, so it covers x 11.5 to 13.5 and the player at x 12
  // is inside both volumes.
  other.setPosition({12.5f, 1.25f, -12});
  auto& box = other.addComponent<eng::BoxCollider>();
  box.isTrigger = true;
  box.size = {2, 2.5f, 2};
  box.setEnabled(false);
  box.setEnabled(true);
  auto& stand = engine.createObject("WardrobeInside");
  stand.setActive(false);
  auto& h = other.addComponent<HidingPlace>();
  // Wired by hand, since this place does not come from the scene file. It has its own hidden
  // figure, so each place can be seen to show the one it owns.
  h.normalPlayer = &player().object();
  h.hidingPlayer = &stand;
  h.monsterScript = &m;
  h.monsterTransform = &m.object();
  intoLocker();
  ASSERT_TRUE(h.interactable);
  engine.input().press("Interact");
  frames(1);
  EXPECT_TRUE(locker().hiding);
  EXPECT_TRUE(h.hiding);
  EXPECT_TRUE(stand.activeSelf());
  EXPECT_TRUE(shown("HidingPlayer"));
}

TEST_F(HideTest, WhileHiddenTheMonsterStandsAtItsPointIdle) {
  auto& m = monster();
  m.catchDistance = 0;
  intoLocker();
  m.currentDest = m.destinations[3];  // (10, 0, -10), right by the locker
  // About 3.6 units from the player at the locker, so the chase is on before hiding ends it.
  placeMonster({10, 0, -9});
  frames(2);
  ASSERT_TRUE(m.isChasing);
  engine.input().press("Interact");
  seconds(3);
  EXPECT_FALSE(m.isChasing);
  EXPECT_FALSE(m.isWalking);
  EXPECT_EQ(m.currentDest.get(), m.destinations[3].get());
  // Taken as a baseline, because the number of arrivals during the three seconds is not fixed;
  // only the rise per frame is.
  const int idles = m.aiAnim->triggerCount("idle");
  frames(3);
  EXPECT_EQ(m.aiAnim->triggerCount("idle"), idles + 3) << "arrives again on every frame";
  engine.input().release("Interact");
  frames(3);
  EXPECT_TRUE(m.isChasing) << "out again inside the volume: chased";
}

// ---- Scene limits ------------------------------------------------------------------

struct MonsterLimit {
  const char* patch;
  const char* message;
};
// Not built on ThreatTest, because the level here is meant to fail to load.
class MonsterLimitTest : public ::testing::TestWithParam<MonsterLimit> {};
TEST_P(MonsterLimitTest, IsALoadErrorNamingTheField) {
  // Declared before the engine, so it outlives it: the scene builder below holds this document by
  // reference.
  eng::Json doc;
  ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/proving.json", doc).message(), "");
  // Alters only the Monster component of an otherwise valid level, so the error can come from
  // nothing else. A merge patch replaces arrays whole, which is how an empty list removes all the
  // patrol points.
  for (auto& o : doc["objects"])
    if (o["name"] == "Monster")
      for (auto& c : o["components"])
        if (c["type"] == "Monster") c.merge_patch(eng::Json::parse(GetParam().patch));
  support::GameEngine e;
  e.log().setConsole(false);
  std::vector<eng::BuildEntry> list;
  ASSERT_EQ(eng::loadBuildList(e, HE_SOURCE_DIR "/scenes/build.json", list).message(), "");
  e.setBuildList({{"L", [&](eng::Engine& en, eng::Scene& s) { return eng::buildScene(en, s, doc, "level.json"); }}});
  EXPECT_EQ(e.loadSceneNow("L").message(), GetParam().message);
}
INSTANTIATE_TEST_SUITE_P(
    Table, MonsterLimitTest,
    ::testing::Values(
        MonsterLimit{R"({"destinations": []})",
                     "level.json: Monster: Monster.destinations: the monster needs at least one patrol point"},
        MonsterLimit{R"({"destinationAmount": 7})",
                     "level.json: Monster: Monster.destinationAmount: at most the number of patrol points (7 for 6)"},
        MonsterLimit{R"({"destinationAmount": -1})",
                     "level.json: Monster: Monster.destinationAmount: below the lower limit 0 (value: -1)"}),
    support::byMember(&MonsterLimit::patch));

}  // namespace
