// A glTF model in the figures' terms: its surface keeps the file's mesh and bind matrices, and
// its animator's state, speed and sprint choose the clip it plays, by name.
#include <gtest/gtest.h>

#include "app/desktop/model_surface.h"
#include "engine/core/engine.h"
#include "engine/media/animation.h"
#include "tests/engine/gltf_writer.h"

namespace {

eng::Model leg() {
  eng::Model m;
  EXPECT_EQ(eng::loadModelFromMemory(testgltf::skinnedLeg().glb(), "leg.glb", m).message(), "");
  return m;
}

TEST(ModelSurface, KeepsTheMeshAndItsBindPose) {
  const eng::Model m = leg();
  const app::FigureSurface s = app::modelSurface(m);
  EXPECT_EQ(s.vertices, m.vertices);
  EXPECT_EQ(s.indices, m.indices);
  EXPECT_EQ(s.inverseBind[1], m.joints[1].inverseBind);
  EXPECT_EQ(s.inverseBind[2], eng::Mat4(1)) << "beyond the model's joints";
  EXPECT_NEAR(app::modelRadius(m), std::sqrt(4.01f), 1e-4f);
}

TEST(ModelSurface, TheAnimatorChoosesTheClipByName) {
  const eng::Model m = leg();
  struct Case {
    const char* trigger;  // set before the choice (empty: none)
    float speed;
    bool sprint;
    const char* clip;  // the clip chosen (empty: none)
  };
  const Case cases[] = {
      {"", 0, false, "idle"},        // standing: idle
      {"", 0.5f, false, "walk"},     // moving: walk
      {"", 0.5f, true, "walk"},      // sprinting, with no "run" clip: walk
      {"patrol", 0.5f, false, "walk"},  // a state the model has no clip for: by speed
      {"idle", 0.5f, false, "idle"},    // a state it has a clip for wins
      {"walk", 0, false, "walk"},
  };
  for (const Case& c : cases) {
    eng::Engine e;
    eng::Animator& an = e.createObject("Leg").addComponent<eng::Animator>();
    if (*c.trigger) an.SetTrigger(std::string(c.trigger));
    an.SetFloat("Speed", c.speed);
    an.SetBool("isSprinting", c.sprint);
    double from = -1;
    const eng::ModelClip* clip = app::modelClip(m, &an, 3, from);
    EXPECT_EQ(clip ? clip->name : "", c.clip) << c.trigger << " " << c.speed << " " << c.sprint;
  }
  double from = -1;
  EXPECT_EQ(app::modelClip(m, nullptr, 0, from), m.clip("idle")) << "no animator: idle";
}

TEST(ModelSurface, WalkBendsTheKneeAndIdleDoesNot) {
  const eng::Model m = leg();
  eng::Engine engine;
  eng::Animator& a = engine.createObject("Leg").addComponent<eng::Animator>();
  // The knee's matrix half way through walk turns its +y axis to -x; idle leaves it upright.
  a.SetFloat("Speed", 1);
  const app::FigurePose walking = app::modelPose(m, &a, 0.5);
  EXPECT_NEAR(walking[1][1].x, -1, 1e-4f);
  a.SetFloat("Speed", 0);
  const app::FigurePose standing = app::modelPose(m, &a, 0.5);
  EXPECT_NEAR(standing[1][1].y, 1, 1e-4f);
  EXPECT_NEAR(standing[0][3].y, 0.125f, 1e-4f) << "idle lifts the hip";
}

}  // namespace
