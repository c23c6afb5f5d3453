// The sample scene: what the player draws of a box is what its collider is. The player draws
// the "box" mesh as a unit cube centred on the object, through the object's world matrix.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/runner.h"
#include "engine/core/engine.h"
#include "engine/media/render.h"
#include "engine/physics/physics.h"
#include "engine/scene/scene_file.h"

namespace {

struct Box {
  eng::Vec3 lo{1e9f}, hi{-1e9f};
  void add(eng::Vec3 p) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
};

Box renderedBox(const eng::GameObject& o) {
  Box b;
  const eng::Mat4 m = o.localToWorld();
  for (float x : {-0.5f, 0.5f})
    for (float y : {-0.5f, 0.5f})
      for (float z : {-0.5f, 0.5f}) b.add(eng::Vec3(m * glm::vec4(x, y, z, 1)));
  return b;
}

Box colliderBox(const eng::Collider& c) {
  std::vector<eng::Vec3> tris;
  eng::PhysicsWorld::triangles(c, tris);
  Box b;
  for (const eng::Vec3& p : tris) b.add(p);
  return b;
}

TEST(SampleScene, EveryBoxIsDrawnAsLargeAsItCollides) {
  eng::Engine e;
  app::registerAllTypes(e.registry());
  e.log().setConsole(false);
  std::vector<eng::BuildEntry> list;
  ASSERT_EQ(eng::loadBuildList(e, HE_SOURCE_DIR "/scenes/build.json", list).message(), "");
  e.setBuildList(list);
  ASSERT_EQ(e.loadSceneNow("Sample").message(), "");
  int boxes = 0;
  e.forEachObject([&](eng::GameObject& o) {
    auto* r = o.getComponent<eng::MeshRenderer>();
    auto* c = o.getComponent<eng::BoxCollider>();
    if (!r || !c || r->mesh != "box") return;
    ++boxes;
    const Box drawn = renderedBox(o), solid = colliderBox(*c);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(drawn.lo[i], solid.lo[i], 1e-4f) << o.path() << " axis " << i;
      EXPECT_NEAR(drawn.hi[i], solid.hi[i], 1e-4f) << o.path() << " axis " << i;
    }
  });
  EXPECT_GE(boxes, 1) << "the floor is a drawn box with a box collider";
  // The floor holds up what stands on it across its whole drawn top, and nothing beyond.
  const eng::GameObject* floor = e.find("Floor");
  ASSERT_NE(floor, nullptr);
  const Box top = renderedBox(*floor);
  auto& physics = eng::physicsOf(e);
  for (float edge : {top.lo.x + 0.05f, top.hi.x - 0.05f})
    EXPECT_TRUE(physics.raycast({edge, 5, 0}, {0, -1, 0}, 10, eng::kAllLayers)) << "inside the drawn floor at x " << edge;
  for (float edge : {top.lo.x - 0.05f, top.hi.x + 0.05f})
    EXPECT_FALSE(physics.raycast({edge, 5, 0}, {0, -1, 0}, 10, eng::kAllLayers)) << "outside the drawn floor at x " << edge;
}

}  // namespace
