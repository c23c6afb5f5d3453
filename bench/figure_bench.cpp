// The figures' smooth surfaces: the time to build each one from its skeleton, and level 1's
// load with all of them built afresh beside it (what the player's first load of the level costs
// at most; later loads find them kept).
#include <benchmark/benchmark.h>

#include <memory>

#include "app/desktop/figure_surface.h"
#include "bench/shipped_engine.h"

namespace {

void BM_BuildSurface(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  size_t triangles = 0;
  for (auto _ : state) {
    const app::FigureSurface s = kind < 3 ? app::buildFigureSurface(static_cast<app::FigureKind>(kind)) : app::buildHeadSurface();
    triangles = s.indices.size() / 3;
    benchmark::DoNotOptimize(s.vertices.data());
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.SetLabel(kind == 0 ? "player" : kind == 1 ? "monster" : kind == 2 ? "watcher" : "head");
}
BENCHMARK(BM_BuildSurface)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_LoadLevel1WithSurfaces(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto e = shippedEngine(state);
    state.ResumeTiming();
    if (!e->loadSceneNow("1").ok()) state.SkipWithError("load");
    for (const app::FigureKind k : {app::FigureKind::Player, app::FigureKind::Monster, app::FigureKind::Watcher})
      benchmark::DoNotOptimize(app::buildFigureSurface(k).indices.data());
    benchmark::DoNotOptimize(app::buildHeadSurface().indices.data());
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadLevel1WithSurfaces)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
