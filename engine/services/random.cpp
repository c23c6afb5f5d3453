// Uniform draws on a 64-bit Mersenne twister. The integer range is our own rather than the
// standard library's distribution, whose draws differ between standard libraries: with it the
// same seed plays the same game in every build.
#include "engine/services/random.h"

namespace eng {

namespace {
// A 64 x 64 -> 128-bit product; __extension__ keeps pedantic builds quiet about the type.
__extension__ using U128 = unsigned __int128;
}  // namespace

float Random::range(float a, float b) {
  // 24 bits of randomness over the closed interval [0, 2^24 - 1] reach both ends.
  constexpr uint32_t kSteps = (1u << 24) - 1;
  const auto r = static_cast<uint32_t>(gen_() >> 40);
  const float t = static_cast<float>(r) / static_cast<float>(kSteps);
  return a + (b - a) * t;
}

int Random::range(int a, int b) {
  if (b <= a) return a;
  // Multiply-and-shift with rejection of the biased low products (Lemire's method), on the
  // full 64 bits of a draw.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(b) - a);
  U128 product = static_cast<U128>(gen_()) * span;
  auto low = static_cast<uint64_t>(product);
  if (low < span) {
    const uint64_t threshold = (0 - span) % span;
    while (low < threshold) {
      product = static_cast<U128>(gen_()) * span;
      low = static_cast<uint64_t>(product);
    }
  }
  return static_cast<int>(static_cast<int64_t>(a) + static_cast<int64_t>(product >> 64));
}

}  // namespace eng
