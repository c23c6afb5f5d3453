// Seeded random numbers: floats with both ends included, integers with the upper end excluded.
#pragma once

#include <cstdint>
#include <random>  // std::mt19937_64

namespace eng {

class Random {
 public:
  explicit Random(uint64_t seed = 1) : gen_(seed) {}
  void seed(uint64_t s) { gen_.seed(s); }
  /// Uniform float in [a, b]; both ends can come out.
  float range(float a, float b);
  /// Uniform integer in [a, b); returns a when b <= a.
  int range(int a, int b);
  /// Uniform float in [0, 1].
  float value() { return range(0.0f, 1.0f); }

 private:
  std::mt19937_64 gen_;
};

}  // namespace eng
