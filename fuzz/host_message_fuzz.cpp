// libFuzzer target: any bytes as host messages, each an object name, a method and a value
// (three lines), delivered through the host bridge to a loaded scene of the build list and
// played for a few frames. Methods are drawn from every registered operation, or taken as
// written. No message may crash the game, leak or hang it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/runner.h"
#include "engine/core/engine.h"
#include "engine/host/host.h"
#include "engine/scene/scene_file.h"

namespace {

// One engine per scene of the build list, each kept loaded between inputs.
struct Slot {
  std::unique_ptr<eng::Engine> engine;
  std::string scene;
  int inputs = 0;
};

struct World {
  std::vector<Slot> slots;
  std::vector<std::string> ops;
};

World& world() {
  static World* w = [] {
    auto* w = new World();
    eng::Engine probe;
    app::registerAllTypes(probe.registry());
    std::vector<eng::BuildEntry> list;
    if (!eng::loadBuildList(probe, HE_SOURCE_DIR "/scenes/build.json", list).ok()) __builtin_trap();
    for (const auto& b : list) w->slots.push_back({nullptr, b.name, 0});
    for (const eng::TypeInfo* t : probe.registry().all())
      for (const eng::OpInfo& o : t->ops) w->ops.push_back(o.name);
    return w;
  }();
  return *w;
}

eng::Engine* engineFor(Slot& s) {
  // Loaded afresh now and then, so that state from earlier inputs cannot pile up for good.
  if (s.engine && ++s.inputs % 256 != 0) return s.engine.get();
  s.engine = std::make_unique<eng::Engine>();
  app::registerAllTypes(s.engine->registry());
  s.engine->log().setConsole(false);
  s.engine->log().setCapture(false);
  std::vector<eng::BuildEntry> list;
  if (!eng::loadBuildList(*s.engine, HE_SOURCE_DIR "/scenes/build.json", list).ok()) __builtin_trap();
  s.engine->setBuildList(list);
  if (!s.engine->loadSceneNow(s.scene).ok()) __builtin_trap();  // the repository's scenes load
  return s.engine.get();
}

std::string line(const uint8_t*& p, const uint8_t* end) {
  std::string s;
  while (p < end && *p != '\n') s += static_cast<char>(*p++);
  if (p < end) ++p;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  if (size < 2) return 0;
  // The first byte picks the scene; the rest are messages.
  eng::Engine& engine = *engineFor(w.slots[data[0] % w.slots.size()]);
  const uint8_t* p = data + 1;
  const uint8_t* end = data + size;
  for (int n = 0; p < end && n < 16; ++n) {
    std::string object = line(p, end);
    std::string method = line(p, end);
    std::string value = line(p, end);
    if (!method.empty() && static_cast<uint8_t>(method[0]) >= 0xF0)
      method = w.ops[static_cast<uint8_t>(method.size() > 1 ? method[1] : 0) % w.ops.size()];
    eng::hostOf(engine).post(std::move(object), std::move(method), std::move(value));
  }
  engine.run(3, 0.02);
  return 0;
}
