// horror-escape: the command line. Until the game's scenes exist it runs a small headless
// sample: one object with a component whose timed sequence writes the log.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/engine.h"

namespace {

// A lamp that counts down in game time and switches itself on.
class SampleLamp : public eng::ComponentOf<SampleLamp> {
 public:
  static constexpr const char* kTypeName = "SampleLamp";
  static void describe(eng::TypeBuilder<SampleLamp>& b) {
    b.field("countdown", &SampleLamp::countdown).min(0);
    b.state("lit", &SampleLamp::lit);
    b.op("Light", &SampleLamp::Light);
  }

  int countdown = 3;
  bool lit = false;

  void start() override { startSequence(Countdown()); }
  void Light() {
    lit = true;
    engine().log().info("The lamp is lit at " + std::to_string(engine().time().time) + " s");
  }

 private:
  eng::Sequence Countdown() {
    for (int i = countdown; i > 0; --i) {
      engine().log().info(std::to_string(i) + "...");
      co_await eng::waitSeconds(1.0);
    }
    invoke("Light", 0.5);
  }
};

int runSample() {
  eng::Engine engine;
  engine.setBuildList({{"Sample", [](eng::Engine& e, eng::Scene&) {
                          e.createObject("Lamp").addComponent<SampleLamp>();
                          return std::string();
                        }}});
  if (auto err = engine.loadSceneNow("Sample"); !err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 2;
  }
  for (int i = 0; i < 250; ++i) engine.frame(0.02);
  std::printf("sample: %llu frames, %.2f game seconds\n",
              static_cast<unsigned long long>(engine.time().frameCount), engine.time().time);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: horror-escape [--help]\n  runs the headless sample\n");
    return 0;
  }
  return runSample();
}
