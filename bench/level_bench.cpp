// Level 1 as a player meets it: the time to load it (scene file, physics, navigation mesh),
// and the headless simulation speed of the demo's bot playing it (simulated seconds per
// wall second, with its resident memory).
#include <benchmark/benchmark.h>

#include <memory>
#include <ostream>
#include <streambuf>

#include "app/demo.h"
#include "app/runner.h"
#include "engine/core/engine.h"
#include "engine/navigation/navigation.h"
#include "engine/scene/scene_file.h"

namespace {

void BM_LoadLevel1(benchmark::State& state) {
  double navMs = 0;
  for (auto _ : state) {
    // A fresh engine each time: a level loaded again into the same engine keeps its mesh.
    state.PauseTiming();
    auto e = std::make_unique<eng::Engine>();
    app::registerAllTypes(e->registry());
    e->log().setConsole(false);
    std::vector<eng::BuildEntry> list;
    if (!eng::loadBuildList(*e, HE_SOURCE_DIR "/scenes/build.json", list).ok()) state.SkipWithError("build list");
    e->setBuildList(list);
    state.ResumeTiming();
    if (!e->loadSceneNow("1").ok()) state.SkipWithError("load");
    navMs += eng::navigationOf(*e).lastBuildMs();
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
  state.counters["navmesh_ms"] = navMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LoadLevel1)->Unit(benchmark::kMillisecond);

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
