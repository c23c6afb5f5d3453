// libFuzzer target: any bytes as a scene file. Loading must end with a scene or one error,
// never a crash, a leak or a hang; a loaded scene then runs a few frames.
#include <cstddef>
#include <cstdint>

#include "app/runner.h"
#include "engine/core/engine.h"
#include "engine/scene/scene_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    app::registerAllTypes();
    return true;
  }();
  (void)registered;
  const eng::Json doc = eng::Json::parse(data, data + size, nullptr, false);
  if (doc.is_discarded()) return 0;
  eng::Engine e;
  e.log().setConsole(false);
  e.log().setCapture(false);
  e.setBuildList({{"Fuzz", [&doc](eng::Engine& en, eng::Scene& s) { return eng::buildScene(en, s, doc, "fuzz.json"); }}});
  if (e.loadSceneNow("Fuzz").empty()) e.run(3, 0.02);
  return 0;
}
