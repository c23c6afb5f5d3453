// A small sample component for the headless sample scene: a lamp that counts down in game
// time and lights itself, writing the log as it goes.
#pragma once

#include "engine/core/engine.h"

namespace app {

class SampleLamp : public eng::ComponentOf<SampleLamp> {
 public:
  static constexpr const char* kTypeName = "SampleLamp";
  static void describe(eng::TypeBuilder<SampleLamp>& b);
  int countdown = 3;  ///< Seconds of game time before the lamp lights.
  bool lit = false;

  void start() override { startSequence(Countdown()); }
  void Light();
  /// Starts the countdown again (a second copy runs beside a running one).
  void Restart() { startSequence(Countdown()); }

 private:
  eng::Sequence Countdown();
};

}  // namespace app
