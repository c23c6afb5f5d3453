// The figures' poses follow their animators: still, walking and running differ in stride and
// lean, each figure walks its own way, the monster's kill throws its arms forward, changes of
// state ease in, and the one-bone form of the surfaces is bound to real bones and stands on
// the ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/desktop/figure.h"
#include "engine/core/engine.h"
#include "engine/media/animation.h"

namespace {

using app::FigureKind;

// A figure driven by its animator through the engine's frames.
struct Driven {
  // Declared before anim because members are initialised in this order, and anim's initialiser
  // creates its object in this engine.
  eng::Engine engine;
  eng::Animator* anim = &engine.createObject("Body").addComponent<eng::Animator>();
  app::FigureMotion motion;
  FigureKind kind;
  explicit Driven(FigureKind k) : kind(k) {}

  // Runs one 0.02 s frame, then hands the motion the engine's absolute time, not a step length,
  // and reads the pose last. Tests therefore count time in calls: 50 steps are one second.
  app::FigurePose step() {
    engine.frame(0.02);
    motion.advance(kind, *anim, engine.time().time);
    return motion.pose(kind);
  }
  // limbEnd gives the limb's tip in the bone's own space and onBone carries it through the pose,
  // so the result can be compared between bones and frames.
  eng::Vec3 foot(const app::FigurePose& p, app::Bone shin) const { return app::onBone(p, shin, app::limbEnd(kind, shin)); }
  eng::Vec3 hand(const app::FigurePose& p, app::Bone fore) const { return app::onBone(p, fore, app::limbEnd(kind, fore)); }

  // Over two seconds of frames: the largest front-to-back gap between the feet, and the
  // chest's mean lean (its up axis towards +z).
  struct Gait {
    float stride = 0, lean = 0;
  };
  // Advances the animation as it measures, so tests also call it and drop the result to let a
  // blend pass. The stride is the maximum over the run, so one unsettled frame is enough to spoil
  // it; the lean is a mean, each frame adding its 1/frames share.
  Gait measure(int frames = 100) {
    Gait g;
    for (int i = 0; i < frames; ++i) {
      const app::FigurePose p = step();
      g.stride = std::max(g.stride, std::abs(foot(p, app::ShinL).z - foot(p, app::ShinR).z));
      // Column 1 of a bone's matrix is its up axis and column 3, used further down, its position.
      // An upright chest adds 0 here.
      g.lean += eng::Vec3(p[app::Chest][1]).z / static_cast<float>(frames);
    }
    return g;
  }
};

TEST(FigurePose, ThePlayersStrideAndLeanFollowSpeedAndSprinting) {
  Driven d(FigureKind::Player);
  d.anim->SetFloat("Speed", 0);
  const auto still = d.measure();
  d.anim->SetFloat("Speed", 1);
  d.measure(40);  // the blend settles
  const auto walking = d.measure();
  d.anim->SetBool("isSprinting", true);
  d.measure(40);
  const auto running = d.measure();
  EXPECT_LT(still.stride, 0.05f) << "standing, the feet stay side by side";
  EXPECT_GT(walking.stride, 0.3f);
  EXPECT_GT(running.stride, walking.stride * 1.3f);
  EXPECT_GT(running.lean, walking.lean + 0.1f) << "running leans forward";
  // Sprinting while standing still is standing.
  d.anim->SetFloat("Speed", 0);
  d.measure(60);
  EXPECT_LT(d.measure().stride, 0.05f);
}

TEST(FigurePose, TheMonstersGaitFollowsItsPatrolChaseAndIdleStates) {
  struct Case {
    const char* state;
    float minStride, maxStride;
  };
  Driven d(FigureKind::Monster);
  float walkStride = 0;
  // The order matters: patrol stores the stride that chase is compared with, and the second idle
  // shows that the gait comes back to rest after a chase.
  for (const Case c : {Case{"idle", 0, 0.05f}, Case{"patrol", 0.3f, 10}, Case{"chase", 0.3f, 10}, Case{"idle", 0, 0.05f}}) {
    d.anim->SetTrigger(c.state);
    d.measure(40);
    const auto g = d.measure();
    EXPECT_GE(g.stride, c.minStride) << c.state;
    EXPECT_LE(g.stride, c.maxStride) << c.state;
    if (std::string(c.state) == "patrol") walkStride = g.stride;
    if (std::string(c.state) == "chase") {
      EXPECT_GT(g.stride, walkStride * 1.3f) << "the chase lopes";
    }
  }
}

// The monster's walk is not the player's: one leg strides while the other drags, and the hips
// roll from side to side; the player's steps are even and its hips level. The watcher, which
// has no animator, walks from how fast its object moves, and a jump reads as standing.
TEST(FigurePose, EachFigureHasAGaitOfItsOwn) {
  struct Case {
    FigureKind kind;
    const char* walk;  // the monster's state, or "" for the player's speed
    float minLopsided, maxLopsided, minRoll, maxRoll;
  };
  for (const Case c : {Case{FigureKind::Player, "", 0.9f, 1.12f, 0, 0.02f}, Case{FigureKind::Monster, "patrol", 1.5f, 100, 0.06f, 1}}) {
    Driven d(c.kind);
    if (c.kind == FigureKind::Player) d.anim->SetFloat("Speed", 1);
    else d.anim->SetTrigger(c.walk);
    d.measure(60);
    float reachL = 0, reachR = 0, roll = 0;
    for (int i = 0; i < 150; ++i) {
      const app::FigurePose p = d.step();
      const float hips = eng::Vec3(p[app::Pelvis][3]).z;
      reachL = std::max(reachL, d.foot(p, app::ShinL).z - hips);
      reachR = std::max(reachR, d.foot(p, app::ShinR).z - hips);
      roll = std::max(roll, std::abs(eng::Vec3(p[app::Pelvis][0]).y));
    }
    const float lopsided = std::max(reachL, reachR) / std::max(std::min(reachL, reachR), 1e-3f);
    EXPECT_GE(lopsided, c.minLopsided) << static_cast<int>(c.kind) << " " << reachL << " " << reachR;
    EXPECT_LE(lopsided, c.maxLopsided) << static_cast<int>(c.kind) << " " << reachL << " " << reachR;
    EXPECT_GE(roll, c.minRoll) << static_cast<int>(c.kind);
    EXPECT_LE(roll, c.maxRoll) << static_cast<int>(c.kind);
  }

  app::FigureMotion w;
  double t = 0;
  for (int i = 0; i < 60; ++i, t += 0.02) w.advance(FigureKind::Watcher, eng::Vec3(1.5f * static_cast<float>(t), 0, 0), t);
  EXPECT_GT(w.walk, 0.9f) << "gliding at 1.5 m/s";
  EXPECT_LT(w.run, 0.1f);
  for (int i = 0; i < 60; ++i, t += 0.02) w.advance(FigureKind::Watcher, eng::Vec3(2.8f * static_cast<float>(t), 0, 0), t);
  EXPECT_GT(w.run, 0.9f) << "hunting at 2.8 m/s";
  for (int i = 0; i < 60; ++i, t += 0.02) w.advance(FigureKind::Watcher, eng::Vec3(i == 0 ? 50.0f : 52.0f, 0, 0), t);
  EXPECT_LT(w.walk, 0.1f) << "a jump, then standing";
}

TEST(FigurePose, TheKillThrowsTheMonstersArmsForwardAndHoldsThem) {
  Driven d(FigureKind::Monster);
  d.anim->SetTrigger("chase");
  d.measure(50);
  const app::FigurePose before = d.step();
  d.anim->SetTrigger("kill");
  for (int i = 0; i < 40; ++i) d.step();  // 0.8 s in
  const app::FigurePose during = d.step();
  for (const app::Bone fore : {app::ForearmL, app::ForearmR}) {
    const eng::Vec3 shoulder = app::onBone(during, fore == app::ForearmL ? app::UpperArmL : app::UpperArmR, {0, 0, 0});
    const eng::Vec3 h = d.hand(during, fore);
    EXPECT_GT(h.z - shoulder.z, 0.6f) << "the arm reaches ahead";
    EXPECT_GT(h.y, shoulder.y - 0.4f) << "at about shoulder height";
    EXPECT_LT(d.hand(before, fore).y, h.y - 0.3f) << "higher than while chasing";
  }
  // The kill is held, not played once: three seconds on the arms still reach.
  for (int i = 0; i < 150; ++i) d.step();
  const app::FigurePose later = d.step();
  EXPECT_GT(d.hand(later, app::ForearmR).z - app::onBone(later, app::UpperArmR, {0, 0, 0}).z, 0.6f);
  // 40 + 1 + 150 + 1 frames have run since the trigger, 192 × 0.02 s = 3.84 s; the tolerance
  // allows two frames either way.
  EXPECT_NEAR(d.motion.action, 3.84, 0.05) << "seconds since the kill";
}

TEST(FigurePose, ThePlayersDeathBringsTheBodyDownAndAStateChangeNeverSnaps) {
  Driven d(FigureKind::Player);
  d.anim->SetFloat("Speed", 1);
  d.anim->SetBool("isSprinting", true);
  app::FigurePose prev = d.step();
  const float standing = eng::Vec3(prev[app::Chest][3]).y;
  float biggestJump = 0;
  // 2.4 s in one run: the figure sprints, stops at 0.6 s and dies at 1.2 s, so both changes fall
  // inside the frame-to-frame comparison and the last 1.2 s are left for the fall.
  for (int i = 0; i < 120; ++i) {
    if (i == 30) d.anim->SetFloat("Speed", 0);
    if (i == 60) d.anim->SetTrigger("death");
    const app::FigurePose p = d.step();
    for (const app::Bone b : {app::ShinL, app::ForearmR})
      biggestJump = std::max(biggestJump, glm::distance(d.foot(p, b), d.foot(prev, b)));
    prev = p;
  }
  EXPECT_LT(biggestJump, 0.2f) << "from one frame to the next, no limb jumps";
  EXPECT_LT(eng::Vec3(prev[app::Chest][3]).y, standing - 0.4f) << "down on its knees";
}

TEST(FigureMesh, PartsAreBoundToBonesAndTheFiguresStandOnTheGround) {
  for (const FigureKind kind : {FigureKind::Player, FigureKind::Monster}) {
    const std::vector<float> v = app::figureVertices(kind);
    ASSERT_EQ(v.size() % app::kFigureStride, 0u);
    ASSERT_GT(v.size(), 0u);
    // Posed at rest, every vertex skinned by its bone.
    const app::FigurePose rest = app::FigureMotion{}.pose(kind);
    float low = 1e9f, high = -1e9f, headWidth = 0, shoulderWidth = 0;
    bool boneInRange = true;
    for (size_t i = 0; i < v.size(); i += app::kFigureStride) {
      const int bone = static_cast<int>(v[i + 6]);
      boneInRange = boneInRange && bone >= 0 && bone < app::kBoneCount && v[i + 6] == static_cast<float>(bone);
      if (!boneInRange) break;
      const eng::Vec3 p = app::onBone(rest, static_cast<app::Bone>(bone), {v[i], v[i + 1], v[i + 2]});
      low = std::min(low, p.y);
      high = std::max(high, p.y);
      if (bone == app::Head && p.y > eng::Vec3(rest[app::Head][3]).y + 0.15f) headWidth = std::max(headWidth, std::abs(p.x) * 2);
      if (bone == app::Chest || bone == app::UpperArmL || bone == app::UpperArmR) shoulderWidth = std::max(shoulderWidth, std::abs(p.x) * 2);
    }
    ASSERT_TRUE(boneInRange);
    EXPECT_NEAR(low, -1.0f, 0.04f) << "the soles on the frame's floor";
    if (kind == FigureKind::Monster) {
      EXPECT_GT(high, 1.1f) << "the monster towers over the unit capsule";
      EXPECT_LT(headWidth, shoulderWidth * 0.45f) << "a head distinct from the shoulders";
    } else {
      // The head object's sphere is centred at 1.225 with a radius of 0.22: the neck meets it.
      EXPECT_GT(high, 1.01f) << "the neck reaches the head object";
      EXPECT_LT(high, 1.225f) << "and ends inside it";
    }
  }
  app::FigureKind k;
  EXPECT_TRUE(app::figureKind("humanoid", k) && k == FigureKind::Player);
  EXPECT_TRUE(app::figureKind("monster", k) && k == FigureKind::Monster);
  EXPECT_TRUE(app::figureKind("watcher", k) && k == FigureKind::Watcher);
  EXPECT_FALSE(app::figureKind("capsule", k));
}

}  // namespace
