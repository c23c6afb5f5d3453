// The alternative controller, footsteps, pushing and the ambient behaviours.
#include <deque>
#include <gmock/gmock.h>

#include "game_engine.h"
#include "engine/scene/scene_file.h"
#include "player/alt_controller.h"
#include "world/ambient.h"

namespace {

using eng::Vec3;

// Base fixture for the tests here. Its engine logs nothing to the console, and frames() advances
// it in fixed steps of 0.02 s, so 50 frames are one second of time passed in. Frame counts below
// are chosen on that basis.
class AmbientTest : public ::testing::Test {
 protected:
  support::GameEngine engine;
  void SetUp() override {
    engine.log().setConsole(false);
  }
  void frames(int n) { engine.run(n, 0.02); }
  // The box is 1 high and centred at y = -0.5, which puts its top surface at y = 0, the height at
  // which bodies in these tests are expected to rest. The collider is switched off and on because
  // addComponent has already run with the default size by the time the size is assigned.
  eng::GameObject& floor() {
    auto& f = engine.createObject("Floor");
    f.setPosition({0, -0.5f, 0});
    auto& b = f.addComponent<eng::BoxCollider>();
    b.size = {60, 1, 60};
    b.setEnabled(false);
    b.setEnabled(true);
    return f;
  }
  // Wraps the given JSON array of objects in a format 1 document, registers it as level L and
  // returns the message of loading it. The level builder refers to the local doc, so L has to be
  // loaded inside this call.
  std::string loadError(const char* objects) {
    const auto doc = eng::Json::parse(std::string(R"({"format": 1, "objects": )") + objects + "}");
    engine.setBuildList({{"L", [&](eng::Engine& en, eng::Scene& s) { return eng::buildScene(en, s, doc, "a.json"); }}});
    return engine.loadSceneNow("L").message();
  }
};

// Plain pointers into the engine's objects, filled in by ControllerTest::SetUp; the struct owns
// none of them and they are valid only while the objects exist.
struct Rig {
  eng::GameObject* body;
  PlayerController* pc;
  eng::GameObject* pivot;
  eng::GameObject* model;
};

class ControllerTest : public AmbientTest {
 protected:
  Rig rig;
  // The body is inactive while its components are added and their fields set, so the controller
  // first runs with its pivot, model and speeds in place. The collider's centre is raised by 1 so
  // that the body's position is at its feet and it stands on the floor at y = 0.
  void SetUp() override {
    AmbientTest::SetUp();
    floor();
    auto& pivot = engine.createObject("Pivot");
    auto& body = engine.createObject("Body");
    body.setActive(false);
    auto& model = engine.createObject("Model", &body);
    auto& cc = body.addComponent<eng::CharacterController>();
    cc.center = {0, 1, 0};
    auto& pc = body.addComponent<PlayerController>();
    pc.moveSpeed = 4;
    pc.speedMultiplier = 2;
    pc.gravityScale = 1;
    pc.pivot = &pivot;
    pc.rotateSpeed = 5;
    pc.playerModel = &model;
    body.setActive(true);
    rig = {&body, &pc, &pivot, &model};
    frames(5);  // settle on the floor
  }
};

// Turning the pivot by 90 degrees about Y makes its forward direction +X. The start position is
// taken after the first frame, since that frame still uses the old heading; from there 50 frames ×
// 0.02 s × speed 4 give 4 units along X and none along Z.
TEST_F(ControllerTest, MovesAlongItsOwnAxesWhoseHeadingFollowsThePivot) {
  rig.pivot->setRotation(eng::eulerDegrees({0, 90, 0}));
  engine.input().setAxis("Vertical", 1);
  frames(1);  // this frame moves along the old heading, then adopts the pivot's
  const Vec3 p0 = rig.body->position();
  frames(50);
  const Vec3 d = rig.body->position() - p0;
  EXPECT_NEAR(d.x, 4.0f, 0.2f) << "one second at moveSpeed along the pivot's heading (+X)";
  EXPECT_NEAR(d.z, 0.0f, 0.2f);
  // If speed scaled with the axis, this second would add 0.8 and end near 4.8. The expected 8 is 4
  // + 4, both measured from p0.
  engine.input().setAxis("Vertical", 0.2f);
  frames(50);
  EXPECT_NEAR(rig.body->position().x - p0.x, 8.0f, 0.3f) << "any deflection moves at full speed";
}

TEST_F(ControllerTest, GravityAccumulatesInTheAirAndStopsOnTheGround) {
  // On the ground the vertical part restarts from 0 and one frame of gravity is added, so after
  // settling it is exactly one step, about -0.196, however many frames have passed.
  EXPECT_EQ(rig.pc->moveDirection.y, 0.0f + eng::physicsOf(engine).gravity().y * 0.02f);
  // Lifting the body off the floor makes the vertical part accumulate. The test compares two
  // successive frames instead of absolute values, so it does not depend on what the first airborne
  // frame starts from.
  rig.body->setPosition({0, 10, 0});
  frames(1);
  const float v1 = rig.pc->moveDirection.y;
  frames(1);
  EXPECT_NEAR(rig.pc->moveDirection.y, v1 - 9.81f * 0.02f, 1e-4f) << "carried over and added to";
  // A fall from 10 takes about 1.4 s at normal gravity, so these 4 s leave time to land and come
  // to rest.
  frames(200);
  EXPECT_NEAR(rig.body->position().y, 0.0f, 0.05f);
  EXPECT_TRUE(rig.body->getComponent<eng::CharacterController>()->isGrounded());
}

// Follows one sprint through the speeds 4 × 2 = 8, still 8 after a release in the air, 8 × 2 = 16
// on the next press, and 3 after a release on the ground. The steps depend on each other, so their
// order matters.
TEST_F(ControllerTest, SprintReleasedInTheAirKeepsItsSpeed) {
  engine.input().press("Sprint");
  frames(1);
  EXPECT_FLOAT_EQ(rig.pc->moveSpeed, 8);
  // The frame after the lift lets the controller find itself airborne before the button is
  // released; a release handled while still grounded would end the sprint.
  rig.body->setPosition({0, 5, 0});
  frames(1);
  engine.input().release("Sprint");
  frames(1);
  EXPECT_TRUE(rig.pc->isSprinting);
  EXPECT_FLOAT_EQ(rig.pc->moveSpeed, 8);
  // Two seconds are enough to land from height 5, which takes about one. The sprint stays on
  // through the landing, because the release was already spent in the air.
  frames(100);
  engine.input().press("Sprint");  // a press during a running sprint multiplies again
  frames(1);
  EXPECT_FLOAT_EQ(rig.pc->moveSpeed, 16);
  engine.input().release("Sprint");
  frames(1);
  // The speed goes to 3, which is neither the 4 set up in the rig nor 16 / 2 = 8: ending a sprint
  // does not undo the multiplication.
  EXPECT_FLOAT_EQ(rig.pc->moveSpeed, 3);
}

// Steers for 0.4 s and asks for more than 10 degrees of turn, then lets go for as long and asks
// that the model holds that rotation. It does not swing back to where it began.
TEST_F(ControllerTest, TheModelTurnsOnlyWhileSteering) {
  engine.input().setAxis("Horizontal", 1);
  frames(20);
  const eng::Quat turned = rig.model->rotation();
  EXPECT_GT(eng::angleBetween(turned, eng::kIdentity), 10.0f);
  engine.input().setAxis("Horizontal", 0);
  frames(20);
  EXPECT_LT(eng::angleBetween(rig.model->rotation(), turned), 0.01f);
}

TEST_F(ControllerTest, Fire1SwitchesTheFlashlightWithoutGuard) {
  auto& light = engine.createObject("Torch");
  rig.pc->flashlight = &light;
  // Set explicitly so that the single press has to turn the light on; the flag and the object's
  // active state are both checked, as they must agree.
  rig.pc->lightOn = false;
  engine.input().press("Fire1");
  frames(1);
  EXPECT_TRUE(rig.pc->lightOn);
  EXPECT_TRUE(light.activeSelf());
}

// One row of the footstep table: the clips handed to the component and the number of plays
// expected after the 40 rounds in the test body.
struct StepCase {
  std::vector<eng::ClipRef> clips;
  int expectedPlays;
};
class FootStepTest : public AmbientTest, public ::testing::WithParamInterface<StepCase> {};
// Walking and sprinting steps each keep their own latch, set by the foot-down call and cleared by
// the matching lift. A round therefore plays two sounds, one for StepFoot and one for
// StepFootSprint, and 40 rounds give 80. An empty clip list gives 0.
TEST_P(FootStepTest, EachFootPlaysOncePerStep) {
  auto& o = engine.createObject("Feet");
  auto& src = o.addComponent<eng::AudioSource>();
  auto& f = o.addComponent<FootSteps>();
  f.stepAudioClips = GetParam().clips;
  frames(1);
  for (int i = 0; i < 40; ++i) {
    f.StepFoot();
    f.StepFoot();  // a second foot-down before the lift plays nothing
    f.StepFootSprint();
    f.LiftFoot();
    f.LiftFootSprint();
  }
  EXPECT_EQ(static_cast<int>(src.playCount()), GetParam().expectedPlays);
  for (const auto& r : src.history()) EXPECT_TRUE(r.oneShot);
  // The pitch is checked only when something has played; the case without clips has no play to set
  // it.
  if (!src.history().empty()) {
    EXPECT_GE(src.pitch, 1.0f);
    EXPECT_LE(src.pitch, 1.2f);
  }
}
INSTANTIATE_TEST_SUITE_P(Table, FootStepTest,
                         ::testing::Values(StepCase{{}, 0}, StepCase{{{"footstep"}}, 80}));

// One of the two entries has no clip, so about 100 of 200 steps should sound. The standard
// deviation is about 7, which puts the limits 60 and 140 more than five deviations away and keeps
// a random failure very unlikely.
TEST_F(AmbientTest, PartlyEmptyClipListsPlayOnlyTheFilledEntries) {
  auto& o = engine.createObject("Feet");
  auto& src = o.addComponent<eng::AudioSource>();
  auto& f = o.addComponent<FootSteps>();
  f.stepAudioClips = {{"footstep"}, {}};
  frames(1);
  for (int i = 0; i < 200; ++i) {
    f.StepFoot();
    f.LiftFoot();
  }
  const auto n = static_cast<int>(src.playCount());
  EXPECT_GT(n, 60);
  EXPECT_LT(n, 140) << "about half of the draws hit the empty entry";
  // A draw of the empty entry must not leave the foot latched, or later steps would be silent.
  EXPECT_FALSE(f.stepped);
}

// The pusher has no controller script, so the test calls move() itself. Ten moves of 0.2 cover up
// to 2 units along +Z, the distance to the crate's centre, so it touches the crate on the way; the
// small downward part keeps it on the floor.
TEST_F(AmbientTest, PushingGivesAHorizontalImpulseAtThePushersPosition) {
  floor();
  auto& crate = engine.createObject("Crate");
  crate.setPosition({0, 0.5f, 2});
  crate.addComponent<eng::BoxCollider>();
  auto& body = crate.addComponent<eng::Rigidbody>();
  auto& player = engine.createObject("Pusher");
  player.setPosition({0, 0, 0});
  player.addComponent<eng::CharacterController>().center = {0, 1, 0};
  player.getComponent<eng::CharacterController>()->setEnabled(false);
  player.getComponent<eng::CharacterController>()->setEnabled(true);
  player.addComponent<ObstaclePush>().forceMagnitude = 5;
  // Lets the crate settle first, so that the velocity measured later comes from the push.
  frames(20);
  for (int i = 0; i < 10; ++i) player.getComponent<eng::CharacterController>()->move({0, -0.1f, 0.2f});
  frames(1);
  const Vec3 v = body.velocity();
  EXPECT_GT(v.z, 1.0f) << "pushed away from the pusher";
  EXPECT_NEAR(v.x, 0, 0.2f);
}

// A second generator with the same seed predicts the intensities. This holds only if the effect
// takes exactly one range draw per frame with the same limits and nothing else draws from the
// engine's generator. While fewer than five samples exist, the mean is over those held: frame 2
// averages 3 samples, not 5.
TEST_F(AmbientTest, FlickerAveragesTheLastSmoothingSamples) {
  auto& lamp = engine.createObject("Lamp");
  auto& light = lamp.addComponent<eng::Light>();
  auto& f = lamp.addComponent<LightFlickerEffect>();
  f.minIntensity = 0.2f;
  f.maxIntensity = 1.8f;
  f.smoothing = 5;
  engine.random().seed(9);
  eng::Random mirror(9);
  std::deque<float> window;
  for (int i = 0; i < 12; ++i) {
    frames(1);
    window.push_back(mirror.range(0.2f, 1.8f));
    if (window.size() > 5) window.pop_front();
    float mean = 0;
    for (float x : window) mean += x;
    mean /= static_cast<float>(window.size());
    EXPECT_NEAR(light.intensity, mean, 1e-4f) << "frame " << i;
  }
  // Reset empties the queue, so with a window of 1 the next frame holds a single new sample and
  // the light shows that sample unaveraged.
  f.smoothing = 1;
  f.Reset();
  frames(1);
  EXPECT_EQ(f.smoothQueue.size(), 1u);
  EXPECT_FLOAT_EQ(light.intensity, f.smoothQueue.front());
}

// The flicker's sample ring against a deque: windows that wrap the ring, then grow it while
// its oldest sample sits mid-buffer, then shrink again, must keep the same samples in order.
TEST(SampleRingTest, KeepsTheSamplesOfADequeThroughWrapsAndGrowth) {
  SampleRing ring;
  std::deque<float> want;
  float next = 0;
  // Popping while the size is at least the window makes room before the push, so the size never
  // exceeds the window afterwards. The step from 7 to 20 grows the ring while it is in use, 20 to
  // 2 drains it to one sample before pushing, and 33 is not filled: it starts with 2 and ends with
  // 27.
  for (size_t window : {3u, 3u, 7u, 20u, 2u, 33u, 1u}) {
    for (int i = 0; i < 25; ++i) {
      while (want.size() >= window) {
        // The fronts are compared before both are popped, so the order in which samples leave is
        // checked as well as those that stay. The values count up from 0, so a misplaced sample
        // cannot match by chance.
        ASSERT_EQ(ring.front(), want.front());
        want.pop_front();
        ring.pop_front();
      }
      want.push_back(next);
      ring.push_back(next);
      next += 1;
      ASSERT_EQ(ring.size(), want.size()) << "window " << window;
      for (size_t k = 0; k < want.size(); ++k) ASSERT_EQ(ring[k], want[k]) << "window " << window << ", sample " << k;
    }
  }
  // The ring must be usable again after clear(), with the next push as its front.
  ring.clear();
  EXPECT_TRUE(ring.empty());
  ring.push_back(5);
  EXPECT_EQ(ring.front(), 5);
}

// Room made while the ring has wrapped keeps its samples in order, and a window up to that
// room never grows it again (pushes then land in the same buffer).
TEST(SampleRingTest, RoomMadeMidWrapKeepsTheSamples) {
  SampleRing ring;
  for (float v = 0; v < 8; ++v) ring.push_back(v);
  for (int i = 0; i < 5; ++i) ring.pop_front();
  for (float v = 8; v < 12; ++v) ring.push_back(v);  // wraps: 5 to 11, oldest mid-buffer
  ring.reserve(12);
  // Seven samples are held, 5 to 11, so a request for 4 must neither drop any nor reorder them.
  ring.reserve(4);  // less than held: nothing changes
  ASSERT_EQ(ring.size(), 7u);
  for (size_t k = 0; k < ring.size(); ++k) EXPECT_EQ(ring[k], 5.0f + static_cast<float>(k)) << k;
  // Five more samples bring the seven up to twelve, exactly the room reserved; the last, at index
  // 11, is 5 + 11 = 16.
  for (float v = 12; v < 17; ++v) ring.push_back(v);
  ASSERT_EQ(ring.size(), 12u);
  EXPECT_EQ(ring.front(), 5.0f);
  EXPECT_EQ(ring[11], 16.0f);
}

// Equal minimum and maximum times turn the random interval into a fixed 0.2 s, or ten frames, so
// the switches can be counted. In each frame the material and the buzz must match the light's
// state.
TEST_F(AmbientTest, TimedLampSwitchesEveryFifthOfASecondWithMaterialAndBuzz) {
  auto& lamp = engine.createObject("Lamp");
  auto& light = lamp.addComponent<eng::Light>();
  auto& buzz = lamp.addComponent<eng::AudioSource>();
  auto& mesh = lamp.addComponent<eng::MeshRenderer>();
  auto& f = lamp.addComponent<LightFlickerEffectNew>();
  f.lightSource = &light;
  f.lightSFX = &buzz;
  f.lightMesh = &mesh;
  f.minTime = f.maxTime = 0.2f;
  f.lightOnMat = {"LampOn"};
  f.lightOffMat = {"LampOff"};
  std::vector<bool> states;
  for (int i = 0; i < 40; ++i) {
    frames(1);
    states.push_back(light.enabled());
    EXPECT_EQ(mesh.material().name, light.enabled() ? "LampOn" : "LampOff");
    EXPECT_EQ(buzz.enabled(), light.enabled());
  }
  int switches = 0;
  // Counts changes between neighbouring frames, so a change made in the first frame is not
  // counted.
  for (size_t i = 1; i < states.size(); ++i) switches += states[i] != states[i - 1];
  EXPECT_EQ(switches, 3) << "0.8 s: switches at 0.2, 0.4, 0.6 (and the fourth at 0.8 is the last frame)";
  // Fifty frames are five intervals of real time, yet the light must hold its state: its timer
  // runs on game time.
  engine.setTimeScale(0);
  const bool now = light.enabled();
  frames(50);
  EXPECT_EQ(light.enabled(), now);
}

// With the default fields a slope of 1 gives a velocity of -3, so the ride runs against the
// curve's sign. Sampling happens every 37 frames, 0.74 s, which does not divide the four-second
// loop, so the eleven samples fall at different points over two loops. Gravity is off so that it
// adds nothing to the velocity.
TEST_F(AmbientTest, TheElevatorsVelocityFollowsTheCurvesSlopeInAFourSecondLoop) {
  auto& lift = engine.createObject("Lift");
  lift.addComponent<eng::BoxCollider>();
  auto& body = lift.addComponent<eng::Rigidbody>();
  body.useGravity = false;
  auto& el = lift.addComponent<Elevator>();
  el.curve = eng::AnimationCurve::linear(0, 0, 1, 1);
  for (int i = 0; i < 400; i += 37) {
    frames(37);
    EXPECT_NEAR(body.velocity().y, -3.0f, 1e-3f) << "at " << engine.time().time;
    EXPECT_NEAR(body.velocity().x, 0.0f, 1e-4f);
  }
  eng::AnimationCurve hump;
  hump.keys = {{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0, 0, 0}};
  // The middle key is the top of the hump with flat tangents, so the slope there is 0; the
  // straight line from 0 to 4 over 2 has slope 2 wherever it is taken.
  EXPECT_NEAR(AnimationCurveExtensions::Differentiate(hump, 0.5f), 0, 1e-2f);
  EXPECT_NEAR(AnimationCurveExtensions::Differentiate(eng::AnimationCurve::linear(0, 0, 2, 4), 1.0f), 2, 1e-2f);
  EXPECT_NEAR(AnimationCurveExtensions::Differentiate(eng::AnimationCurve::linear(0, 0, 2, 4), 0.0f), 2, 1e-2f)
      << "estimated within the key range at its edge";
}

// A platform whose level is loaded while the game has been running for a while (not at a whole
// loop) still rides from where it was placed: up and back to its start in each loop. The loop
// lasts `period` game seconds and rides multiplier × period × the curve's change.
TEST_F(AmbientTest, APlatformStartedMidLoopRidesFromWhereItWasPlacedOverItsPeriod) {
  struct Case {
    float period;
    float multiplier;
    float highest;
  };
  // The rise is multiplier × period × 0.75, the depth of the curve set below: 1 × 4 × 0.75 = 3,
  // 0.4 × 10 × 0.75 = 3, 1 × 10 × 0.75 = 7.5 and 2 × 1 × 0.75 = 1.5. Multiplier and period vary
  // separately so that leaving either out of the sum would show.
  for (const Case c : {Case{4, 1, 3}, Case{10, 0.4f, 3}, Case{10, 1, 7.5f}, Case{1, 2, 1.5f}}) {
    frames(50);  // a second of game time before the platform exists
    auto& lift = engine.createObject("Lift");
    lift.addComponent<eng::BoxCollider>();
    auto& body = lift.addComponent<eng::Rigidbody>();
    body.isKinematic = true;
    body.useGravity = false;
    lift.getComponent<eng::BoxCollider>()->setEnabled(false);  // re-added as the body's shape
    lift.getComponent<eng::BoxCollider>()->setEnabled(true);
    auto& el = lift.addComponent<Elevator>();
    el.multiplier = c.multiplier;
    el.period = c.period;
    // The curve dips to -0.75 half-way because the platform moves against the curve's sign: a
    // falling curve lifts it, and the rising second half brings it down again.
    el.curve.keys = {{0, 0, 0, 0}, {0.5f, -0.75f, 0, 0}, {1, 0, 0, 0}};
    float lowest = 0, highest = 0, highestAt = 0;
    // Frames per loop, 4 / 0.02 = 200 for the first case. Rounding guards against a quotient just
    // under a whole number, which truncation would turn into one frame too few.
    const int loop = static_cast<int>(std::lround(c.period / 0.02f));
    for (int i = 0; i < 2 * loop; ++i) {  // two loops
      frames(1);
      lowest = std::min(lowest, lift.position().y);
      // The time of the peak is kept in loops: frame 100 of 200 is 0.5 and the same point in the
      // second loop is 1.5, which the fmod below brings back to 0.5.
      if (lift.position().y > highest) highest = lift.position().y, highestAt = static_cast<float>(i + 1) / loop;
    }
    // A ride that took its phase from the engine's clock would begin part-way through the curve
    // and could sink below its placement; the small allowance is for stepping error.
    EXPECT_GT(lowest, -0.1f * c.multiplier) << c.period << ": never below where it was placed";
    EXPECT_NEAR(highest, c.highest, 0.05f * c.highest) << c.period;
    EXPECT_NEAR(std::fmod(highestAt, 1.0f), 0.5f, 0.05f) << c.period << ": at the top half-way through the loop";
    EXPECT_NEAR(lift.position().y, 0.0f, 0.03f * c.highest) << c.period << ": back at its start after whole loops";
    // Each case builds its own platform, so this one is removed, with a frame run after it, before
    // the next is made.
    engine.destroy(lift);
    frames(1);
  }
}

// One row of the timer table: the delay in real seconds, whether to fire at the start, and the
// total number of fires after the first frame and after 12 more seconds.
struct TimerCase {
  float timer;
  bool onStart;
  int firesAtStart;
  int firesAfter12s;
};
class TimerTest : public AmbientTest, public ::testing::WithParamInterface<TimerCase> {};
// The second count is a total, so {10, true, 1, 1} says that firing at the start uses up the event
// and the 10 s mark adds nothing. A delay of 0 or below does not fire at all.
TEST_P(TimerTest, FiresOnceInRealTimeAtStartOrNever) {
  auto& target = engine.createObject("Target");
  target.addComponent<eng::ParticleSystem>();
  auto& t = engine.createObject("Timer").addComponent<Timer_Event>();
  t.timer = GetParam().timer;
  t.onStart = GetParam().onStart;
  t.eventToTrigger.calls.push_back({&target, "ParticleSystem", "Play", {}});
  engine.setTimeScale(0);  // paused all along: real time counts
  frames(1);
  auto* ps = target.getComponent<eng::ParticleSystem>();
  EXPECT_EQ(ps->playCount(), GetParam().firesAtStart);
  engine.run(12 * 50, 0.02);
  EXPECT_EQ(ps->playCount(), GetParam().firesAfter12s);
}
INSTANTIATE_TEST_SUITE_P(Table, TimerTest,
                         ::testing::Values(TimerCase{10, false, 0, 1}, TimerCase{10, true, 1, 1},
                                           TimerCase{0, false, 0, 0}, TimerCase{-1, false, 0, 0}));

// The delay is left at its default of 10. After 499 frames, 9.98 s, nothing has fired; after 502,
// 10.04 s, it has. The few frames between leave room for rounding in the summed time.
TEST_F(AmbientTest, TimerFiresAboutTenRealSecondsAfterStart) {
  auto& target = engine.createObject("Target");
  auto& ps = target.addComponent<eng::ParticleSystem>();
  auto& t = engine.createObject("Timer").addComponent<Timer_Event>();
  t.eventToTrigger.calls.push_back({&target, "", "Play", {}});
  engine.run(499, 0.02);
  EXPECT_EQ(ps.playCount(), 0);
  engine.run(3, 0.02);
  EXPECT_EQ(ps.playCount(), 1);
}

// The volume spans z from 4 to 6, and the player starts at z = -5, so setting its position to z =
// 5 is an entry. The trigger destroyed is the object carrying the component itself, so leaving and
// entering again must not raise the count.
TEST_F(AmbientTest, TriggerAnythingFiresAndDestroysItsTrigger) {
  auto& vol = engine.createObject("Vol");
  vol.setPosition({0, 1, 5});
  auto& b = vol.addComponent<eng::BoxCollider>();
  b.isTrigger = true;
  b.size = {2, 2, 2};
  b.setEnabled(false);
  b.setEnabled(true);
  auto& target = engine.createObject("Target");
  auto& ps = target.addComponent<eng::ParticleSystem>();
  auto& ta = vol.addComponent<TriggerAnything>();
  ta.eventToTrigger.calls.push_back({&target, "", "Play", {}});
  ta.destroyTrigger = &vol;
  auto& p = engine.createObject("Player");
  p.setTag("Player");
  p.setPosition({0, 0, -5});
  p.addComponent<eng::CharacterController>().center = {0, 1, 0};
  frames(2);
  // A Ref turns false once its object is destroyed, which a plain pointer could not show.
  eng::Ref<eng::GameObject> v = &vol;
  p.setPosition({0, 0, 5});
  frames(2);
  EXPECT_EQ(ps.playCount(), 1);
  EXPECT_FALSE(v);
  p.setPosition({0, 0, -5});
  frames(2);
  p.setPosition({0, 0, 5});
  frames(2);
  EXPECT_EQ(ps.playCount(), 1) << "it fired once: its trigger is gone";
}

TEST_F(AmbientTest, SpawnActivatesFiveOfTheInactiveOnesAndNeverTheActiveOnes) {
  std::vector<eng::GameObject*> objs;
  auto& spawner = engine.createObject("Spawner");
  // The spawner stays inactive until its list is complete, because it makes its choice when it
  // starts. An active one could start with an empty or partial list.
  spawner.setActive(false);
  auto& s = spawner.addComponent<SpawnAtRandomLocation>();
  for (int i = 0; i < 9; ++i) {
    auto& o = engine.createObject("S" + std::to_string(i));
    if (i >= 2) o.setActive(false);  // seven inactive, two active
    objs.push_back(&o);
    s.objects.emplace_back(&o);
  }
  spawner.setActive(true);
  frames(1);
  int active = 0;
  for (auto* o : objs) active += o->activeSelf();
  // Five of the seven inactive objects are switched on, and 2 + 5 = 7. Had the draw spent a pick
  // on an already active object, the total would be lower.
  EXPECT_EQ(active, 7) << "the two that were active and five more";
}

// With three to choose from, the component switches on all three and reports it, and start-up
// still completes. This covers a list built in code; a scene file with the same shortage is
// refused at load, as the limit table below shows.
TEST_F(AmbientTest, SpawnWithTooFewInactiveActivatesThoseThereAreWithOneErrorLine) {
  auto& spawner = engine.createObject("Spawner");
  spawner.setActive(false);
  auto& s = spawner.addComponent<SpawnAtRandomLocation>();
  for (int i = 0; i < 3; ++i) {
    auto& o = engine.createObject("S" + std::to_string(i));
    o.setActive(false);
    s.objects.emplace_back(&o);
  }
  spawner.setActive(true);
  frames(1);
  for (auto& o : s.objects) EXPECT_TRUE(o->activeSelf());
  EXPECT_TRUE(engine.log().contains(
      "SpawnAtRandomLocation: only 3 objects are inactive at start; all of them were activated instead of five"));
}

// Repeats in the array are one object: three inactive objects named six times are three to
// choose from, not six, so the draw cannot wait for ever on a fourth and fifth.
TEST_F(AmbientTest, SpawnCountsRepeatedEntriesOnce) {
  auto& spawner = engine.createObject("Spawner");
  spawner.setActive(false);
  auto& s = spawner.addComponent<SpawnAtRandomLocation>();
  std::vector<eng::GameObject*> objs;
  for (int i = 0; i < 3; ++i) {
    objs.push_back(&engine.createObject("S" + std::to_string(i)));
    objs.back()->setActive(false);
  }
  // Appends the three objects twice, so the list has six entries. The count in the expected
  // message is of distinct objects, hence 3.
  for (int round = 0; round < 2; ++round)
    for (auto* o : objs) s.objects.emplace_back(o);
  spawner.setActive(true);
  frames(1);
  for (auto* o : objs) EXPECT_TRUE(o->activeSelf());
  EXPECT_TRUE(engine.log().contains(
      "SpawnAtRandomLocation: only 3 objects are inactive at start; all of them were activated instead of five"));
}

// All four objects start active, so three must be switched off. Which one remains is random and is
// not checked.
TEST_F(AmbientTest, RandomizeLeavesExactlyOneActive) {
  auto& r = engine.createObject("R");
  r.setActive(false);
  auto& c = r.addComponent<RandomizeFromArray>();
  for (int i = 0; i < 4; ++i) c.objectsToRandomize.emplace_back(&engine.createObject("O" + std::to_string(i)));
  r.setActive(true);
  frames(1);
  int active = 0;
  for (auto& o : c.objectsToRandomize) active += o->activeSelf();
  EXPECT_EQ(active, 1);
}

// One row of the load-error table: the text of a scene's objects array and the complete message
// expected from loading it.
struct LimitCase {
  const char* objects;
  const char* message;
};
class AmbientLimitTest : public AmbientTest, public ::testing::WithParamInterface<LimitCase> {};
// Compares the whole message, so the file, object, field and reason are all fixed; a change of
// wording in the loader has to be repeated in the table.
TEST_P(AmbientLimitTest, IsALoadError) { EXPECT_EQ(loadError(GetParam().objects), GetParam().message); }
// For a list the lower limit applies to its length. The spawn cases count distinct inactive
// objects: A alone gives 1 because B is active, and five entries that repeat A and B give 2. A and
// B stand after S in the array, so names must also resolve to objects defined later.
INSTANTIATE_TEST_SUITE_P(
    Table, AmbientLimitTest,
    ::testing::Values(
        LimitCase{R"([{"name": "R", "components": [{"type": "RandomizeFromArray", "objectsToRandomize": []}]}])",
                  "a.json: R: RandomizeFromArray.objectsToRandomize: below the lower limit 1 (value: [])"},
        LimitCase{R"([{"name": "L", "components": [{"type": "LightFlickerEffect", "smoothing": 0}]}])",
                  "a.json: L: LightFlickerEffect.smoothing: below the lower limit 1 (value: 0)"},
        LimitCase{R"([{"name": "S", "components": [{"type": "SpawnAtRandomLocation", "objects": ["A", "B"]}]},
                      {"name": "A", "active": false}, {"name": "B"}])",
                  "a.json: S: SpawnAtRandomLocation.objects: five of them must be inactive at start, but 1 are"},
        LimitCase{R"([{"name": "S", "components": [{"type": "SpawnAtRandomLocation", "objects": ["A", "B", "A", "B", "A"]}]},
                      {"name": "A", "active": false}, {"name": "B", "active": false}])",
                  "a.json: S: SpawnAtRandomLocation.objects: five of them must be inactive at start, but 2 are"}));

TEST_F(AmbientTest, UIRenderTextureMakesANewTextureOnlyWhenTheSizeChanges) {
  auto& cam = engine.createObject("MapCam").addComponent<eng::Camera>();
  auto& img = engine.createObject("MapImage").addComponent<eng::RawImage>();
  auto& u = engine.createObject("Binder").addComponent<UIRenderTexture>();
  u.UICamera = &cam;
  u.UIImage = &img;
  frames(1);
  ASSERT_TRUE(u.newTexture);
  // The id is copied because the component replaces its texture later; comparing ids tells a kept
  // texture from a new one of equal size.
  const auto first = u.newTexture->id;
  EXPECT_EQ(u.newTexture->width, 1280);
  EXPECT_EQ(u.newTexture->depthBits, 24);
  EXPECT_EQ(cam.targetTexture, u.newTexture);
  EXPECT_EQ(img.texture, u.newTexture);
  frames(5);
  EXPECT_EQ(u.newTexture->id, first) << "same size: kept";
  eng::mediaOf(engine).screenWidth = 720;  // the device turned
  eng::mediaOf(engine).screenHeight = 1280;
  frames(1);
  EXPECT_NE(u.newTexture->id, first);
  EXPECT_EQ(u.newTexture->height, 1280);
  u.useScreenSize = false;
  // Fractions are cut off, not rounded: 512.9 becomes 512. The screen size no longer counts once
  // useScreenSize is false.
  u.size = {512.9f, 256.2f};
  frames(1);
  EXPECT_EQ(u.newTexture->width, 512);
  EXPECT_EQ(u.newTexture->height, 256);
}

// The camera is on the +Z side of objects at the origin, so both facers look along +Z; they differ
// in that the billboard's up points to -Y. The spinner turns 10 degrees in each of 3 frames,
// giving 30, where a rate per second would give 0.6.
TEST_F(AmbientTest, CameraFacersAndTheSpinner) {
  auto& cam = engine.createObject("Main Camera");
  cam.setTag("MainCamera");
  cam.addComponent<eng::Camera>();
  cam.setPosition({0, 0, 10});
  auto& face = engine.createObject("Face");
  face.addComponent<FaceCamera>();
  auto& bill = engine.createObject("Bill");
  bill.addComponent<Billboard>();
  auto& spin = engine.createObject("Spin");
  spin.addComponent<rotateCube>().speed = {0, 10, 0};
  frames(3);
  EXPECT_NEAR(glm::distance(face.forward(), Vec3(0, 0, 1)), 0, 1e-4f);
  EXPECT_NEAR(glm::distance(bill.forward(), Vec3(0, 0, 1)), 0, 1e-4f);
  EXPECT_NEAR(glm::distance(bill.up(), Vec3(0, -1, 0)), 0, 1e-4f) << "rolled half a turn";
  EXPECT_NEAR(eng::toEulerDegrees(spin.rotation()).y, 30, 1e-3f) << "per frame, not per second";
  // With the camera at the object's own position there is no direction to look in, so the previous
  // rotation has to be kept.
  cam.setPosition(face.position());
  frames(1);
  EXPECT_NEAR(glm::distance(face.forward(), Vec3(0, 0, 1)), 0, 1e-4f) << "camera on the object: facing kept";
}

// Without an opener an accepted link is only logged; with one it goes to the callback. The refused
// texts cover other schemes, a space, a missing host, a line break, a leading dash and no text at
// all. The final check on opened also shows that none of them reached the callback, while a port,
// query and fragment pass through unchanged.
TEST_F(AmbientTest, TheLinkOpenerOpensOnlyHttpAndHttps) {
  std::vector<std::string> opened;
  auto& link = engine.createObject("Link").addComponent<OpenLink>();
  link.OpenBlankLink("https://example.org/privacy");
  EXPECT_TRUE(engine.log().contains("open link (headless, not opened): https://example.org/privacy"));
  engine.setUrlOpener([&](const std::string& u) { opened.push_back(u); });
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "https://a.b/x y", "http://", "ftp://x.org",
                          "https://x.org/\n--flag", "-https://x.org", ""}) {
    link.OpenBlankLink(bad);
    EXPECT_TRUE(engine.log().lines().back().level == eng::LogLevel::Error) << bad;
  }
  link.OpenBlankLink("http://example.org:8080/a?b=c#d");
  EXPECT_THAT(opened, ::testing::ElementsAre("http://example.org:8080/a?b=c#d"));
  EXPECT_TRUE(engine.log().contains(
      "OpenLink: refused \"file:///etc/passwd\": only http and https addresses are opened"));
}

}  // namespace
