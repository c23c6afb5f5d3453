// Physics and navigation figures: one physics step of a level-sized scene, one sweep of the
// mover's capsule, one sphere overlap of the watcher's kind, a path query across a 100 x 100 level with walls, and the navigation mesh
// build of that level.
#include <benchmark/benchmark.h>

#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"

namespace {

using eng::Vec3;

// A 100 x 100 floor with rows of walls that leave gaps, so paths zigzag.
void buildLevel(eng::Engine& e, int boxes) {
  auto box = [&](Vec3 p, Vec3 s, bool trigger = false) -> eng::GameObject& {
    auto& o = e.createObject("Box");
    o.setPosition(p);
    auto& b = o.addComponent<eng::BoxCollider>();
    b.size = s;
    b.isTrigger = trigger;
    return o;
  };
  // The box is centred half a unit down and is 1 high, so the floor's top lies at y = 0, and walls
  // 3 high stand on it when centred at y = 1.5.
  box({0, -0.5f, 0}, {100, 1, 100});
  int made = 1;
  // The count starts at 1 because the floor is a box too: 200 boxes give 199 walls, ten in each of
  // rows 0 to 18 and nine in row 19. Both loops test the count, so the last row may stop part-way.
  for (int row = 0; made < boxes; ++row)
    for (int col = 0; col < 10 && made < boxes; ++col, ++made) {
      // Rows lie 5 apart from z = -45 to 45, and row 19 wraps back to z = -45. Being odd, it is
      // shifted by 5, so its nine walls cover the gaps of 4 that row 0 leaves there: with 200
      // boxes that line is closed from x = -48 to 48 and is passed only at its ends.
      const float z = -45.0f + static_cast<float>(row % 19) * 5.0f;
      const float x = -45.0f + static_cast<float>(col) * 10.0f + ((row % 2) ? 5.0f : 0.0f);
      box({x, 1.5f, z}, {6, 3, 0.5f});
    }
  (void)box;
}

// The world is not reset between iterations: each one steps the state the last one left, so the
// crates' drop falls in the early ones and the movers carry on from where they stopped.
void BM_PhysicsStep(benchmark::State& state) {
  eng::Engine e;
  e.setBuildList({{"L", [](eng::Engine& en, eng::Scene&) {
                     buildLevel(en, 200);
                     for (int i = 0; i < 20; ++i) {
                       auto& t = en.createObject("Trigger");
                       t.setPosition({-40.0f + 4.0f * i, 1, 2});
                       auto& s = t.addComponent<eng::SphereCollider>();
                       s.isTrigger = true;
                       s.radius = 2;
                     }
                     for (int i = 0; i < 5; ++i) {
                       auto& m = en.createObject("Mover");
                       // Movers stand 16 apart and triggers 4 apart from the same x, so each mover
                       // starts in the middle of a trigger.
                       m.setPosition({-40.0f + 16.0f * i, 0, 2});
                       m.addComponent<eng::CharacterController>().center = {0, 1, 0};
                     }
                     for (int i = 0; i < 10; ++i) {
                       auto& b = en.createObject("Crate");
                       b.setPosition({-40.0f + 8.0f * i, 3, -2});
                       b.addComponent<eng::BoxCollider>();
                       b.addComponent<eng::Rigidbody>();
                     }
                     return eng::Status();
                   }}});
  if (!e.loadSceneNow("L").ok()) state.SkipWithError("load");
  eng::PhysicsWorld& w = eng::physicsOf(e);
  std::vector<eng::CharacterController*> movers;
  // Collected before the timed loop so that the search is not measured; the pointers stay usable
  // because no scene is loaded after this.
  e.findObjectsOfType(movers);
  int frame = 0;
  for (auto _ : state) {
    ++frame;
    // The sideways part swings back and forth over about 628 frames, while the steady 0.05 forward
    // takes the movers from z = 2 towards the wall row at z = 5. Moving before the step lets that
    // step see the new positions.
    for (auto* m : movers) m->move({0.05f * std::sin(frame * 0.01f), -0.1f, 0.05f});
    w.step(0.02f);
  }
}
BENCHMARK(BM_PhysicsStep)->Unit(benchmark::kMicrosecond);

// One sweep of the mover's capsule across the walled level into a wall, in closed form
// (arg 0) or with the general convex sweep (arg 1).
void BM_MoverSweep(benchmark::State& state) {
  eng::Engine e;
  e.setBuildList({{"L", [](eng::Engine& en, eng::Scene&) {
                     buildLevel(en, 200);
                     auto& m = en.createObject("Mover");
                     m.setPosition({-45, 0, -47});
                     m.addComponent<eng::CharacterController>().center = {0, 1, 0};
                     return eng::Status();
                   }}});
  if (!e.loadSceneNow("L").ok()) state.SkipWithError("load");
  eng::PhysicsWorld& w = eng::physicsOf(e);
  auto* cc = e.findObjectOfType<eng::CharacterController>();
  // SkipWithError does not return, but called before the loop it keeps the loop body from running,
  // so a null `cc` is not dereferenced below.
  if (!cc) state.SkipWithError("no mover");
  const bool general = state.range(0) != 0;
  eng::RaycastHit hit;
  float f = 1;
  for (auto _ : state) {
    // The start is 0.01 above the mover's own centre height of 1, which keeps the sweep off the
    // floor. The nearest wall's face is at z = -45.25, 1.75 ahead of the centre, so a sweep of 4
    // must stop before 0.44 of its length.
    f = w.sweepMover(*cc, {-45, 1.01f, -47}, {0.3f, 0, 4}, &hit, general);
    benchmark::DoNotOptimize(f);
  }
  if (f >= 1) state.SkipWithError("the sweep met no wall");
}
BENCHMARK(BM_MoverSweep)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// One sphere overlap the size of a watcher's view in the walled level, among a few movers and
// spheres: the floor, walls, capsules and spheres it reaches are found.
void BM_OverlapSphere(benchmark::State& state) {
  eng::Engine e;
  e.setBuildList({{"L", [](eng::Engine& en, eng::Scene&) {
                     buildLevel(en, 200);
                     for (int i = 0; i < 4; ++i) {
                       auto& m = en.createObject("Mover");
                       m.setPosition({-44.0f + 2.0f * i, 0, -46});
                       m.addComponent<eng::CharacterController>().center = {0, 1, 0};
                       auto& s = en.createObject("Ball");
                       s.setPosition({-44.0f + 2.0f * i, 1, -44});
                       s.addComponent<eng::SphereCollider>().radius = 0.5f;
                     }
                     return eng::Status();
                   }}});
  if (!e.loadSceneNow("L").ok()) state.SkipWithError("load");
  eng::PhysicsWorld& w = eng::physicsOf(e);
  std::vector<eng::Collider*> found;
  found.reserve(64);
  for (auto _ : state) {
    w.overlapSphere({-43, 1, -45}, 6, eng::kAllLayers, found);
    benchmark::DoNotOptimize(found.data());
  }
  // Eight is the four movers and four balls. The farthest are 5 away in x and 1 in z, about 5.1
  // from the centre and so within the radius of 6; the floor and walls come on top.
  if (found.size() < 8) state.SkipWithError("the overlap should reach the movers and balls");
  state.counters["found"] = static_cast<double>(found.size());
}
BENCHMARK(BM_OverlapSphere)->Unit(benchmark::kNanosecond);

// A failed load is not reported here; it shows in the checks that the benchmarks make after their
// timed loops.
struct NavLevel {
  eng::Engine e;
  NavLevel() {
    e.setBuildList({{"L", [](eng::Engine& en, eng::Scene&) {
                       buildLevel(en, 200);
                       return eng::Status();
                     }}});
    (void)e.loadSceneNow("L");
  }
};

void BM_NavmeshBuild(benchmark::State& state) {
  NavLevel level;
  eng::Navigation& nav = eng::navigationOf(level.e);
  for (auto _ : state) benchmark::DoNotOptimize(nav.rebuild());
  if (!nav.ready()) state.SkipWithError("no navmesh");
}
BENCHMARK(BM_NavmeshBuild)->Unit(benchmark::kMillisecond);

void BM_PathQuery(benchmark::State& state) {
  NavLevel level;
  eng::Navigation& nav = eng::navigationOf(level.e);
  // Built once before the loop, so only the query is timed.
  nav.rebuild();
  std::vector<Vec3> corners;
  for (auto _ : state) benchmark::DoNotOptimize(nav.findPath({-48, 0, -48}, {48, 0, 48}, corners));
  // Two corners would be just the start and the end, a straight line; a third means at least one
  // turn.
  if (corners.size() < 3) state.SkipWithError("the path should zigzag");
  state.counters["corners"] = static_cast<double>(corners.size());
}
BENCHMARK(BM_PathQuery)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
