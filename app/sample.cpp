// The sample lamp's countdown.
#include "app/sample.h"

#include <cstdio>

namespace app {

// Counts down in a resumable sequence, logging each number, then has Light called by name to light
// the lamp.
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
  // A countdown of 0 skips the loop, leaving just this delay.
  invoke("Light", 0.5);
}

}  // namespace app
