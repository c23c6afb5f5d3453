// Uniform draws on a 64-bit Mersenne twister.
#include "engine/services/random.h"

namespace eng {

float Random::range(float a, float b) {
  // 24 bits of randomness over the closed interval [0, 2^24 - 1] reach both ends.
  constexpr uint32_t kSteps = (1u << 24) - 1;
  const auto r = static_cast<uint32_t>(gen_() >> 40);
  const float t = static_cast<float>(r) / static_cast<float>(kSteps);
  return a + (b - a) * t;
}

int Random::range(int a, int b) {
  if (b <= a) return a;
  std::uniform_int_distribution<int64_t> d(a, static_cast<int64_t>(b) - 1);
  return static_cast<int>(d(gen_));
}

}  // namespace eng
