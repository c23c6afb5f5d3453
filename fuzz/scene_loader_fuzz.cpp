// libFuzzer target: any bytes as a scene file. Loading must end with a scene or one error,
// never a crash, a leak or a hang, and the error is one line of bounded length; a loaded
// scene then runs a few frames.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/runner.h"
#include "engine/core/engine.h"
#include "engine/scene/scene_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  eng::Json doc;
  std::string err = eng::parseJson(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json", doc).message();
  if (err.empty()) {
    eng::Engine e;
    app::registerAllTypes(e.registry());
    e.log().setConsole(false);
    e.log().setCapture(false);
    e.setBuildList({{"Fuzz", [&doc](eng::Engine& en, eng::Scene& s) { return eng::buildScene(en, s, doc, "fuzz.json"); }}});
    err = e.loadSceneNow("Fuzz").message();
    if (err.empty()) e.run(3, 0.02);
  }
  if (err.size() > eng::kMaxErrorLine || err.find_first_of("\r\n") != std::string::npos) {
    std::fprintf(stderr, "error line of %zu bytes or with a line break: %.300s\n", err.size(), err.c_str());
    std::abort();
  }
  return 0;
}
