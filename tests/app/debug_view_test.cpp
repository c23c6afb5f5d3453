// The debug view's outlines over the compact test level: each kind of outline in its colour and
// where the thing it outlines is.
#include "app/desktop/debug_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "level_fixture.h"
#include "threats/monster.h"

namespace {

using app::LineVertex;

// The components are compared exactly, so a vertex counts only if it carries the constant's three
// floats unchanged; a shaded or blended variant would be missed.
bool colour(const LineVertex& v, const float* c) { return v.r == c[0] && v.g == c[1] && v.b == c[2]; }
eng::Vec3 at(const LineVertex& v) { return {v.x, v.y, v.z}; }

// Keeps the order of the input. The path test relies on that when it takes back() as the end of
// the route.
std::vector<LineVertex> ofColour(const std::vector<LineVertex>& all, const float* c) {
  std::vector<LineVertex> out;
  for (const LineVertex& v : all)
    if (colour(v, c)) out.push_back(v);
  return out;
}

// Looks at vertices only: a point halfway along an edge is not found. An empty list gives false.
bool anyNear(const std::vector<LineVertex>& vs, eng::Vec3 p, float tolerance = 1e-3f) {
  for (const LineVertex& v : vs)
    if (glm::distance(at(v), p) < tolerance) return true;
  return false;
}

class DebugViewTest : public LevelTest {
 protected:
  // Each call fills a fresh list with the scene as it stands, so a test that needs the game to
  // have moved on must advance it first.
  std::vector<LineVertex> gather() {
    std::vector<LineVertex> lines;
    view.gather(engine, lines);
    EXPECT_EQ(lines.size() % 2, 0u) << "segments come in pairs";
    return lines;
  }
  app::DebugLines view;
};

TEST_F(DebugViewTest, TheMonstersNoticeSphereIsOutlinedInItsColourAtItsRadius) {
  const std::vector<LineVertex> lines = gather();
  Monster* m = engine.findObjectOfType<Monster>();
  ASSERT_NE(m, nullptr);
  const eng::SphereCollider& s = *m->trigSphere;
  const std::vector<LineVertex> notice = ofColour(lines, app::debug_colour::kNotice);
  ASSERT_FALSE(notice.empty());
  // Holds for every circle drawn about the sphere's centre, whichever way it is turned.
  for (const LineVertex& v : notice) ASSERT_NEAR(glm::distance(at(v), s.worldCenter()), s.radius, 1e-3f);
  // Its topmost point: the outline is round about the sphere's centre, not the object's origin.
  EXPECT_TRUE(anyNear(notice, s.worldCenter() + eng::Vec3(0, s.radius, 0)));
  EXPECT_FALSE(anyNear(ofColour(lines, app::debug_colour::kTrigger), s.worldCenter() + eng::Vec3(0, s.radius, 0)))
      << "the notice sphere is not drawn a second time as a plain trigger";
}

TEST_F(DebugViewTest, BoxesAreOutlinedAtTheirCornersSolidOnesAndTriggersApart) {
  const std::vector<LineVertex> lines = gather();
  const std::vector<LineVertex> solid = ofColour(lines, app::debug_colour::kSolid);
  const std::vector<LineVertex> trigger = ofColour(lines, app::debug_colour::kTrigger);
  std::vector<eng::BoxCollider*> boxes;
  engine.findObjectsOfType(boxes);
  int solids = 0, triggers = 0;
  for (const eng::BoxCollider* b : boxes) {
    // Colliders that are off are left out of the count, so the exact total below also fails if the
    // view outlines one of them.
    if (!b->isActiveAndEnabled()) continue;
    const eng::Mat4 m = b->object().localToWorld();
    // size is the full extent, so half of it goes each way from the centre. With centre 0 and size
    // 1, an unrotated object at y -0.5 scaled (6, 1, 6) has corners (3, 0, 3) and (-3, -1, -3).
    // The w of 1 lets the matrix's translation apply.
    const eng::Vec3 corner(m * glm::vec4(b->center.get() + b->size.get() * 0.5f, 1));
    const eng::Vec3 opposite(m * glm::vec4(b->center.get() - b->size.get() * 0.5f, 1));
    const auto& mine = b->isTrigger ? trigger : solid;
    EXPECT_TRUE(anyNear(mine, corner) && anyNear(mine, opposite)) << b->object().path();
    ++(b->isTrigger ? triggers : solids);
  }
  EXPECT_GT(solids, 0);
  EXPECT_GT(triggers, 0) << "the level has trigger boxes to tell apart";
  // Twelve edges of two vertices make 24, so three boxes give 72. An exact match also means that
  // nothing else in this level is drawn in the solid colour.
  EXPECT_EQ(solid.size(), static_cast<size_t>(solids) * 24) << "twelve edges a box";
}

TEST_F(DebugViewTest, TheGridRunsOnWholeMetresUnderThePlayer) {
  const std::vector<LineVertex> grid = ofColour(gather(), app::debug_colour::kGrid);
  const eng::Vec3 feet = engine.findWithTag("Player")->position();
  // 2 * half + 1 lines in each of two directions, two vertices a line: a half size of 10 would
  // give 21 lines each way and 84 vertices.
  EXPECT_EQ(grid.size(), static_cast<size_t>(2 * app::kGridHalfSize + 1) * 4);
  for (const LineVertex& v : grid) {
    EXPECT_NEAR(v.y, feet.y, 0.02f);
    // Exact equality is fair here, since floats hold whole numbers of this size without rounding.
    EXPECT_EQ(v.x, std::round(v.x));
    EXPECT_EQ(v.z, std::round(v.z));
    EXPECT_LE(std::abs(v.x - std::round(feet.x)), app::kGridHalfSize);
    EXPECT_LE(std::abs(v.z - std::round(feet.z)), app::kGridHalfSize);
  }
}

TEST_F(DebugViewTest, PatrolPointsTheNavMeshAndTheMonstersPathAreShown) {
  start();
  seconds(1);  // the monster sets off towards its first patrol point
  // Nothing advances the game after this, so the outlines and the agent's state read below belong
  // to the same moment.
  const std::vector<LineVertex> lines = gather();
  Monster* m = engine.findObjectOfType<Monster>();
  for (const auto& p : m->destinations) EXPECT_TRUE(anyNear(ofColour(lines, app::debug_colour::kPatrol), p->position()));

  const std::vector<LineVertex> mesh = ofColour(lines, app::debug_colour::kNavMesh);
  ASSERT_FALSE(mesh.empty());
  eng::Vec3 onMesh;
  // A sample is enough, and the odd step makes it alternate between first and second ends of
  // segments. The && keeps onMesh from being read when no nearest point was found.
  for (size_t i = 0; i < mesh.size(); i += 97)
    EXPECT_TRUE(eng::navigationOf(engine).nearest(at(mesh[i]), onMesh) && std::abs(onMesh.y - mesh[i].y) < 0.5f);

  const eng::NavMeshAgent& agent = *m->enemyAI;
  ASSERT_TRUE(agent.hasPath());
  const std::vector<LineVertex> path = ofColour(lines, app::debug_colour::kPath);
  // One segment leads to each corner ahead, the first from the agent itself: three corners give
  // six vertices.
  ASSERT_EQ(path.size(), agent.cornersAhead().size() * 2);
  // The path is drawn this much above the ground, so the offset is added to the agent's position
  // and taken off the last vertex before comparing.
  const eng::Vec3 lift(0, 0.05f, 0);
  EXPECT_TRUE(anyNear(path, m->object().position() + lift)) << "the path starts at the agent";
  EXPECT_LT(glm::distance(at(path.back()) - lift, agent.destination()), 0.05f) << "and ends at its destination";
}

// A room with no agent in it: nothing asked for its mesh, and the view still shows it.
TEST(DebugView, ShowsTheMeshOfARoomWithoutAgents) {
  support::GameEngine engine;
  engine.log().setConsole(false);
  // Comparing the message with an empty one, rather than testing for success, puts the loader's
  // own words in the failure output.
  ASSERT_EQ(support::loadObjects(engine, R"([
    { "name": "Floor", "position": [0, -0.5, 0], "scale": [6, 1, 6], "components": [ {"type": "BoxCollider"} ] },
    { "name": "Main Camera", "position": [0, 3, -7], "components": [ {"type": "Camera"} ] } ])", "room.json")
                .message(),
            "");
  app::DebugLines view;
  std::vector<LineVertex> lines;
  view.gather(engine, lines);
  const std::vector<LineVertex> mesh = ofColour(lines, app::debug_colour::kNavMesh);
  ASSERT_FALSE(mesh.empty());
  for (const LineVertex& v : mesh) {
    // The floor is 6 wide about the origin, so the mesh may reach 3 each way; its top is at -0.5 +
    // 0.5 = 0.
    EXPECT_LE(std::abs(v.x), 3.0f);
    EXPECT_LE(std::abs(v.z), 3.0f);
    EXPECT_NEAR(v.y, 0.0f, 0.4f) << "on the floor's top";
  }
  EXPECT_EQ(app::liveCameraName(engine), "Main Camera") << "no brain: the main camera itself";
}

TEST_F(DebugViewTest, TheLiveCameraIsNamed) {
  start();
  const eng::VirtualCamera* live = engine.findObjectOfType<eng::CameraBrain>()->live();
  ASSERT_NE(live, nullptr);
  // The name expected is that of the virtual camera's object, not of the object that carries the
  // brain.
  EXPECT_EQ(app::liveCameraName(engine), live->object().name());
}

}  // namespace
