// The engine the level benchmarks start from: every game type registered, the console quiet
// and the shipped build list set, so that a benchmark's timed part is only the load it measures.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/runner.h"
#include "engine/core/engine.h"
#include "engine/scene/scene_file.h"

// `navCache` sets the baked-mesh folder ("" switches the files off); none keeps the default.
inline std::unique_ptr<eng::Engine> shippedEngine(benchmark::State& state,
                                                  const std::optional<std::string>& navCache = std::nullopt) {
  auto e = std::make_unique<eng::Engine>();
  if (navCache) e->setSetting("navCache", *navCache);
  app::registerAllTypes(e->registry());
  e->log().setConsole(false);
  std::vector<eng::BuildEntry> list;
  if (!eng::loadBuildList(*e, HE_SOURCE_DIR "/scenes/build.json", list).ok()) state.SkipWithError("build list");
  e->setBuildList(list);
  return e;
}
