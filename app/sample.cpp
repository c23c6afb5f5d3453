// The sample lamp's countdown.
#include "app/sample.h"
#include "engine/core/describe.h"

#include <cstdio>

namespace app {

// Counts down once a second in a sequence, then calls Light by name, which sets the flag and logs
// the game time.
void SampleLamp::Light() {
  lit = true;
  char buf[64];
  std::snprintf(buf, sizeof buf, "The lamp is lit at %.2f s", engine().time().time);
  engine().log().info(buf);
}

eng::Sequence SampleLamp::Countdown() {
  for (int i = countdown; i > 0; --i) {
    engine().log().info(std::to_string(i) + "...");
    co_await eng::waitSeconds(1.0);
  }
  // With countdown 3 the lamp lights after about 3.5 seconds; with 0 the loop is skipped and only
  // the half second remains.
  invoke("Light", 0.5);
}


void SampleLamp::describe(eng::TypeBuilder<SampleLamp>& b) {
  b.field("countdown", &SampleLamp::countdown).unit("game seconds").min(0).max(60);
  b.state("lit", &SampleLamp::lit);
  b.op("Light", &SampleLamp::Light);
  b.op("Restart", &SampleLamp::Restart);
}

}  // namespace app

// The type description of this file's component.
template const eng::TypeInfo& eng::typeOf<app::SampleLamp>();
