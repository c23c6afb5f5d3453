// Scene loading figures: a scene of 100,000 sibling objects (parse and build), objects at
// the deepest nesting allowed, and the refusals of a value nested 100,000 deep and of a bad
// byte after a 20 MB string.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "engine/media/media.h"
#include "engine/scene/scene_file.h"

namespace {

std::string siblings(int n) {
  std::string objects;
  for (int i = 0; i < n; ++i) objects += (i ? "," : "") + std::string(R"({"name":"o)") + std::to_string(i) + "\"}";
  return R"({"format":1,"objects":[)" + objects + "]}";
}

std::string nested(int n) {
  std::string open, close;
  for (int i = 0; i < n; ++i) {
    open += R"({"name":"a","children":[)";
    close += "]}";
  }
  return R"({"format":1,"objects":[)" + open + close + "]}";
}

// Parses `text` and builds it as a scene, which must load or be refused as expected.
void load(benchmark::State& state, const std::string& text, bool expectLoaded) {
  eng::Engine e;
  e.log().setConsole(false);
  for (auto _ : state) {
    std::string err;
    e.setBuildList({{"S", [&](eng::Engine& en, eng::Scene& s) {
                       eng::Json doc;
                       if (eng::Status perr = eng::parseJson(text, "bench.json", doc); !perr.ok()) return perr;
                       return eng::buildScene(en, s, doc, "bench.json");
                     }}});
    err = e.loadSceneNow("S").message();
    if (err.empty() != expectLoaded) state.SkipWithError(("unexpected result: " + err).c_str());
    benchmark::DoNotOptimize(err);
  }
}

void BM_LoadSiblings(benchmark::State& state) {
  const std::string text = siblings(static_cast<int>(state.range(0)));
  load(state, text, true);
  state.counters["objects"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_LoadSiblings)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LoadDeepest(benchmark::State& state) { load(state, nested(eng::kMaxObjectDepth), true); }
BENCHMARK(BM_LoadDeepest)->Unit(benchmark::kMicrosecond);

void BM_RefuseDeepValue(benchmark::State& state) {
  load(state, std::string(100000, '[') + std::string(100000, ']'), false);
}
BENCHMARK(BM_RefuseDeepValue)->Unit(benchmark::kMicrosecond);

void BM_RefuseBadByteAfterLongString(benchmark::State& state) {
  load(state, "{\"name\": \"" + std::string(20 << 20, 'z') + "\x01\"}", false);
}
BENCHMARK(BM_RefuseBadByteAfterLongString)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
