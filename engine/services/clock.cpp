// The system clock reads the real time.
#include "engine/services/clock.h"

#include <chrono>

namespace eng {

int64_t SystemClock::unixMillis() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace eng
