// Level 1 as a player meets it: the time to load it (scene file, physics, navigation mesh),
// first in a run and again, and the headless simulation speed of the demo's bot playing it
// (simulated seconds per wall second, with its resident memory).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <memory>
#include <ostream>
#include <streambuf>

#include "app/demo.h"
#include "bench/shipped_engine.h"
#include "engine/navigation/navigation.h"

namespace {

// The first load of level 1 in a run: with no baked mesh (0, the files switched off) and with
// the mesh an earlier run baked (1, a folder of the benchmark's own).
void BM_LoadLevel1(benchmark::State& state) {
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("he-bench-navmesh-" + std::to_string(::getpid()))).string();
  double navMs = 0;
  for (auto _ : state) {
    // A fresh engine each time: a level loaded again into the same engine keeps its mesh.
    state.PauseTiming();
    auto e = shippedEngine(state, state.range(0) ? folder : "");
    state.ResumeTiming();
    if (!e->loadSceneNow("1").ok()) state.SkipWithError("load");
    navMs += eng::navigationOf(*e).lastBuildMs();
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
  state.counters["navmesh_ms"] = navMs / static_cast<double>(state.iterations());
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_LoadLevel1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Level 1 loaded again into the engine that has loaded it before, as each new attempt does:
// straight after itself (0, the game-over panel's retry) or after the menu and Home (1, the
// way back through the screens); only the level's load is timed.
void BM_ReloadLevel1(benchmark::State& state) {
  auto e = shippedEngine(state, "");  // the mesh kept in memory only
  if (!e->loadSceneNow("1").ok()) state.SkipWithError("first load");
  double navMs = 0;
  const bool viaScreens = state.range(0) != 0;
  for (auto _ : state) {
    if (viaScreens) {
      state.PauseTiming();
      if (!e->loadSceneNow("Menu").ok() || !e->loadSceneNow("Home").ok()) state.SkipWithError("screens");
      state.ResumeTiming();
    }
    if (!e->loadSceneNow("1").ok()) state.SkipWithError("load");
    navMs += eng::navigationOf(*e).lastBuildMs();
  }
  state.counters["navmesh_ms"] = navMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReloadLevel1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct NullBuf : std::streambuf {
  int overflow(int c) override { return c; }
};

void BM_DemoSimulation(benchmark::State& state) {
  NullBuf nothing;
  std::ostream out(&nothing);
  app::DemoOptions opt;
  opt.scenesDir = HE_SOURCE_DIR "/scenes";
  opt.gameMinutes = static_cast<double>(state.range(0));
  opt.replay = true;
  opt.printLog = false;
  double sim = 0, wall = 0, rss = 0;
  for (auto _ : state) {
    const app::DemoResult r = app::runDemo(opt, out);
    if (!r.error.empty()) state.SkipWithError("demo");
    sim += r.gameSeconds;
    wall += r.wallSeconds;
    rss = std::max(rss, r.rssPeakMiB);
  }
  state.counters["sim_s_per_wall_s"] = wall > 0 ? sim / wall : 0;
  state.counters["rss_peak_MiB"] = rss;
}
BENCHMARK(BM_DemoSimulation)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
