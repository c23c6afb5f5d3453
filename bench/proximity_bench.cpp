// One evaluation pass of proximity activation over 100,000 registrations, beside a bare
// loop doing the same squared distances and comparisons over a flat array of positions.
#include <benchmark/benchmark.h>

#include "game/register.h"
#include "world/proximity.h"

namespace {

constexpr int kCount = 100000;

eng::Vec3 spot(int i) { return {static_cast<float>(i % 317) * 0.7f, 0, static_cast<float>(i / 317) * 0.7f}; }

// Builds the level of registrations and runs it until most of them sit in the mid set.
struct Level {
  eng::Engine e;
  ProximityActivationManager* manager = nullptr;
  eng::GameObject* player = nullptr;
  Level() {
    registerGameTypes(e.registry());
    e.log().setConsole(false);
    e.setBuildList({{"B", [](eng::Engine& en, eng::Scene&) {
                       for (int i = 0; i < kCount; ++i) {
                         auto& o = en.createObject("R");
                         o.setPosition(spot(i));
                         o.addComponent<ProximityRegistration>();
                       }
                       en.createObject("Player").setTag("Player");
                       en.createObject("M").addComponent<ProximityActivationManager>();
                       return eng::Status();
                     }}});
    if (!e.loadSceneNow("B").ok()) return;
    e.run(60, 0.02);  // settle: everything evaluated at least once
    manager = e.find("M")->getComponent<ProximityActivationManager>();
    player = e.find("Player");
    manager->setEnabled(false);
    e.run(160, 0.02);  // a few cycles, so most registrations sit in the mid set
  }
};

void report(benchmark::State& state, const ProximityActivationManager& m) {
  const auto n = static_cast<double>(m.count(ProximityActivationManager::Mid));
  state.counters["members"] = n;
  state.counters["ns_per_member"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Nothing moved since the last pass.
void BM_ProximityPass(benchmark::State& state) {
  Level l;
  if (!l.manager) return state.SkipWithError("load");
  for (auto _ : state) l.manager->EvaluateAll(ProximityActivationManager::Mid);
  report(state, *l.manager);
}
BENCHMARK(BM_ProximityPass)->Unit(benchmark::kMicrosecond);

// The player moved before each pass (back and forth by a millimetre, switching nothing).
void BM_ProximityPassPlayerMoved(benchmark::State& state) {
  Level l;
  if (!l.manager) return state.SkipWithError("load");
  float x = 0;
  for (auto _ : state) {
    x = x == 0 ? 0.001f : 0.0f;
    l.player->setPosition({x, 0, 0});
    l.manager->EvaluateAll(ProximityActivationManager::Mid);
  }
  report(state, *l.manager);
}
BENCHMARK(BM_ProximityPassPlayerMoved)->Unit(benchmark::kMicrosecond);

// The player and one member in a hundred moved before each pass (by a millimetre, switching
// nothing): those members, and only those, are read again.
void BM_ProximityPassSomeMembersMoved(benchmark::State& state) {
  Level l;
  if (!l.manager) return state.SkipWithError("load");
  std::vector<eng::GameObject*> carried;
  for (eng::Scene* sc : l.e.scenes())
    for (const auto& o : sc->objects())
      if (o->name() == "R" && o->serial() % 100 == 0) carried.push_back(o.get());
  float x = 0;
  for (auto _ : state) {
    x = x == 0 ? 0.001f : 0.0f;
    l.player->setPosition({x, 0, 0});
    for (eng::GameObject* o : carried) o->setLocalPosition(o->localPosition() + eng::Vec3(0, x == 0 ? -0.001f : 0.001f, 0));
    l.manager->EvaluateAll(ProximityActivationManager::Mid);
  }
  state.counters["moved"] = static_cast<double>(carried.size());
  report(state, *l.manager);
}
BENCHMARK(BM_ProximityPassSomeMembersMoved)->Unit(benchmark::kMicrosecond);

void BM_BareSquaredDistances(benchmark::State& state) {
  std::vector<eng::Vec3> pos(kCount);
  std::vector<uint8_t> on(kCount, 1);
  for (int i = 0; i < kCount; ++i) pos[static_cast<size_t>(i)] = spot(i);
  const eng::Vec3 target{0, 0, 0};
  const float nearSqr = 400, farSqr = 900;
  int changed = 0;
  for (auto _ : state) {
    for (size_t i = pos.size(); i-- > 0;) {
      const eng::Vec3 d = target - pos[i];
      const float d2 = glm::dot(d, d);
      if (!on[i] && d2 < nearSqr) ++changed;
      else if (on[i] && d2 > farSqr) ++changed;
    }
    benchmark::DoNotOptimize(changed);
  }
  state.counters["ns_per_member"] =
      benchmark::Counter(kCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareSquaredDistances)->Unit(benchmark::kMicrosecond);

// The same members with nothing but their positions (12 bytes) and one shared pair of
// distances, counted without a branch: the floor of a pass that reads each member's position.
void BM_BarePositionsOnly(benchmark::State& state) {
  std::vector<eng::Vec3> pos(kCount);
  for (int i = 0; i < kCount; ++i) pos[static_cast<size_t>(i)] = spot(i);
  const eng::Vec3 target{0, 0, 0};
  const float farSqr = 900;
  for (auto _ : state) {
    int far = 0;
    for (size_t i = pos.size(); i-- > 0;) {
      const eng::Vec3 d = target - pos[i];
      far += glm::dot(d, d) > farSqr;
    }
    benchmark::DoNotOptimize(far);
  }
  state.counters["ns_per_member"] =
      benchmark::Counter(kCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BarePositionsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
