// Media, UI and camera models: curves, animator triggers, the camera brain, sliders, audio
// voices and the mixer, rotation conventions and noise.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/media/media.h"
#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"
#include "engine/scene/scene_file.h"

namespace {

using eng::Vec3;

struct CurveCase {
  const char* what;
  eng::WrapMode pre, post;
  float t;
  float expected;
};

class CurveTest : public ::testing::TestWithParam<CurveCase> {};

// Keys (0, 0, out 2), (1, 1, flat), (3, 0, in -1): values worked out by hand from
// h00 = 2s³ - 3s² + 1, h10 = s³ - 2s² + s, h01 = -2s³ + 3s², h11 = s³ - s².
TEST_P(CurveTest, HermiteValuesAndWrapping) {
  eng::AnimationCurve c;
  c.keys = {{0, 0, 0, 2}, {1, 1, 0, 0}, {3, 0, -1, 0}};
  c.preWrap = GetParam().pre;
  c.postWrap = GetParam().post;
  EXPECT_NEAR(c.evaluate(GetParam().t), GetParam().expected, 1e-5f) << GetParam().what;
}

constexpr auto C = eng::WrapMode::Clamp;
constexpr auto L = eng::WrapMode::Loop;
INSTANTIATE_TEST_SUITE_P(Table, CurveTest,
                         ::testing::Values(CurveCase{"at a key", C, C, 1.0f, 1.0f},
                                           CurveCase{"mid first gap", C, C, 0.5f, 0.75f},
                                           CurveCase{"quarter first gap", C, C, 0.25f, 0.4375f},
                                           CurveCase{"mid wide gap, scaled tangent", C, C, 2.0f, 0.75f},
                                           CurveCase{"after the end, clamped", C, C, 5.0f, 0.0f},
                                           CurveCase{"before the start, clamped", C, C, -1.0f, 0.0f},
                                           CurveCase{"after the end, looped", C, L, 3.5f, 0.75f},
                                           CurveCase{"before the start, looped", L, C, -1.0f, 0.75f},
                                           CurveCase{"two loops on", C, L, 6.25f, 0.4375f}));

TEST(Curve, LinearHelperIsAStraightLine) {
  const auto c = eng::AnimationCurve::linear(0, 0, 1, 1);
  for (float t : {0.1f, 0.33f, 0.8f}) EXPECT_NEAR(c.evaluate(t), t, 1e-5f);
}

class MediaTest : public ::testing::Test {
 protected:
  eng::Engine engine;
};

TEST_F(MediaTest, TriggerIsSeenForTheRestOfTheFrameAndConsumedAtTheLateStep) {
  auto& anim = engine.createObject("Model").addComponent<eng::Animator>();
  engine.frame(0.02);
  anim.SetTrigger("death");
  EXPECT_TRUE(anim.getTrigger("death"));
  engine.frame(0.02);  // consumed by the late step of the frame after it was set between frames
  EXPECT_FALSE(anim.getTrigger("death"));
  EXPECT_EQ(anim.triggerCount("death"), 1);
  anim.SetTrigger("flashlight");
  anim.ResetTrigger("flashlight");
  EXPECT_FALSE(anim.getTrigger("flashlight"));
  anim.SetFloat("Speed", 1.5f);
  anim.SetBool("isSprinting", true);
  anim.SetLayerWeight(1, 0.5f);
  EXPECT_FLOAT_EQ(anim.getFloat("Speed"), 1.5f);
  EXPECT_TRUE(anim.getBool("isSprinting"));
  EXPECT_FALSE(anim.getBool("Speed")) << "a float is not a bool";
  EXPECT_FLOAT_EQ(anim.layerWeight(1), 0.5f);
  std::vector<std::string> log;
  for (const auto& c : anim.changes()) log.push_back(c.what);
  EXPECT_THAT(log, ::testing::ElementsAre("trigger death", "trigger flashlight", "reset flashlight",
                                          "float Speed 1.5", "bool isSprinting true", "layer 1 0.5"));
  // Set every frame for as long as the game runs, the record keeps only the latest changes.
  for (int i = 0; i < 10000; ++i) anim.SetFloat("Speed", static_cast<float>(i));
  EXPECT_EQ(anim.changes().size(), eng::Animator::kChangesKept);
  EXPECT_EQ(anim.changes().back().what, "float Speed 9999");
}

// Names resolved to ids once behave as the names do; a name resolved or reset without ever
// being set is no parameter (getters and the dumped "parameters" do not show it), and the record
// keeps the values it was given, written out only when read.
TEST_F(MediaTest, ParameterIdsActAsTheirNamesAndOnlySetNamesAreParameters) {
  auto& anim = engine.createObject("Model").addComponent<eng::Animator>();
  eng::AnimatorParameter speed("Speed"), chase("chase");
  const int idle = anim.parameterId("idle");
  EXPECT_EQ(anim.parameterId("idle"), idle) << "stable";
  anim.ResetTrigger(chase.id(anim));  // never set
  anim.SetFloat(speed.id(anim), 0.1f);
  anim.SetFloat("Speed", 1e-7f);
  anim.SetFloat(speed.id(anim), 2.0f / 3.0f);
  anim.SetTrigger(idle);
  anim.SetLayerWeight(1, 1.25f);  // clamped in use, recorded as given
  EXPECT_FLOAT_EQ(anim.getFloat("Speed"), 2.0f / 3.0f);
  EXPECT_TRUE(anim.getTrigger("idle"));
  EXPECT_EQ(anim.state(), "idle");
  EXPECT_FALSE(anim.getTrigger("chase"));
  EXPECT_EQ(anim.triggerCount("chase"), 0);
  EXPECT_FLOAT_EQ(anim.layerWeight(1), 1.0f);
  std::vector<std::string> log;
  for (const auto& c : anim.changes()) log.push_back(c.what);
  EXPECT_THAT(log, ::testing::ElementsAre("reset chase", "float Speed 0.1", "float Speed 1e-07",
                                          "float Speed 0.666667", "trigger idle", "layer 1 1.25"));
  eng::Registry r;
  eng::registerEngineTypes(r);
  const eng::FieldInfo* params = nullptr;
  for (const auto& f : r.find("Animator")->fields)
    if (f.name == "parameters") params = &f;
  ASSERT_NE(params, nullptr);
  const eng::Json dumped = params->get(anim, eng::FieldContext{});
  EXPECT_EQ(dumped, eng::Json::parse(R"({"Speed": 0.6666666865348816, "idle": {"trigger": true, "fired": 1},
                                         "layer 1": 1.0})"));
  // Another animator resolves the same names afresh.
  auto& other = engine.createObject("Other").addComponent<eng::Animator>();
  other.SetTrigger("first");
  other.SetFloat(speed.id(other), 4);
  EXPECT_FLOAT_EQ(other.getFloat("Speed"), 4);
  EXPECT_FALSE(other.getTrigger("Speed"));
  EXPECT_FLOAT_EQ(anim.getFloat("Speed"), 2.0f / 3.0f) << "the first animator is untouched";
}

// The state is the latest trigger asked for, kept after the trigger is consumed; asking for
// the same one again every frame keeps the time it began.
TEST_F(MediaTest, TheLatestTriggerIsTheStateAndKeepsTheTimeItBegan) {
  auto& anim = engine.createObject("Monster").addComponent<eng::Animator>();
  EXPECT_EQ(anim.state(), "");
  engine.frame(0.02);
  anim.SetTrigger("patrol");
  const double began = engine.time().time;
  for (int i = 0; i < 5; ++i) {
    engine.frame(0.02);
    anim.SetTrigger("patrol");
  }
  EXPECT_EQ(anim.state(), "patrol");
  EXPECT_DOUBLE_EQ(anim.stateSince(), began);
  engine.frame(0.02);
  anim.SetTrigger("kill");
  anim.ResetTrigger("patrol");
  const double killed = engine.time().time;
  engine.frame(0.02);
  EXPECT_FALSE(anim.getTrigger("kill")) << "the trigger is consumed";
  EXPECT_EQ(anim.state(), "kill") << "the state is not";
  EXPECT_DOUBLE_EQ(anim.stateSince(), killed);
  EXPECT_GT(killed, began);
}

struct Steps : eng::ComponentOf<Steps> {
  static constexpr const char* kTypeName = "Steps";
  static void describe(eng::TypeBuilder<Steps>& b) {
    b.op("StepFoot", &Steps::StepFoot);
    b.op("LiftFoot", &Steps::LiftFoot);
  }
  std::vector<std::string> calls;
  void StepFoot() { calls.push_back("step@" + std::to_string(engine().time().frameCount)); }
  void LiftFoot() { calls.push_back("lift"); }
};

TEST_F(MediaTest, AnimationEventsCallOperationsAtTheirTimesAndFollowTheSpeedParameter) {
  eng::mediaOf(engine).addAnimationClip({"walk", 1.0f, true, {{0.5f, "LiftFoot", {}}, {0.25f, "StepFoot", {}}}});
  auto& o = engine.createObject("Player");
  auto& steps = o.addComponent<Steps>();
  auto& anim = o.addComponent<eng::Animator>();
  anim.eventClip = "walk";
  anim.eventSpeedParameter = "Speed";
  engine.run(50, 0.02);
  EXPECT_TRUE(steps.calls.empty()) << "standing still: no steps";
  anim.SetFloat("Speed", 1);
  engine.run(50, 0.02);  // one second of walking: one step and one lift
  ASSERT_EQ(steps.calls.size(), 2u);
  EXPECT_EQ(steps.calls[0], "step@63");  // 0.25 s after frame 50
  EXPECT_EQ(steps.calls[1], "lift");
  anim.SetFloat("Speed", 2);
  engine.run(50, 0.02);  // twice as fast: two more of each
  EXPECT_EQ(steps.calls.size(), 6u);
  engine.setTimeScale(0);
  engine.run(50, 0.02);
  EXPECT_EQ(steps.calls.size(), 6u);
}

TEST_F(MediaTest, SimpleAnimationPlaysItsClipAtStartOnce) {
  eng::mediaOf(engine).addAnimationClip({"intro", 0.5f, false, {{0.2f, "StepFoot", {}}}});
  auto& o = engine.createObject("Intro");
  auto& steps = o.addComponent<Steps>();
  auto& a = o.addComponent<eng::Animation>();
  a.clip = "intro";
  engine.run(100, 0.02);
  EXPECT_EQ(steps.calls.size(), 1u);
  EXPECT_FALSE(a.isPlaying());
}

TEST_F(MediaTest, AnimationKeyframesScaleAndLiftFromThePoseAtFirstPlay) {
  eng::AnimationClip clip{"pickup", 1.0f, false, {}};
  clip.scale = {{0, 1}, {1, 0}};
  clip.rise = {{0, 0}, {0.5f, 1}};
  eng::mediaOf(engine).addAnimationClip(clip);
  auto& o = engine.createObject("Relic");
  o.setLocalPosition({2, 1, 0});
  o.setLocalScale({0.4f, 0.4f, 0.4f});
  auto& a = o.addComponent<eng::Animation>();
  a.clip = "pickup";
  a.playAutomatically = false;
  engine.run(10, 0.02);
  EXPECT_FLOAT_EQ(o.localScale().x, 0.4f);  // nothing moves before the clip plays
  a.Play();
  engine.run(25, 0.02);  // half-way
  EXPECT_NEAR(o.localScale().x, 0.2f, 1e-4f);
  EXPECT_NEAR(o.localPosition().y, 2.0f, 1e-4f);  // the lift's last key is held
  EXPECT_FLOAT_EQ(o.localPosition().x, 2.0f);
  engine.run(50, 0.02);  // past the end: the last keys hold
  EXPECT_NEAR(o.localScale().x, 0.0f, 1e-6f);
  EXPECT_FALSE(a.isPlaying());
  EXPECT_FLOAT_EQ(eng::AnimationClip::sample({}, 0.3f, 7.0f), 7.0f);
}

TEST_F(MediaTest, ATriggerPlaysItsClipOnTheNamedChild) {
  eng::AnimationClip slide{"slide", 1.0f, false, {}};
  slide.rise = {{0, 0}, {1, -3}};
  eng::mediaOf(engine).addAnimationClip(slide);
  auto& door = engine.createObject("Door");
  auto& panel = engine.createObject("Panel", &door);
  auto& anim = panel.addComponent<eng::Animation>();
  anim.playAutomatically = false;
  auto& animator = door.addComponent<eng::Animator>();
  animator.triggerClips = {"OpenDoor=slide@Panel"};
  engine.run(5, 0.02);
  animator.SetTrigger("Open");  // another trigger: nothing plays
  EXPECT_FALSE(anim.isPlaying());
  animator.SetTrigger("OpenDoor");
  EXPECT_TRUE(anim.isPlaying());
  engine.run(60, 0.02);
  EXPECT_NEAR(panel.localPosition().y, -3.0f, 1e-4f);
  // Entries that cannot work are load errors.
  for (const char* bad : {"OpenDoor", "=slide", "OpenDoor=", "OpenDoor=slide@Nowhere", "OpenDoor=@Panel"}) {
    animator.triggerClips = {bad};
    eng::Registry r;
    eng::registerEngineTypes(r);
    std::string err;
    for (const auto& check : r.find("Animator")->checks) err += check(animator).message();
    EXPECT_NE(err.find("triggerClips"), std::string::npos) << bad;
  }
}

TEST_F(MediaTest, BrainPicksHighestLivePriorityAndTheNewestOnATie) {
  auto cam = [&](const char* n, int p) -> eng::VirtualCamera& {
    auto& v = engine.createObject(n).addComponent<eng::VirtualCamera>();
    v.setPriority(p);
    return v;
  };
  auto& tps = cam("CM TPS", 1);
  auto& rear = cam("CM Rear", 0);
  auto& kill = cam("CM killcam", 0);
  EXPECT_EQ(eng::CameraBrain::choose(engine), &tps);
  rear.setPriority(1);  // raised to a tie: the newest wins
  EXPECT_EQ(eng::CameraBrain::choose(engine), &rear);
  tps.setPriority(1);  // same value again: not raised
  EXPECT_EQ(eng::CameraBrain::choose(engine), &rear);
  kill.setPriority(20);
  EXPECT_EQ(eng::CameraBrain::choose(engine), &kill);
  kill.object().setActive(false);
  EXPECT_EQ(eng::CameraBrain::choose(engine), &rear);
  rear.setEnabled(false);
  EXPECT_EQ(eng::CameraBrain::choose(engine), &tps);
  rear.setEnabled(true);  // live again counts as raised
  EXPECT_EQ(eng::CameraBrain::choose(engine), &rear);
}

TEST_F(MediaTest, BrainTakesTheLiveCameraPoseWithFollowAndLookAt) {
  auto& target = engine.createObject("Player");
  target.setPosition({10, 0, 0});
  auto& v = engine.createObject("CM TPS").addComponent<eng::VirtualCamera>();
  v.follow = &target;
  v.lookAt = &target;
  v.followOffset = {0, 2, -4};
  auto& brain = engine.createObject("Main Camera").addComponent<eng::CameraBrain>();
  engine.frame(0.02);
  EXPECT_NEAR(glm::distance(brain.object().position(), Vec3(10, 2, -4)), 0, 1e-4f);
  const Vec3 f = brain.object().forward();
  EXPECT_NEAR(glm::dot(f, glm::normalize(Vec3(0, -2, 4))), 1, 1e-4f);
}

// A player at the origin facing +z, its head at 1.5; the camera wants to be 4 units straight
// behind the head, and a wall can stand between them with its near face at z = -face.
class CameraPullInTest : public MediaTest {
 protected:
  eng::GameObject& player = engine.createObject("Player");
  eng::GameObject& head = engine.createObject("Head", &player);
  eng::GameObject& model = engine.createObject("Model", &player);
  eng::GameObject& wall = engine.createObject("Wall");
  eng::VirtualCamera& cam = engine.createObject("CM TPS").addComponent<eng::VirtualCamera>();
  eng::CameraBrain& brain = engine.createObject("Main Camera").addComponent<eng::CameraBrain>();
  eng::BoxCollider* wallBox = nullptr;

  void SetUp() override {
    head.setLocalPosition({0, 1.5f, 0});
    // The player's own capsule, which the camera's pivot sits inside.
    auto& cc = player.addComponent<eng::CharacterController>();
    cc.center = {0, 1, 0};
    cc.radius = 0.4f;
    cc.height = 1.8f;
    model.addComponent<eng::SkinnedMeshRenderer>();
    engine.createObject("Head", &model).addComponent<eng::SkinnedMeshRenderer>();
    cam.follow = &player;
    cam.lookAt = &head;
    cam.followOffset = {0, 1.5f, -4};
    cam.fadeModel = &model;
    cam.fadeNear = 0.5f;
    cam.fadeFar = 1.5f;
    cam.recoverTime = 0.4f;
    wallBox = &wall.addComponent<eng::BoxCollider>();
    wallAt(2);
  }
  void wallAt(float face) {
    wall.setPosition({0, 1.5f, -face - 0.2f});
    wallBox->size = {8, 3, 0.4f};
    wallBox->setEnabled(false);
    wallBox->setEnabled(true);
  }
  float distance() const { return glm::distance(brain.object().position(), head.position()); }
  bool clearOfEverything(float radius) {
    std::vector<eng::Collider*> found;
    eng::physicsOf(engine).overlapSphere(brain.object().position(), radius, eng::kAllLayers, found);
    return found.empty();
  }
};

TEST_F(CameraPullInTest, PulledInToTheWallAtOnceAndNeverInsideIt) {
  engine.frame(0.02);
  // The sphere of 0.2 stops at the face, with a small gap kept.
  EXPECT_NEAR(distance(), 2 - 0.2f - 0.02f, 0.01f);
  EXPECT_NEAR(brain.object().position().z, -1.78f, 0.01f);
  EXPECT_TRUE(clearOfEverything(0.19f)) << "inside the wall or the player";
  EXPECT_EQ(cam.object().position(), brain.object().position()) << "a follow camera's object is where it renders";
  EXPECT_NEAR(glm::dot(brain.object().forward(), Vec3(0, 0, 1)), 1, 1e-4f) << "still looking at the head";

  cam.collisionRadius = 0;  // the pull-in switched off: behind the wall again
  engine.frame(0.02);
  EXPECT_NEAR(brain.object().position().z, -4, 1e-4f);
}

TEST_F(CameraPullInTest, EasesBackOutOverRecoverTimeOnceAFrameAndSnapsInAgain) {
  engine.frame(0.05);
  const float in = distance();
  wallBox->setEnabled(false);
  engine.setTimeScale(0);  // the easing runs in real time: a frozen level still recovers
  // Out at 4 units / 0.4 s = 0.5 a frame of 0.05 s, however often the pose is asked for.
  std::vector<float> seen;
  for (int i = 0; i < 6; ++i) {
    engine.frame(0.05);
    eng::Vec3 p;
    eng::Quat q;
    for (int k = 0; k < 3; ++k) cam.pose(p, q);
    EXPECT_NEAR(glm::distance(p, head.position()), distance(), 1e-5f) << "same pose within a frame";
    seen.push_back(distance());
  }
  const std::vector<float> expected{in + 0.5f, in + 1.0f, in + 1.5f, in + 2.0f, 4, 4};
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-3f) << "frame " << i;
  wallAt(1.2f);  // a wall comes between: in at once, not eased
  engine.frame(0.05);
  EXPECT_NEAR(distance(), 1.2f - 0.22f, 0.01f);
}

TEST_F(CameraPullInTest, ATeleportIsACutNotAnEaseOut) {
  engine.frame(0.05);
  ASSERT_LT(distance(), 2);
  player.setPosition({40, 0, 0});  // far from the wall
  engine.frame(0.05);
  EXPECT_NEAR(distance(), 4, 1e-3f);
}

// A camera that is not live stands by: its object stays where it was and, raised, it cuts to
// its clear place. One asked to update while not live follows all along and eases out from
// where the wall had pulled it in.
struct StandbyCase {
  bool updateWhenNotLive;
  bool objectFollows;     // the second camera's object moved while the first was live
  float distanceOnRaise;  // of the second camera from the head in the frame it is raised
};
class CameraStandbyTest : public CameraPullInTest, public ::testing::WithParamInterface<StandbyCase> {};

TEST_P(CameraStandbyTest, ACameraThatIsNotLiveStandsByUnlessAsked) {
  const StandbyCase& c = GetParam();
  auto& second = engine.createObject("CM Second").addComponent<eng::VirtualCamera>();
  second.follow = &player;
  second.lookAt = &head;
  second.followOffset = cam.followOffset;
  second.recoverTime = cam.recoverTime;
  second.updateWhenNotLive = c.updateWhenNotLive;
  second.setPriority(0);
  cam.setPriority(5);
  const Vec3 before = second.object().position();
  for (int i = 0; i < 3; ++i) engine.frame(0.05);
  ASSERT_NEAR(distance(), 2 - 0.22f, 0.01f) << "the live camera is pulled in by the wall";
  EXPECT_EQ(second.object().position() != before, c.objectFollows);
  wallBox->setEnabled(false);
  second.setPriority(10);
  engine.frame(0.05);
  EXPECT_EQ(brain.live(), &second);
  EXPECT_NEAR(distance(), c.distanceOnRaise, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Cameras, CameraStandbyTest,
                         ::testing::Values(StandbyCase{false, false, 4.0f},
                                           StandbyCase{true, true, 2 - 0.22f + 0.5f}));

// A pose asked for again in the same frame, after something the pull-in depends on changed
// since the camera's own late step, must see the change rather than repeat the last answer.
enum class SameFrameChange { None, WallCloser, WallOff, SecondWall, SmallerRadius };
struct SameFrameCase {
  const char* what;
  SameFrameChange change;
  float distance;   // from the head after the change
  float nextFrame;  // from the head a frame later (out again no faster than the easing)
};
class CameraSameFrameTest : public CameraPullInTest, public ::testing::WithParamInterface<SameFrameCase> {
 protected:
  void applyChange() {
    switch (GetParam().change) {
      case SameFrameChange::None: break;
      case SameFrameChange::WallCloser: wall.setPosition({0, 1.5f, -1.4f}); break;
      case SameFrameChange::WallOff: wallBox->setEnabled(false); break;
      case SameFrameChange::SecondWall: {
        auto& w = engine.createObject("Second wall");
        w.setPosition({0, 1.5f, -1.5f});  // a unit box: its near face at z = -1
        w.addComponent<eng::BoxCollider>();
        break;
      }
      case SameFrameChange::SmallerRadius: cam.collisionRadius = 0.1f; break;
    }
  }
};

TEST_P(CameraSameFrameTest, APoseAskedAgainSeesWhatChangedSince) {
  engine.frame(0.05);
  ASSERT_NEAR(distance(), 1.78f, 0.01f);
  eng::Vec3 p;
  eng::Quat q;
  cam.pose(p, q);  // asked once more first, so the change comes after a pose of this frame
  ASSERT_NEAR(glm::distance(p, head.position()), 1.78f, 0.01f);
  applyChange();
  cam.pose(p, q);
  EXPECT_NEAR(glm::distance(p, head.position()), GetParam().distance, 0.01f) << GetParam().what;
}

// The same changes made between frames, with the player and the camera standing still: the
// sweeps kept from the last frame must not answer for the changed world.
TEST_P(CameraSameFrameTest, TheNextFrameSeesItTooWhileNothingElseMoves) {
  engine.frame(0.05);
  engine.frame(0.05);
  ASSERT_NEAR(distance(), 1.78f, 0.01f);
  applyChange();
  engine.frame(0.05);
  EXPECT_NEAR(distance(), GetParam().nextFrame, 0.01f) << GetParam().what;
  engine.frame(0.05);
  EXPECT_NEAR(distance(), std::min(GetParam().nextFrame + 0.5f, GetParam().distance), 0.01f) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CameraSameFrameTest,
    ::testing::Values(SameFrameCase{"nothing changed", SameFrameChange::None, 1.78f, 1.78f},
                      SameFrameCase{"the wall moved closer", SameFrameChange::WallCloser, 0.98f, 0.98f},
                      SameFrameCase{"the wall switched off", SameFrameChange::WallOff, 4.0f, 2.28f},
                      SameFrameCase{"a second wall put closer", SameFrameChange::SecondWall, 0.78f, 0.78f},
                      SameFrameCase{"a smaller sphere", SameFrameChange::SmallerRadius, 1.88f, 1.88f}));

// Over the right shoulder with a wall close at the player's right: with `switchShoulder` the
// camera swings to the left shoulder over `switchTime` (never in one frame once it has a
// place) and aims to the left as well; with the wall gone it swings back. Without it the
// camera stays pressed in behind the head.
TEST_F(CameraPullInTest, InANarrowPlaceTheShoulderSwitchesToTheSideWithRoom) {
  struct Case {
    bool switching;
    float settledX;  // the camera's x once settled beside the wall
  };
  for (const Case c : {Case{false, 0.3f}, Case{true, -1.0f}}) {
    wall.setPosition({0.85f, 1.5f, 0});
    wallBox->size = {0.3f, 3, 8};
    wallBox->setEnabled(false);
    wallBox->setEnabled(true);
    cam.followOffset = {1, 2, -3};
    cam.lookOffset = {0.8f, 0.25f, 3};
    cam.switchShoulder = c.switching;
    cam.switchTime = 0.5f;
    engine.run(60, 0.02);
    const Vec3 eye = brain.object().position();
    EXPECT_NEAR(eye.x, c.settledX, 0.35f) << c.switching;
    EXPECT_TRUE(clearOfEverything(0.19f)) << c.switching;
    if (!c.switching) continue;
    const Vec3 fwd = brain.object().forward();
    const float aimX = eye.x + fwd.x * (3 - eye.z) / fwd.z;  // where the view's middle crosses z = 3
    EXPECT_NEAR(aimX, -0.8f, 0.05f) << "aiming to the left of the player as well";
    // The wall goes: the camera swings back, a frame's share of the way at a time.
    wall.setPosition({30, 1.5f, 0});
    float before = eye.x, widest = 0;
    for (int i = 0; i < 40; ++i) {
      engine.frame(0.02);
      const float x = brain.object().position().x;
      widest = std::max(widest, std::abs(x - before));
      before = x;
    }
    EXPECT_NEAR(before, 1.0f, 0.05f) << "back over the right shoulder";
    EXPECT_LT(widest, 0.2f) << "eased over half a second, not cut";
  }
}

struct FadeCase {
  float face;   // of the wall behind the player
  float alpha;  // of the model's renderers
};
class CameraFadeTest : public CameraPullInTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(CameraFadeTest, TheLiveCameraFadesItsModelByItsDistanceToThePivot) {
  wallAt(GetParam().face);
  engine.frame(0.02);
  std::vector<eng::Renderer*> rs;
  model.getComponentsInChildren(rs, true);
  ASSERT_EQ(rs.size(), 2u);
  for (eng::Renderer* r : rs) EXPECT_NEAR(r->fade, GetParam().alpha, 0.02f) << GetParam().face;
  // Another camera goes live: the model is drawn whole again.
  auto& other = engine.createObject("CM Other").addComponent<eng::VirtualCamera>();
  other.setPriority(50);
  engine.frame(0.02);
  for (eng::Renderer* r : rs) EXPECT_FLOAT_EQ(r->fade, 1) << GetParam().face;
}

// Clear distance = face - 0.22; alpha = (distance - 0.5) / (1.5 - 0.5), within 0 and 1. At a
// face of 0.6 the pulled-in place (0.38 behind the head) is inside the player's capsule, so the
// camera goes up over it to 2.12 and is 0.73 from the head.
INSTANTIATE_TEST_SUITE_P(Table, CameraFadeTest,
                         ::testing::Values(FadeCase{5, 1}, FadeCase{1.72f, 1}, FadeCase{1.22f, 0.5f},
                                           FadeCase{0.6f, 0.23f}));

TEST_F(MediaTest, ARigCameraWithAPivotIsPulledInWithoutMovingItsRig) {
  auto& owner = engine.createObject("Monster");
  auto& body = engine.createObject("Body", &owner);
  body.setLocalPosition({0, 1, 0});
  auto& rig = engine.createObject("monsterCam", &owner);
  rig.setLocalPosition({0, 1, -3});  // rig inside the wall behind the monster
  auto& cam = engine.createObject("CM killcam", &rig).addComponent<eng::VirtualCamera>();
  cam.pivot = &body;
  auto& wall = engine.createObject("Wall");
  wall.setPosition({0, 1, -3});
  auto& box = wall.addComponent<eng::BoxCollider>();
  box.size = {6, 4, 1};
  box.setEnabled(false);
  box.setEnabled(true);
  auto& brain = engine.createObject("Main Camera").addComponent<eng::CameraBrain>();
  engine.frame(0.02);
  EXPECT_NEAR(brain.object().position().z, -2.5f + 0.22f, 0.01f) << "short of the wall's face at -2.5";
  EXPECT_NEAR(brain.object().position().y, 1, 1e-3f);
  EXPECT_EQ(cam.object().position(), Vec3(0, 1, -3)) << "the rig stays where its owner puts it";
  engine.frame(0.02);
  EXPECT_NEAR(brain.object().position().z, -2.28f, 0.01f) << "no drift from frame to frame";
}

// Wherever a camera wants to be, it ends clear of walls by its radius and outside every
// character's body: the player's capsule (radius 0.4, 0.1 to 1.9 high) at the origin facing +z
// and a creature's body (an agent, radius 0.5, 2.2 high) at `creature`, up to the top of its
// figure (2.6 high, above the agent's body). Walls are boxes given by centre and size.
struct Wall {
  Vec3 centre, size;
};
struct PlacementCase {
  const char* what;
  Vec3 followOffset;  // from the player, in its heading frame
  bool fromCreature;  // the kill camera's way: a rig at `rig` looking out from the creature
  Vec3 rig;
  Vec3 creature;
  std::vector<Wall> walls;
  float minFromHead;  // the camera is at least this far from the player's head
};
class CameraPlacementTest : public MediaTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(CameraPlacementTest, EndsClearOfWallsAndOutsideEveryBody) {
  const PlacementCase& c = GetParam();
  auto& player = engine.createObject("Player");
  auto& cc = player.addComponent<eng::CharacterController>();
  cc.center = {0, 1, 0};
  cc.radius = 0.4f;
  cc.height = 1.8f;
  auto& head = engine.createObject("PlayerLookAt", &player);
  head.setLocalPosition({0, 1.5f, 0});
  auto& creature = engine.createObject("Monster");
  creature.setPosition(c.creature);
  auto& agent = creature.addComponent<eng::NavMeshAgent>();
  agent.radius = 0.5f;
  agent.height = 2.2f;
  auto& body = engine.createObject("Body", &creature);
  body.setLocalPosition({0, 1, 0});
  body.setLocalScale({0.9f, 1.1f, 0.9f});
  body.addComponent<eng::SkinnedMeshRenderer>().mesh = "monster";
  const float figureTop = 1 + 1.1f * eng::figureTop("monster");
  ASSERT_NEAR(figureTop, 2.6f, 0.02f);
  for (const Wall& w : c.walls) {
    auto& o = engine.createObject("Wall");
    o.setPosition(w.centre);
    auto& box = o.addComponent<eng::BoxCollider>();
    box.size = w.size;
    box.setEnabled(false);
    box.setEnabled(true);
  }
  eng::VirtualCamera* cam = nullptr;
  if (c.fromCreature) {
    auto& rig = engine.createObject("monsterCam", &creature);
    rig.setPosition(c.rig);
    cam = &engine.createObject("CM killcam", &rig).addComponent<eng::VirtualCamera>();
    cam->pivot = &body;
    cam->collideWith = ~(1u << 8);  // passes through the player's layer, as the level's does
    player.setLayer(8);
  } else {
    cam = &engine.createObject("CM TPS").addComponent<eng::VirtualCamera>();
    cam->follow = &player;
    cam->lookAt = &head;
    cam->followOffset = c.followOffset;
    cam->lookOffset = {c.followOffset.x, 0.25f, 3};
  }
  auto& brain = engine.createObject("Main Camera").addComponent<eng::CameraBrain>();
  engine.frame(0.02);
  const Vec3 eye = brain.object().position();
  const float r = cam->collisionRadius;
  auto axisDistance = [&](Vec3 base, float radius, float height) {
    const Vec3 axis(base.x, std::clamp(eye.y, base.y + radius, base.y + height - radius), base.z);
    return glm::length(eye - axis);
  };
  EXPECT_GE(axisDistance({0, 0.1f, 0}, 0.4f, 1.8f), 0.4f + r - 1e-3f) << c.what << ": inside the player";
  EXPECT_GE(axisDistance(c.creature, 0.5f, figureTop), 0.5f + r - 1e-3f) << c.what << ": inside the creature";
  std::vector<eng::Collider*> touching;
  eng::physicsOf(engine).overlapSphere(eye, r - 1e-3f, eng::kAllLayers, touching, eng::QueryTriggers::Ignore);
  EXPECT_TRUE(touching.empty()) << c.what << ": closer to a wall or capsule than " << r << " at " << eye.x << ", "
                                << eye.y << ", " << eye.z;
  EXPECT_GE(glm::distance(eye, head.position()), c.minFromHead) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CameraPlacementTest,
    ::testing::Values(
        PlacementCase{"over the shoulder in the open", {1, 2, -3}, false, {}, {0, 0, 20}, {}, 3.0f},
        PlacementCase{"over the shoulder, a wall close behind", {1, 2, -3}, false, {}, {0, 0, 20},
                      {{{0, 1.5f, -0.9f}, {8, 3, 0.4f}}}, 0.6f},
        PlacementCase{"over the shoulder, a wall at the right shoulder", {1, 2, -3}, false, {}, {0, 0, 20},
                      {{{0.9f, 1.5f, 0}, {0.4f, 3, 8}}}, 2.5f},
        PlacementCase{"backed into a corner", {1, 2, -3}, false, {}, {0, 0, 20},
                      {{{0, 1.5f, -0.75f}, {8, 3, 0.4f}}, {{0.75f, 1.5f, 0}, {0.4f, 3, 8}}}, 0.3f},
        PlacementCase{"wanted inside the player's head", {0, 1.6f, -0.1f}, false, {}, {0, 0, 20}, {}, 0.3f},
        PlacementCase{"wanted inside the creature behind the player", {0, 1.5f, -1.5f}, false, {}, {0, 0, -1.6f}, {},
                      0.3f},
        PlacementCase{"wanted in the creature's head, above its agent's body", {0, 2.45f, -1.5f}, false, {},
                      {0, 0, -1.5f}, {}, 0.3f},
        PlacementCase{"kill camera past the caught player", {}, true, {0.7f, 1.8f, 3.3f}, {0, 0, 0}, {}, 0.3f},
        PlacementCase{"kill camera with a wall at the creature's face", {}, true, {0.7f, 1.8f, 3.3f}, {0, 0, -2},
                      {{{0, 1.5f, -0.9f}, {8, 3.2f, 0.4f}}}, 0.3f},
        PlacementCase{"kill camera rig inside the creature", {}, true, {0, 1.2f, 0.2f}, {0, 0, 3}, {}, 0.3f}));

TEST_F(MediaTest, SliderKeepsItsValueWithinItsRange) {
  auto& s = engine.createObject("S").addComponent<eng::Slider>();
  s.minValue = 0;
  s.maxValue = 360;
  for (auto [in, out] : {std::pair{-5.0f, 0.0f}, {100.0f, 100.0f}, {720.0f, 360.0f}}) {
    s.setValue(in);
    EXPECT_FLOAT_EQ(s.value(), out) << in;
  }
}

TEST_F(MediaTest, ButtonClickRunsBoundCallsAndAddedActionsOnlyWhenInteractable) {
  auto& target = engine.createObject("Target");
  auto& steps = target.addComponent<Steps>();
  auto& b = engine.createObject("Button").addComponent<eng::Button>();
  b.onClick.calls.push_back({&target, "", "StepFoot", {}});
  int added = 0;
  b.onClick.addListener([&] { ++added; });
  b.Click();
  EXPECT_EQ(steps.calls.size(), 1u);
  EXPECT_EQ(added, 1);
  b.interactable = false;
  b.Click();
  b.interactable = true;
  b.object().setActive(false);
  b.Click();
  EXPECT_EQ(added, 1);
}

// Replaces an event's calls from inside one of them, with enough calls to move the list.
struct Rewire : eng::ComponentOf<Rewire> {
  static constexpr const char* kTypeName = "Rewire";
  static void describe(eng::TypeBuilder<Rewire>& b) { b.op("Rewire", &Rewire::Do); }
  eng::Event* event = nullptr;
  eng::GameObject* target = nullptr;
  void Do() { event->calls.assign(20, eng::EventCall{target, "", "LiftFoot", {}}); }
};

// A call or a listener that changes the event while it runs: that run goes on as it began,
// the next one runs the changed event.
TEST_F(MediaTest, AnEventChangedWhileItRunsFinishesAsItBeganAndRunsTheChangeNextTime) {
  auto& target = engine.createObject("Target");
  auto& steps = target.addComponent<Steps>();
  auto& rewire = engine.createObject("Rewire").addComponent<Rewire>();
  eng::Event e;
  rewire.event = &e;
  rewire.target = &target;
  e.calls = {{&target, "", "StepFoot", {}}, {&rewire.object(), "", "Rewire", {}}, {&target, "", "StepFoot", {}}};
  std::vector<std::string> ran;
  e.addListener([&] {
    ran.push_back("first");
    e.removeAllListeners();
    e.addListener([&] { ran.push_back("added"); });
  });
  e.addListener([&] { ran.push_back("second"); });
  e.invoke();
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"step@0", "step@0"}));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(e.listenerCount(), 1u);
  steps.calls.clear();
  ran.clear();
  e.invoke();
  EXPECT_EQ(steps.calls, std::vector<std::string>(20, "lift"));
  EXPECT_EQ(ran, (std::vector<std::string>{"added"}));
}

// An event set as a whole from its own listener (as loading the field does): the running
// invoke finishes with its own listeners, the next runs the new ones.
TEST_F(MediaTest, AnEventReplacedByItsOwnListenerRunsTheNewOneNextTime) {
  eng::Event e, replacement;
  std::vector<std::string> ran;
  replacement.addListener([&] { ran.push_back("new"); });
  e.addListener([&] {
    ran.push_back("old1");
    e = replacement;
  });
  e.addListener([&] { ran.push_back("old2"); });
  e.invoke();
  EXPECT_EQ(e.listenerCount(), 1u);
  e.invoke();
  EXPECT_EQ(ran, (std::vector<std::string>{"old1", "old2", "new"}));
}

// An event invoked again by its own listener: the inner run sees the list as it is, the
// outer one finishes its own.
TEST_F(MediaTest, AnEventInvokedFromItsOwnListenerRunsEachListenerOncePerRun) {
  eng::Event e;
  std::vector<std::string> ran;
  int depth = 0;
  e.addListener([&] {
    ran.push_back("a" + std::to_string(depth));
    if (depth++ == 0) e.invoke();
  });
  e.addListener([&] { ran.push_back("b"); });
  e.invoke();
  EXPECT_EQ(ran, (std::vector<std::string>{"a0", "a1", "b", "b"}));
}

TEST_F(MediaTest, HitTestingScalesTheCanvasToTheWindow) {
  auto& b = engine.createObject("Start").addComponent<eng::Button>();
  b.rect = {540, 500, 200, 60};
  EXPECT_EQ(eng::buttonAt(engine, 640, 530, 1280, 720), &b);
  EXPECT_EQ(eng::buttonAt(engine, 640, 530, 2560, 1440), nullptr);
  EXPECT_EQ(eng::buttonAt(engine, 1280, 1060, 2560, 1440), &b);
  EXPECT_EQ(eng::buttonAt(engine, 1078, 1000, 2560, 1440), nullptr) << "just left of it";
}

// What lies over a button decides whether a click at its centre reaches it. Each row builds
// a small screen: the button "Under" at (100, 100, 200, 60) and what the row adds.
struct CoverCase {
  const char* what;
  std::function<void(eng::Engine&)> before;  // made before "Under" (drawn under it)
  std::function<void(eng::Engine&, eng::GameObject& under)> after;  // made after it (drawn over it)
  const char* handler;  // the button whose handler runs; "" for none
};

eng::Image& image(eng::Engine& e, const char* name, eng::UIRect r, float alpha = 1, eng::GameObject* parent = nullptr) {
  auto& img = e.createObject(name, parent).addComponent<eng::Image>();
  img.rect = r;
  img.color.a = alpha;
  return img;
}
eng::Button& button(eng::Engine& e, const char* name, eng::UIRect r) {
  auto& b = e.createObject(name).addComponent<eng::Button>();
  b.rect = r;
  return b;
}
constexpr eng::UIRect kUnder{100, 100, 200, 60}, kOver{50, 80, 300, 120};
void none(eng::Engine&) {}
void nothingAfter(eng::Engine&, eng::GameObject&) {}

std::ostream& operator<<(std::ostream& o, const CoverCase& c) { return o << c.what; }

class CoverTest : public ::testing::TestWithParam<CoverCase> {};

TEST_P(CoverTest, AClickAtTheCentreRunsTheTopmostButtonOnly) {
  const CoverCase& c = GetParam();
  eng::Engine engine;
  c.before(engine);
  auto& under = button(engine, "Under", kUnder);
  c.after(engine, under.object());
  std::vector<eng::Button*> all;
  engine.findObjectsOfType(all);
  std::vector<std::string> ran;
  for (eng::Button* b : all) b->onClick.addListener([&ran, b] { ran.push_back(b->object().name()); });

  eng::Button* got = eng::clickAt(engine, 200 * 2, 130 * 2, 2560, 1440);  // the centre, in a window twice the canvas
  const std::vector<std::string> want = *c.handler ? std::vector<std::string>{c.handler} : std::vector<std::string>{};
  EXPECT_EQ(ran, want) << c.what;
  EXPECT_EQ(got ? got->object().name() : "", c.handler) << c.what;
  EXPECT_EQ(eng::reachable(engine, under), std::string(c.handler) == "Under") << c.what;

  // The click by the button itself (a scenario's, a bot's) gives the same answer.
  ran.clear();
  eng::UIElement* cover = nullptr;
  EXPECT_EQ(eng::clickButton(engine, under, &cover), std::string(c.handler) == "Under") << c.what;
  if (std::string(c.handler) != "Under") {
    EXPECT_TRUE(ran.empty()) << c.what << ": a covered button gets nothing, and the click is not passed on";
    ASSERT_NE(cover, nullptr) << c.what;
    EXPECT_NE(cover->object().name(), "Under") << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CoverTest,
    ::testing::Values(
        CoverCase{"nothing over it", none, nothingAfter, "Under"},
        CoverCase{"a panel drawn before it", [](eng::Engine& e) { image(e, "Panel", kOver); }, nothingAfter, "Under"},
        CoverCase{"a text label over it",
                  none, [](eng::Engine& e, eng::GameObject&) { e.createObject("Label").addComponent<eng::Text>().rect = kOver; },
                  "Under"},
        CoverCase{"an image over it", none, [](eng::Engine& e, eng::GameObject&) { image(e, "Panel", kOver); }, ""},
        CoverCase{"a fully transparent image over it", none,
                  [](eng::Engine& e, eng::GameObject&) { image(e, "Fade", kOver, 0); }, "Under"},
        CoverCase{"an overlay that lets clicks through", none,
                  [](eng::Engine& e, eng::GameObject&) { image(e, "Tint", kOver, 0.5f).blocksClicks = false; }, "Under"},
        CoverCase{"a hidden panel over it", none,
                  [](eng::Engine& e, eng::GameObject&) { image(e, "Panel", kOver).object().setActive(false); }, "Under"},
        CoverCase{"a disabled image over it", none,
                  [](eng::Engine& e, eng::GameObject&) { image(e, "Panel", kOver).setEnabled(false); }, "Under"},
        CoverCase{"a raw image over it", none,
                  [](eng::Engine& e, eng::GameObject&) { e.createObject("Map").addComponent<eng::RawImage>().rect = kOver; },
                  ""},
        CoverCase{"a slider over it", none,
                  [](eng::Engine& e, eng::GameObject&) { e.createObject("Bar").addComponent<eng::Slider>().rect = kOver; },
                  ""},
        CoverCase{"a later button over it", none, [](eng::Engine& e, eng::GameObject&) { button(e, "Over", kOver); }, "Over"},
        CoverCase{"a later button that is not interactable", none,
                  [](eng::Engine& e, eng::GameObject&) { button(e, "Over", kOver).interactable = false; }, ""},
        CoverCase{"a later button beside it", none,
                  [](eng::Engine& e, eng::GameObject&) { button(e, "Over", {300, 100, 100, 60}); }, "Under"},
        CoverCase{"its own icon, a child image", none,
                  [](eng::Engine& e, eng::GameObject& under) { image(e, "Icon", {180, 110, 40, 40}, 1, &under); }, "Under"},
        CoverCase{"an image of a kept object, drawn after every scene",
                  [](eng::Engine& e) { e.keepAcrossLoads(image(e, "Kept", kOver).object()); }, nothingAfter, ""},
        CoverCase{"a modal panel made before it", [](eng::Engine& e) { image(e, "Dialog", kOver).modal = true; }, nothingAfter, ""},
        CoverCase{"a modal panel elsewhere on the screen", none,
                  [](eng::Engine& e, eng::GameObject&) { image(e, "Dialog", {600, 400, 200, 100}).modal = true; }, ""},
        CoverCase{"a transparent modal panel elsewhere", none,
                  [](eng::Engine& e, eng::GameObject&) { image(e, "Dialog", {600, 400, 200, 100}, 0).modal = true; }, ""},
        CoverCase{"a hidden modal panel", none,
                  [](eng::Engine& e, eng::GameObject&) {
                    eng::Image& d = image(e, "Dialog", {600, 400, 200, 100});
                    d.modal = true;
                    d.object().setActive(false);
                  },
                  "Under"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Two modal panels with a button each at the same spot: the one shown last lies on top,
// whatever the order they were made in, and showing the other again brings it back up.
TEST_F(MediaTest, TheModalPanelShownLastLiesOnTopAndTakesTheClick) {
  auto panel = [&](const char* name) -> eng::GameObject& {
    eng::Image& img = image(engine, name, {400, 200, 480, 320});
    img.modal = true;
    auto& b = engine.createObject("OK", &img.object()).addComponent<eng::Button>();
    b.rect = {540, 400, 200, 60};
    img.object().setActive(false);
    return img.object();
  };
  eng::GameObject& first = panel("First");
  eng::GameObject& second = panel("Second");
  auto clicked = [&] {
    eng::Button* b = eng::buttonAt(engine, 640, 430, 1280, 720);
    return b ? b->object().parent()->name() : std::string();
  };
  auto lastDrawn = [&] {
    std::vector<eng::UIElement*> order;
    eng::elementsInDrawOrder(engine, order);
    return order.empty() ? std::string() : order.back()->object().parent()->name();
  };
  second.setActive(true);
  first.setActive(true);
  EXPECT_EQ(clicked(), "First");
  EXPECT_EQ(lastDrawn(), "First");
  EXPECT_EQ(eng::topModalPanel(engine), first.getComponent<eng::Image>());
  second.setActive(false);
  second.setActive(true);
  EXPECT_EQ(clicked(), "Second");
  EXPECT_EQ(lastDrawn(), "Second");
  second.setActive(false);
  EXPECT_EQ(clicked(), "First");
  first.setActive(false);
  EXPECT_EQ(eng::topModalPanel(engine), nullptr);
  EXPECT_EQ(clicked(), "");
}

// A dialog inside a modal panel lies over it, also when the panel is shown again after the
// dialog was (the dialog left open as the panel was hidden).
TEST_F(MediaTest, AModalDialogInsideAModalPanelLiesOverIt) {
  eng::Image& panel = image(engine, "Panel", {200, 100, 880, 520});
  panel.modal = true;
  auto& close = engine.createObject("Close", &panel.object()).addComponent<eng::Button>();
  close.rect = {1000, 110, 60, 40};  // the panel's corner, outside the dialog
  eng::Image& dialog = image(engine, "Dialog", {400, 300, 480, 240}, 1, &panel.object());
  dialog.modal = true;
  auto& claim = engine.createObject("Claim", &dialog.object()).addComponent<eng::Button>();
  claim.rect = {560, 460, 160, 50};
  EXPECT_EQ(eng::buttonAt(engine, 1030, 130, 1280, 720), nullptr) << "the dialog covers the panel's Close";
  EXPECT_EQ(eng::buttonAt(engine, 640, 480, 1280, 720), &claim);
  panel.object().setActive(false);
  panel.object().setActive(true);
  EXPECT_EQ(eng::buttonAt(engine, 1030, 130, 1280, 720), nullptr) << "still under the dialog";
  EXPECT_EQ(eng::buttonAt(engine, 640, 480, 1280, 720), &claim);
  dialog.object().setActive(false);
  EXPECT_EQ(eng::buttonAt(engine, 1030, 130, 1280, 720), &close);
}

// Which texts lie on a panel (and need no backing) and which over the world: a label over a
// translucent tint, half off its panel, or under a panel drawn after it is over the world.
struct PanelCase {
  const char* what;
  std::function<void(eng::Engine&)> before;  // drawn before the label
  bool onPanel;
};
std::ostream& operator<<(std::ostream& o, const PanelCase& c) { return o << c.what; }
class OnPanelTest : public ::testing::TestWithParam<PanelCase> {};
TEST_P(OnPanelTest, ATextOnAnOpaquePanelDrawnBeforeItIsOnIt) {
  eng::Engine engine;
  GetParam().before(engine);
  auto& label = engine.createObject("Label").addComponent<eng::Text>();
  label.rect = {100, 100, 200, 30};
  image(engine, "Later", {0, 0, 1280, 720});  // drawn over the label: not what it lies on
  std::vector<eng::UIElement*> order;
  eng::elementsInDrawOrder(engine, order);
  const auto at = std::find(order.begin(), order.end(), &label) - order.begin();
  EXPECT_EQ(eng::onOpaquePanel(order, static_cast<size_t>(at)), GetParam().onPanel) << GetParam().what;
}
INSTANTIATE_TEST_SUITE_P(
    Table, OnPanelTest,
    ::testing::Values(PanelCase{"nothing under it", none, false},
                      PanelCase{"an opaque panel round it", [](eng::Engine& e) { image(e, "Panel", {50, 50, 400, 200}); }, true},
                      PanelCase{"a panel 70% opaque", [](eng::Engine& e) { image(e, "Panel", {50, 50, 400, 200}, 0.7f); }, true},
                      PanelCase{"a translucent tint", [](eng::Engine& e) { image(e, "Tint", {0, 0, 1280, 720}, 0.4f); }, false},
                      PanelCase{"a panel it sticks out of", [](eng::Engine& e) { image(e, "Panel", {150, 50, 400, 200}); }, false},
                      PanelCase{"a hidden panel", [](eng::Engine& e) { image(e, "Panel", {50, 50, 400, 200}).object().setActive(false); }, false},
                      PanelCase{"a map round it",
                                [](eng::Engine& e) { e.createObject("Map").addComponent<eng::RawImage>().rect = {0, 0, 800, 600}; },
                                true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(MediaTest, AudioPlayReplacesOneShotsOverlapAndVoicesEnd) {
  auto& src = engine.createObject("P").addComponent<eng::AudioSource>();
  src.clip = {"scream"};
  src.Play();
  src.clip = {"gore"};
  src.Play();
  src.playOneShot({"footstep"});
  ASSERT_EQ(src.voices().size(), 2u);
  EXPECT_EQ(src.voices()[0].clip, "gore");
  EXPECT_EQ(src.voices()[1].clip, "footstep");
  engine.run(10, 0.02);  // 0.2 s: the 0.18 s step is over
  ASSERT_EQ(src.voices().size(), 1u);
  engine.setTimeScale(0);  // sound runs in real time
  engine.run(50, 0.02);
  EXPECT_FALSE(src.isPlaying());
  EXPECT_EQ(src.history().size(), 3u);
  src.setEnabled(false);
  src.Play();
  EXPECT_FALSE(src.isPlaying()) << "a disabled source cannot play";
}

// A voice keeps its clip from the play; a clip added or replaced under the same name after
// the play still decides how long the voice lasts (0.2 s of play below).
TEST_F(MediaTest, AVoiceFollowsItsClipAddedOrReplacedAfterThePlay) {
  struct Case {
    const char* what;
    float lengthBefore;  // < 0: no clip of that name when the play starts
    float lengthAfter;   // < 0: left as it was
    bool playingAfter;
  };
  const Case cases[] = {
      {"unknown name, never added", -1, -1, false},
      {"unknown at the play, added before the first frame", -1, 1.0f, true},
      {"replaced by a shorter clip", 1.0f, 0.1f, false},
      {"replaced by a longer clip", 0.1f, 1.0f, true},
      {"left alone", 1.0f, -1, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "custom" + std::to_string(n++);
    auto& media = eng::mediaOf(engine);
    if (c.lengthBefore >= 0) media.addAudioClip({name, c.lengthBefore, "tone:440"});
    auto& src = engine.createObject("S" + name).addComponent<eng::AudioSource>();
    src.clip = {name};
    src.Play();
    ASSERT_TRUE(src.isPlaying()) << c.what;
    if (c.lengthAfter >= 0) media.addAudioClip({name, c.lengthAfter, "tone:440"});
    engine.run(10, 0.02);
    EXPECT_EQ(src.isPlaying(), c.playingAfter) << c.what;
  }
}

// The record keeps the latest plays, oldest first, with their clip names even after the
// source has moved on to other clips; the count keeps every play.
TEST_F(MediaTest, AudioSourceRecordKeepsTheLatestPlaysAndCountsThemAll) {
  auto& src = engine.createObject("S").addComponent<eng::AudioSource>();
  engine.frame(0.02);
  const char* names[] = {"footstep", "gore", "alert"};
  const size_t plays = eng::AudioSource::kHistoryLimit + 36;
  for (size_t i = 0; i < plays; ++i) {
    if (i % 2) {
      src.clip = {names[i % 3]};
      src.Play();
    } else {
      src.playOneShot({names[i % 3]});
    }
  }
  src.clip = {};
  EXPECT_EQ(src.playCount(), plays);
  ASSERT_EQ(src.history().size(), eng::AudioSource::kHistoryLimit);
  for (size_t k = 0; k < src.history().size(); ++k) {
    const size_t i = plays - eng::AudioSource::kHistoryLimit + k;
    EXPECT_EQ(src.history()[k].clip, names[i % 3]) << "play " << i;
    EXPECT_EQ(src.history()[k].oneShot, i % 2 == 0) << "play " << i;
  }
}

TEST(DistanceGain, InverseDistanceBetweenTheSourcesLimits) {
  eng::AudioSource s;
  s.spatial = true;
  s.minDistance = 2;
  s.maxDistance = 10;
  struct Case {
    float distance, gain;
  };
  for (Case c : {Case{0, 1}, Case{2, 1}, Case{4, 0.5f}, Case{8, 0.25f}, Case{10, 0.2f}, Case{50, 0.2f}})
    EXPECT_FLOAT_EQ(s.distanceGain(c.distance), c.gain) << c.distance;
  s.spatial = false;
  EXPECT_FLOAT_EQ(s.distanceGain(50), 1) << "a centred source does not fade";
}

TEST(DistanceGain, ASceneWithDistancesTheWrongWayRoundIsRefused) {
  eng::Engine engine;
  engine.log().setConsole(false);
  const eng::Json doc = eng::Json::parse(R"({"format": 1, "name": "T", "objects": [{"name": "Lamp",
      "components": [{"type": "AudioSource", "spatial": true, "minDistance": 5, "maxDistance": 2}]}]})");
  engine.setBuildList({{"T", [doc](eng::Engine& e, eng::Scene& s) { return eng::buildScene(e, s, doc, "t.json"); }}});
  const std::string err = engine.loadSceneNow("T").message();
  EXPECT_NE(err.find("Lamp: AudioSource.maxDistance: not below minDistance"), std::string::npos) << err;
  EXPECT_EQ(engine.find("Lamp"), nullptr) << "nothing of the scene is loaded";
}

// A floor, two walls across +Z, a volume and a moving crate to the -Z side, and a closed
// locker's zone: what a listener standing at the origin hears of one source placed around it.
class HeardGainTest : public ::testing::Test {
 protected:
  eng::Engine engine;
  const eng::Vec3 ears{0, 1.6f, 0};

  eng::GameObject& box(const char* name, eng::Vec3 at, eng::Vec3 size, bool trigger = false) {
    eng::GameObject& o = engine.createObject(name);
    o.setPosition(at);
    auto& b = o.addComponent<eng::BoxCollider>();
    b.size = size;
    b.isTrigger = trigger;
    b.setEnabled(false);  // added again with its size
    b.setEnabled(true);
    return o;
  }
  void SetUp() override {
    engine.log().setConsole(false);
    box("Floor", {0, -0.5f, 0}, {60, 1, 60});
    box("Wall1", {0, 2, 5}, {10, 4, 0.3f});
    box("Wall2", {0, 2, 8}, {10, 4, 0.3f});
    box("Volume", {0, 2, -5}, {10, 4, 1}, true);
    eng::GameObject& crate = box("Crate", {-5, 1, 0}, {1, 4, 4});
    crate.addComponent<eng::Rigidbody>().isKinematic = true;
    crate.getComponent<eng::BoxCollider>()->setEnabled(false);  // added again as the body's shape
    crate.getComponent<eng::BoxCollider>()->setEnabled(true);
    eng::GameObject& locker = engine.createObject("Locker");
    locker.setPosition({5, 1.5f, 0});
    auto& z = locker.addComponent<eng::SoundZone>();
    z.size = {1, 3, 1};
    z.walls = 1;
  }
  eng::AudioSource& source(eng::Vec3 at, bool spatial = true) {
    eng::GameObject& o = engine.createObject("Sound");
    o.setPosition(at);
    auto& s = o.addComponent<eng::AudioSource>();
    s.clip = {"monsterBreath"};
    s.loop = true;
    s.volume = 0.8f;
    s.spatial = spatial;
    s.minDistance = 1;
    s.maxDistance = 30;
    s.Play();
    return s;
  }
};

TEST_F(HeardGainTest, VolumeTimesDistanceTimesWhatTheWallsBetweenLetThrough) {
  struct Case {
    const char* what;
    eng::Vec3 source, listener;
    float gain;
  };
  const float w = eng::kWallGain;
  const Case cases[] = {
      {"in the open, 3 units ahead", {0, 1.6f, 3}, ears, 0.8f / 3},
      {"behind the first wall", {0, 1.6f, 6}, ears, 0.8f / 6 * w},
      {"behind both walls", {0, 1.6f, 12}, ears, 0.8f / 12 * w * w},
      {"between the walls, heard from behind the second", {0, 1.6f, 6.5f}, {0, 1.6f, 9.5f}, 0.8f / 3 * w},
      {"on the floor: the floor it stands on is no wall", {0, 0, 4}, ears, 0.8f / glm::length(eng::Vec3(0, 1.6f, 4))},
      {"past a wall's end", {8, 1.6f, 6}, ears, 0.8f / 10},
      {"through a trigger volume, which is no wall", {0, 1.6f, -8}, ears, 0.8f / 8},
      {"through a moving crate, which is no wall", {-8, 1.6f, 0}, ears, 0.8f / 8},
      {"from outside into the closed locker", {3, 1.6f, 0}, {5, 1.6f, 0}, 0.8f / 2 * w},
      {"inside the locker with the listener", {5, 2.4f, 0}, {5, 1.6f, 0}, 0.8f},
      {"beyond its farthest distance", {0, 1.6f, -45}, ears, 0.8f / 30},
  };
  for (const Case& c : cases) {
    eng::AudioSource& s = source(c.source);
    EXPECT_NEAR(eng::heardGain(engine, s, c.listener), c.gain, 1e-4f) << c.what;
    engine.destroy(s.object());
    engine.frame(0.02);
  }
}

TEST_F(HeardGainTest, NothingIsHeardOfASourceThatPlaysNothingAndACentredOneIsHeardAtItsVolume) {
  eng::AudioSource& s = source({0, 1.6f, 12});
  EXPECT_GT(eng::heardGain(engine, s, ears), 0);
  s.Stop();
  EXPECT_EQ(eng::heardGain(engine, s, ears), 0) << "stopped";
  s.Play();
  s.setEnabled(false);
  EXPECT_EQ(eng::heardGain(engine, s, ears), 0) << "switched off";
  eng::AudioSource& music = source({0, 1.6f, 12}, false);
  EXPECT_FLOAT_EQ(eng::heardGain(engine, music, ears), 0.8f) << "centred: neither distance nor walls";
}

TEST_F(HeardGainTest, TheWallsCountUpToTheirLimitAndAWallMovedAwayStopsCounting) {
  box("Wall3", {0, 2, 10}, {10, 4, 0.3f});
  box("Wall4", {0, 2, 12}, {10, 4, 0.3f});
  EXPECT_EQ(eng::wallsBetween(engine, {0, 1.6f, 14}, ears), eng::kMaxWalls);
  EXPECT_EQ(eng::wallsBetween(engine, ears, {0, 1.6f, 14}), eng::kMaxWalls) << "the same both ways";
  engine.find("Wall1")->setPosition({30, 2, 5});
  EXPECT_EQ(eng::wallsBetween(engine, {0, 1.6f, 6}, ears), 0) << "the moved wall no longer stands between";
  engine.find("Locker")->setActive(false);
  EXPECT_EQ(eng::wallsBetween(engine, {3, 1.6f, 0}, {5, 1.6f, 0}), 0) << "a zone switched off closes nothing";
}

TEST(Listener, TheEarsWhileActiveElseTheCameraAndAlwaysFacingAsTheCameraLooks) {
  eng::Engine engine;
  engine.log().setConsole(false);
  eng::ListenerPose pose;
  EXPECT_FALSE(eng::listenerPose(engine, pose)) << "neither ears nor a camera";
  eng::GameObject& cam = engine.createObject("Main Camera");
  cam.setTag("MainCamera");
  cam.addComponent<eng::Camera>();
  cam.setPosition({0, 2, -3.5f});
  cam.setRotation(eng::eulerDegrees({0, 90, 0}));
  eng::GameObject& ears = engine.createObject("Ears");
  ears.setPosition({0, 1.6f, 0});
  ears.addComponent<eng::AudioListener>();
  ASSERT_TRUE(eng::listenerPose(engine, pose));
  EXPECT_NEAR(glm::length(pose.position - ears.position()), 0, 1e-5f);
  EXPECT_NEAR(glm::length(pose.forward - cam.forward()), 0, 1e-5f);
  EXPECT_NEAR(glm::length(pose.up - cam.up()), 0, 1e-5f);
  ears.setActive(false);  // the player hiding: heard from the camera in the hiding place
  ASSERT_TRUE(eng::listenerPose(engine, pose));
  EXPECT_NEAR(glm::length(pose.position - cam.position()), 0, 1e-5f);
}

TEST(BusLimiter, DropsAtOnceForALoudMixAndRecoversSlowly) {
  eng::BusLimiter l(0.8f, 4.0f);
  EXPECT_FLOAT_EQ(l.update(0.5f, 0.02), 1) << "a quiet mix passes untouched";
  EXPECT_FLOAT_EQ(l.update(3.2f, 0.02), 0.25f) << "the ceiling is met on the very update that needs it";
  EXPECT_LE(3.2f * l.gain(), l.ceiling() + 1e-6f);
  const float after = l.update(0.5f, 0.5);  // the loud voices ended half a second ago
  EXPECT_NEAR(after, 0.5f, 1e-5f) << "climbs by the release factor per second, not at once";
  EXPECT_FLOAT_EQ(l.update(0.5f, 1.0), 1) << "and never above unity";
  EXPECT_FLOAT_EQ(l.update(1.6f, 0), 0.5f) << "a rise with no time passed still drops at once";
}

TEST(Synth, EveryBuiltInClipSynthesisesWithinRange) {
  for (const auto& c : eng::builtinClips()) {
    const auto s = eng::synthesize(c, 8000);
    ASSERT_EQ(s.size(), static_cast<size_t>(c.length * 8000)) << c.name;
    float peak = 0;
    for (float x : s) peak = std::max(peak, std::abs(x));
    EXPECT_LE(peak, 0.75f) << c.name << " leaves no headroom for the mix";
    EXPECT_GT(peak, 0.05f) << c.name << " is silent";
  }
}

struct EulerCase {
  Vec3 in, canonical;
};
class EulerTest : public ::testing::TestWithParam<EulerCase> {};
TEST_P(EulerTest, RoundTripsThroughQuaternions) {
  const auto q = eng::eulerDegrees(GetParam().in);
  const Vec3 e = eng::toEulerDegrees(q);
  EXPECT_NEAR(glm::distance(e, GetParam().canonical), 0, 0.01f) << e.x << " " << e.y << " " << e.z;
  EXPECT_LT(eng::angleBetween(eng::eulerDegrees(e), q), 0.01f);
}
INSTANTIATE_TEST_SUITE_P(Table, EulerTest,
                         ::testing::Values(EulerCase{{0, 0, 0}, {0, 0, 0}}, EulerCase{{30, 45, 0}, {30, 45, 0}},
                                           EulerCase{{0, 90, 0}, {0, 90, 0}}, EulerCase{{10, 200, 30}, {10, 200, 30}},
                                           EulerCase{{-20, -10, 5}, {340, 350, 5}},
                                           EulerCase{{0, 0, 270}, {0, 0, 270}}));

TEST(Rotation, ConventionsOfTheWorld) {
  struct Case {
    Vec3 euler;
    Vec3 forward;
  };
  for (const Case& c : {Case{{0, 90, 0}, {1, 0, 0}}, Case{{0, 180, 0}, {0, 0, -1}}, Case{{90, 0, 0}, {0, -1, 0}},
                        Case{{0, -90, 0}, {-1, 0, 0}}}) {
    EXPECT_NEAR(glm::distance(eng::eulerDegrees(c.euler) * eng::kForward, c.forward), 0, 1e-5f);
    // Looking along that forward gives the same heading back.
    if (std::abs(c.forward.y) < 0.5f) {
      EXPECT_LT(eng::angleBetween(eng::lookRotation(c.forward), eng::eulerDegrees(c.euler)), 0.01f);
    }
  }
  EXPECT_NEAR(eng::toEulerDegrees(eng::lookRotation({1, 0, 1})).y, 45, 1e-3f);
  EXPECT_EQ(eng::lookRotation({0, 0, 0}), eng::kIdentity);
  const auto half = eng::slerp(eng::kIdentity, eng::eulerDegrees({0, 90, 0}), 0.5f);
  EXPECT_NEAR(eng::toEulerDegrees(half).y, 45, 1e-3f);
}

TEST(Noise, StaysWithinZeroAndOne) {
  float lo = 1, hi = 0;
  for (int i = 0; i < 20000; ++i) {
    const float v = eng::perlin01(static_cast<float>(i) * 0.137f, static_cast<float>(i % 97) * 0.291f);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 1.0f);
  EXPECT_LT(lo, 0.3f);
  EXPECT_GT(hi, 0.7f);
}

}  // namespace
