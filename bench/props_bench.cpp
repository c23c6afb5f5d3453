// The desktop player's generated props for level 1: every fixed prop, and every layout that
// level 1's dressing names (what the renderer makes at start-up and on first sight).
#include <benchmark/benchmark.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/desktop/props.h"

namespace {

// The laid-out props of a scene file, with their layouts.
void layoutsOf(const nlohmann::json& o, std::vector<std::pair<std::string, app::PropParams>>& out) {
  std::string mesh;
  app::PropParams p;
  bool laid = false;
  for (const auto& c : o.value("components", nlohmann::json::array())) {
    if (c.value("type", "") == "MeshRenderer") mesh = c.value("mesh", "");
    if (c.value("type", "") == "PropLayout") {
      laid = true;
      p.seed = c.value("seed", 1);
      p.pieces = c.value("pieces", 12);
      p.text = c.value("text", "");
    }
  }
  if (laid) out.emplace_back(mesh, p);
  for (const auto& ch : o.value("children", nlohmann::json::array())) layoutsOf(ch, out);
}

void BM_FixedProps(benchmark::State& state) {
  size_t floats = 0;
  for (auto _ : state)
    for (const char* name : app::kPropMeshes) floats += app::propVertices(name).size();
  state.counters["vertices"] = static_cast<double>(floats / app::kPropStride) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FixedProps)->Unit(benchmark::kMillisecond);

void BM_Level1Layouts(benchmark::State& state) {
  std::ifstream in(HE_SOURCE_DIR "/scenes/level1.json");
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  std::vector<std::pair<std::string, app::PropParams>> layouts;
  if (!doc.is_discarded())
    for (const auto& o : doc["objects"]) layoutsOf(o, layouts);
  if (layouts.empty()) state.SkipWithError("level 1 has no laid-out props");
  size_t floats = 0;
  for (auto _ : state)
    for (const auto& [mesh, p] : layouts) floats += app::propVertices(mesh, p).size();
  state.counters["layouts"] = static_cast<double>(layouts.size());
  state.counters["vertices"] = static_cast<double>(floats / app::kPropStride) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Level1Layouts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
