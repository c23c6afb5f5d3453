// The player on the sample level: sprint and stamina, flashlight, cameras and the death.
#include <gmock/gmock.h>

#include "level_fixture.h"
#include "threats/monster.h"

namespace {

using eng::Vec3;

// Gives each test a running level with the monster inactive, so that neither the frozen start nor
// a chase can disturb the timings measured here.
class PlayerTest : public LevelTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because obj() and start() need the loaded scene.
    LevelTest::SetUp();
    obj("Monster").setActive(false);  // these tests are about the player alone
    start();
  }
  // The bar is filled by the share of maxStamina, so a stamina of 0.6 out of 10 reads 0.06.
  float bar() { return obj("Canvas/HUD/StaminaBar").getComponent<eng::Image>()->fillAmount; }
  // Lists the clips from the oldest to the newest, including those that have ended or were cut
  // off. What is sounding now is in the source's voices() instead.
  std::vector<std::string> clipsPlayed() {
    std::vector<std::string> out;
    for (const auto& r : player().object().getComponent<eng::AudioSource>()->history()) out.emplace_back(r.clip);
    return out;
  }
};

TEST_F(PlayerTest, SprintSpeedsAreMultipliedThenFixedAtThree) {
  auto& in = engine.input();
  in.press("Sprint");
  frames(1);
  EXPECT_TRUE(player().isSprinting);
  // A sprint multiplies the current speed by 1.5, here 5 to 7.5. The release then sets a fixed 3,
  // so the second sprint reaches only 4.5.
  EXPECT_FLOAT_EQ(player().walkSpeed, 7.5f);
  EXPECT_TRUE(player().object().getComponentInChildren<eng::Animator>()->getBool("isSprinting"));
  in.release("Sprint");
  frames(1);
  EXPECT_FALSE(player().isSprinting);
  EXPECT_FLOAT_EQ(player().walkSpeed, 3.0f);
  in.press("Sprint");
  frames(1);
  EXPECT_FLOAT_EQ(player().walkSpeed, 4.5f);
}

TEST_F(PlayerTest, DrainsToExhaustionThenRechargesInTenthsAfterOneSecond) {
  engine.input().press("Sprint");
  // Stamina drains by 2 per second, or 0.04 in a frame of 0.02 s. These 249 frames use 9.96 of the
  // 10 and leave 0.04.
  seconds(4.98);
  EXPECT_TRUE(player().isSprinting);
  EXPECT_NEAR(player().stamina, 0.04f, 1e-3f);
  // The first of these frames spends the remaining 0.04 and the second would go below 0, which
  // ends the sprint and holds stamina at exactly 0. The key stays down for the rest of the test,
  // and a held key neither restarts the sprint nor stops the recharge.
  frames(2);  // the frame that would go below 0
  EXPECT_FALSE(player().isSprinting);
  EXPECT_EQ(player().stamina, 0.0f);
  EXPECT_EQ(bar(), 0.0f);
  seconds(0.98);
  EXPECT_EQ(player().stamina, 0.0f) << "nothing before one second";
  frames(1);
  EXPECT_NEAR(player().stamina, 0.1f, 1e-4f);
  // One tenth comes back every 0.1 s, so half a second adds five tenths to the first one.
  seconds(0.5);
  EXPECT_NEAR(player().stamina, 0.6f, 1e-4f);
  EXPECT_NEAR(bar(), 0.06f, 1e-4f);
  // The missing 9.4 takes 9.4 s at this rate, so 12 s runs well past it. Adding tenths in floating
  // point would rarely land on the maximum, so the exact comparison needs the value to be capped.
  seconds(12);
  EXPECT_EQ(player().stamina, player().maxStamina) << "exactly the maximum";
  EXPECT_EQ(bar(), 1.0f);
}

TEST_F(PlayerTest, ReleaseInTheAirKeepsTheSprintUntilAReleaseOnTheGround) {
  auto& in = engine.input();
  in.press("Sprint");
  frames(2);
  ASSERT_TRUE(player().isSprinting);
  // Lifting the player takes it off the floor, and the frames that follow let the controller
  // notice before the key is released.
  player().object().setPosition(player().object().position() + Vec3(0, 3, 0));
  frames(2);
  ASSERT_FALSE(player().cc->isGrounded());
  in.release("Sprint");
  frames(1);
  EXPECT_TRUE(player().isSprinting) << "airborne: the release is not looked at";
  const float s = player().stamina;
  seconds(1.5);  // lands
  EXPECT_TRUE(player().cc->isGrounded());
  EXPECT_TRUE(player().isSprinting);
  EXPECT_LT(player().stamina, s) << "still draining";
  // The release missed in the air is not made up for on landing, so the key must go down again to
  // give a release that happens on the ground.
  in.press("Sprint");
  frames(1);
  in.release("Sprint");
  frames(1);
  EXPECT_FALSE(player().isSprinting);
}

TEST_F(PlayerTest, FlashlightSwitchesWithItsLayerAndNotWhileUnableToMove) {
  auto& anim = *player().object().getComponentInChildren<eng::Animator>();
  ASSERT_TRUE(player().lightOn);
  EXPECT_TRUE(shown("Player/Flashlight"));
  // The count so far is kept as a base, so the check below sees just the trigger of this one
  // switch.
  const int triggers = anim.triggerCount("flashlight");
  tap("Flashlight");
  EXPECT_FALSE(player().lightOn);
  EXPECT_FALSE(shown("Player/Flashlight"));
  // The layer's weight follows the light: 0 when it is off and 0.5 when it is on.
  EXPECT_EQ(anim.layerWeight(1), 0.0f);
  EXPECT_EQ(anim.triggerCount("flashlight"), triggers + 1);
  tap("Flashlight");
  EXPECT_TRUE(player().lightOn);
  EXPECT_EQ(anim.layerWeight(1), 0.5f);
  player().canMove = false;
  player().FlashlightOff();
  tap("Flashlight");
  EXPECT_TRUE(player().lightOn) << "guarded by canMove";
}

TEST_F(PlayerTest, WhileTimeIsFrozenTheFlashlightSwitchesButNothingMovesOrDrains) {
  engine.input().press("Sprint");
  frames(2);
  gm().FreezeTime();  // as the keypad does
  // FreezeTime leaves the player component enabled, whereas the pause menu disables it. Its update
  // therefore still runs and reads keys, while whatever is scaled by the frame's time stands
  // still.
  ASSERT_TRUE(player().enabled());
  const Vec3 pos = player().object().position();
  const float stamina = player().stamina;
  engine.input().setAxis("Vertical", 1);
  engine.input().setAxis("Horizontal", 1);
  tap("Flashlight");
  frames(30);
  EXPECT_FALSE(player().lightOn);
  EXPECT_NEAR(glm::distance(player().object().position(), pos), 0, 1e-3f);
  EXPECT_EQ(player().stamina, stamina);
}

TEST_F(PlayerTest, TurnsAndMovesAlongItsFacing) {
  engine.input().setAxis("Horizontal", 1);
  seconds(0.45);  // 90 degrees at 200 per second
  // The turn must stop before the walk is measured, or the path would curve and the distance along
  // +X would fall short.
  engine.input().setAxis("Horizontal", 0);
  const Vec3 p0 = player().object().position();
  engine.input().setAxis("Vertical", 1);
  seconds(1);
  const Vec3 d = player().object().position() - p0;
  EXPECT_NEAR(d.x, 5.0f, 0.3f) << "5 units per second along +X after the turn";
  EXPECT_NEAR(d.z, 0.0f, 0.3f);
  // The animator is given 1 at full forward input, not the 5 units per second of the walk.
  EXPECT_FLOAT_EQ(player().object().getComponentInChildren<eng::Animator>()->getFloat("Speed"), 1.0f);
}

TEST_F(PlayerTest, Fire2SwitchesTheCamerasWithItsGuards) {
  auto& tps = cam("CM TPS");
  auto& rear = cam("CM Rear");
  auto& in = engine.input();
  in.press("Fire2");
  frames(1);
  // The view is chosen by priority: a press gives the rear camera 1 and the third-person camera 0,
  // and the release swaps them.
  EXPECT_EQ(tps.priority(), 0);
  EXPECT_EQ(rear.priority(), 1);
  in.release("Fire2");
  frames(1);
  EXPECT_EQ(tps.priority(), 1);
  EXPECT_EQ(rear.priority(), 0);
  EXPECT_EQ(eng::CameraBrain::choose(engine), &tps);

  // Pressed before the pause and released while it is open: the rear view stays.
  in.press("Fire2");
  frames(1);
  tap("Pause");
  // The open menu has disabled the player, so this release is never seen and the cameras keep the
  // priorities the press gave them.
  in.release("Fire2");
  frames(1);
  tap("Pause");
  EXPECT_EQ(rear.priority(), 1);
  // Each press or release that is seen swaps the two cameras, whichever is in front. With one
  // release missed the roles stay reversed: a press now shows the third-person view and a release
  // the rear view.
  in.press("Fire2");  // the next press returns to the third-person view
  frames(1);
  EXPECT_EQ(tps.priority(), 1);
  EXPECT_EQ(rear.priority(), 0);
  in.release("Fire2");  // and the release goes to the rear view again
  frames(1);
  EXPECT_EQ(rear.priority(), 1);
}

TEST_F(PlayerTest, DeathHandsTheViewToTheKillCameraWhichLooksAndDetachesAfterThreeSeconds) {
  // The kill camera's rig is a child of the monster, which SetUp made inactive, so the monster has
  // to be active again. Its agent and script are switched off because a chase would carry the rig
  // along.
  obj("Monster").setActive(true);
  obj("Monster").getComponent<eng::NavMeshAgent>()->setEnabled(false);  // keep the rig still
  obj("Monster").getComponent<Monster>()->setEnabled(false);
  auto& kill = cam("CM killcam");
  eng::GameObject& rig = obj("Monster/monsterCam");
  player().Death();
  frames(1);
  // 20 outranks the 0 and 1 that the player's own cameras use, so the kill camera wins whatever
  // view was in front.
  EXPECT_EQ(kill.priority(), 20);
  EXPECT_EQ(cam("CM TPS").priority(), 0);
  EXPECT_EQ(cam("CM Rear").priority(), 0);
  EXPECT_EQ(eng::CameraBrain::choose(engine), &kill);
  tap("Fire2");
  EXPECT_EQ(cam("CM Rear").priority(), 0) << "no switching after the death";
  // The frames run since the death count as well, so this wait ends just before three seconds and
  // the next 0.2 s crosses them.
  seconds(2.9);
  EXPECT_EQ(kill.lookAt.get(), nullptr);
  EXPECT_NE(rig.parent(), nullptr);
  seconds(0.2);
  EXPECT_EQ(kill.lookAt.get(), &obj("Player/PlayerLookAt"));
  EXPECT_EQ(rig.parent(), nullptr);
  const Vec3 at = rig.position();
  // Moving the former parent is the proof: a rig still attached would move with it.
  obj("Monster").setPosition({5, 0, 5});
  frames(1);
  EXPECT_EQ(rig.position(), at) << "detached: stays where it is";
}

TEST_F(PlayerTest, DeathTimelineAtZeroTwoPointSixAndFour) {
  eng::GameObject& spawn = obj("Player/HeadSpawn");
  auto* look = player().object().getComponent<LookAtSimple>();
  auto* src = player().object().getComponent<eng::AudioSource>();
  engine.input().press("Sprint");
  // The sprint has to begin before the death, since the check below is that Death() does not end
  // it.
  frames(1);
  player().Death();
  // At 0.
  EXPECT_TRUE(player().isDead);
  EXPECT_FALSE(player().canMove);
  EXPECT_TRUE(player().modelVisible);
  EXPECT_TRUE(player().isSprinting) << "a death during a sprint leaves it running";
  EXPECT_TRUE(look->enabled());
  EXPECT_FALSE(obj("Player/BlobShadow").getComponent<eng::Projector>()->enabled());
  EXPECT_FALSE(player().cc->detectCollisions);
  EXPECT_FALSE(shown("Canvas/HUD"));
  // ElementsAre compares the whole history in order, so an extra or repeated clip would fail too.
  EXPECT_THAT(clipsPlayed(), ::testing::ElementsAre("scream"));
  EXPECT_EQ(player().object().getComponentInChildren<eng::Animator>()->triggerCount("death"), 1);
  frames(50);
  // The spawn point is moved one second after the death. The head must appear here, so its pose is
  // read at 2.6 s and not when Death() is called.
  spawn.setPose({1, 1.5f, 2}, eng::eulerDegrees({0, 90, 0}));  // where the head will appear
  seconds(1.5);
  EXPECT_FALSE(shown("Canvas/Blood"));
  seconds(0.1);  // 2.6
  EXPECT_TRUE(shown("Canvas/Blood"));
  EXPECT_THAT(clipsPlayed(), ::testing::ElementsAre("scream", "gore"));
  // The history keeps the scream, but only one voice may still be sounding.
  ASSERT_EQ(src->voices().size(), 1u);
  EXPECT_EQ(src->voices()[0].clip, "gore") << "the gore cuts off the scream";
  EXPECT_FALSE(obj("Player/Model/Head").getComponent<eng::Renderer>()->enabled());
  std::vector<eng::GameObject*> heads;
  engine.forEachObject([&](eng::GameObject& o) {
    // Only active objects count, so an inactive one of the same name would not be taken for a
    // spawned head.
    if (o.name() == "HeadFake" && o.activeInHierarchy()) heads.push_back(&o);
  });
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_NEAR(glm::distance(heads[0]->position(), Vec3(1, 1.5f, 2)), 0, 1e-4f);
  EXPECT_NEAR(eng::toEulerDegrees(heads[0]->rotation()).y, 90, 1e-2f);
  EXPECT_TRUE(obj("Player/BloodFX1").getComponent<eng::ParticleSystem>()->isPlaying());
  EXPECT_TRUE(obj("Player/BloodFX2").getComponent<eng::ParticleSystem>()->isPlaying());
  // With the spawn point moved away after the spawn, a head still tied to it would move too. The
  // check at 4 s shows that it does not.
  spawn.setPosition({9, 9, 9});
  // This brings the time to 3.9 s, just before the last step of the death.
  seconds(1.3);
  EXPECT_TRUE(look->enabled());
  seconds(0.1);  // 4
  EXPECT_THAT(clipsPlayed(), ::testing::ElementsAre("scream", "gore", "fall"));
  EXPECT_FALSE(look->enabled());
  EXPECT_NEAR(glm::distance(heads[0]->position(), Vec3(1, 1.5f, 2)), 0, 1e-4f) << "the head stays put";

  player().Death();  // runs again: a second scream and head
  // A second death is not refused and starts the timeline from 0. 2.7 s passes the gore at 2.6 s
  // but not the fall at 4 s, so the list ends with "gore". The first head is not removed, which
  // makes two.
  seconds(2.7);
  EXPECT_THAT(clipsPlayed(), ::testing::ElementsAre("scream", "gore", "fall", "scream", "gore"));
  int count = 0;
  engine.forEachObject([&](eng::GameObject& o) { count += o.name() == "HeadFake" && o.activeInHierarchy(); });
  EXPECT_EQ(count, 2);
}

TEST_F(PlayerTest, TogglePlayerTwiceLeavesTheHeadDrawn) {
  // The flag and the head's renderer must change together, as the checks after each call require.
  player().TogglePlayer();
  EXPECT_FALSE(player().modelVisible);
  EXPECT_FALSE(obj("Player/Model/Head").getComponent<eng::Renderer>()->enabled());
  player().TogglePlayer();
  EXPECT_TRUE(player().modelVisible);
  EXPECT_TRUE(obj("Player/Model/Head").getComponent<eng::Renderer>()->enabled());
}

TEST_F(PlayerTest, LookAtSimpleTurnsTowardsItsTargetOnlyWithATarget) {
  auto& o = engine.createObject("Turner");
  auto& look = o.addComponent<LookAtSimple>();
  // The share of the turn made in one frame is 100 times 0.02, which is 2 and is cut to 1, so a
  // single frame completes it.
  look.speed = 100;  // fraction clamped to 1: faces at once
  frames(1);
  EXPECT_EQ(o.rotation(), eng::kIdentity) << "no target: nothing";
  auto& t = engine.createObject("Target");
  // The target is 3 units higher, yet the expected direction is level, so the height difference
  // must be dropped before the turn is worked out.
  t.setPosition({5, 3, 0});
  look.SetTarget(&t);
  frames(1);
  EXPECT_NEAR(glm::distance(o.forward(), Vec3(1, 0, 0)), 0, 1e-4f) << "height ignored";
  // The object faces the target along +X first and is then turned by 90 degrees about its up axis,
  // which leaves it facing -Z.
  look.y = 90;  // extra turn about its own axis on every frame
  frames(1);
  EXPECT_NEAR(glm::distance(o.forward(), Vec3(0, 0, -1)), 0, 1e-4f);
  // Clearing only disables the component and keeps the old target, so a null target is no sign
  // that it has stopped.
  look.ClearTarget();
  EXPECT_FALSE(look.enabled());
  EXPECT_EQ(look.target.get(), &t);
}

TEST_F(PlayerTest, CamBoundsLimitsPitchBothWaysAndYawFromBelow) {
  auto& o = engine.createObject("Head");
  auto& b = o.addComponent<CamBounds>();
  engine.input().setAxis("Vertical", 1);
  engine.input().setAxis("Horizontal", -1);
  // Yaw changes by 2 degrees a frame, so 40 frames would reach -80 without the limit at -30.
  frames(40);
  EXPECT_FLOAT_EQ(b.rotationX, -30);
  EXPECT_FLOAT_EQ(b.rotationY, -30);
  engine.input().setAxis("Vertical", -1);
  engine.input().setAxis("Horizontal", 1);
  frames(100);
  EXPECT_FLOAT_EQ(b.rotationX, 30);
  // Starting from -30, 100 frames of 2 degrees give 170, far beyond the 30 at which pitch stops.
  EXPECT_FLOAT_EQ(b.rotationY, -30 + 2 * 100) << "no upper limit on yaw";
  EXPECT_NEAR(eng::toEulerDegrees(o.rotation()).x, 30, 1e-3f);
}

TEST_F(PlayerTest, LateUpdateScriptSwaysAlongWorldForwardOnly) {
  auto& o = engine.createObject("Sway");
  // Starting away from the origin shows that the script replaces the position and does not add its
  // sway to it.
  o.setPosition({3, 3, 3});
  auto& s = o.addComponent<LateUpdateScript>();
  s.amplitude = 0;
  frames(1);
  EXPECT_EQ(o.position(), Vec3(0)) << "amplitude 0 keeps it at the origin";
  s.amplitude = 2;
  s.freq = 1.3f;
  for (int i = 0; i < 20; ++i) {
    frames(1);
    const Vec3 p = o.position();
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    // The offset is the amplitude times the noise at game time times freq. It is worked out anew
    // from the time in each frame, so no drift builds up.
    EXPECT_NEAR(p.z, 2 * eng::perlin01(static_cast<float>(engine.time().time) * 1.3f, 0), 1e-5f);
  }
}

TEST_F(PlayerTest, CamSwitcherRaisesItsCameraWhileThePlayerIsInside) {
  auto& zone = engine.createObject("Zone");
  // The zone is 2 deep and centred 4 ahead, so it spans 3 to 5 units in front of the player.
  zone.setPosition(player().object().position() + Vec3(0, 1, 4));
  auto& box = zone.addComponent<eng::BoxCollider>();
  box.isTrigger = true;
  box.size = {4, 3, 2};
  box.setEnabled(false);
  box.setEnabled(true);
  auto& sw = zone.addComponent<CamSwitcher>();
  auto& c = engine.createObject("CM Zone").addComponent<eng::VirtualCamera>();
  // The priority starts at 0 so that the 1 seen later can only come from the switcher.
  c.setPriority(0);
  sw.activeCam = &c;
  frames(2);
  EXPECT_EQ(c.priority(), 0);
  engine.input().setAxis("Vertical", 1);
  // At 5 units per second the player covers about 4 units and stands in the middle of the zone.
  // The next 1.2 s add 6 more and take it out at the far side.
  seconds(0.8);
  EXPECT_EQ(c.priority(), 1);
  seconds(1.2);
  EXPECT_EQ(c.priority(), 0) << "left the zone";
}

}  // namespace
