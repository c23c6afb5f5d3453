// Height, albedo and gloss fields per pattern from tiling Perlin noise; slopes from the height.
#include "app/desktop/surfaces.h"

#include <stb_perlin.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace app {

namespace {

// Tiling noise at `freq` cells across the tile (u, v in 0..1), roughly -1..1.
float noise(float u, float v, int fu, int fv, float seed) {
  // The seed is the third noise coordinate, so each seed picks another slice of the same noise.
  // stb_perlin wants wrap counts that are powers of two up to 256; because fu and fv also scale u
  // and v, the pattern at 1 meets the one at 0.
  return stb_perlin_noise3(u * static_cast<float>(fu), v * static_cast<float>(fv), seed, fu, fv, 0);
}

// Sums octaves at doubling frequency and halving weight, then divides by the total weight so the
// range does not grow with the count. With freq 8 and 4 octaves the cells are 8, 16, 32 and 64 and
// the weights sum to 1.875.
float fbm(float u, float v, int freq, int octaves, float seed) {
  float sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    const int f = std::min(freq << o, 256);
    sum += noise(u, v, f, f, seed + static_cast<float>(o) * 7.31f) * amp;
    norm += amp;
    amp *= 0.5f;
  }
  return sum / norm;
}

// A repeatable value in 0..1 per integer cell.
float cellHash(int x, int y) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<float>(h & 0xffffu) / 65535.0f;
}

// Only differences in height matter, since makeSurface turns them into slopes.
struct Texel {
  float height, albedo, gloss;  // albedo and gloss as factors around 1
};

// Noise above 0.45 becomes a pit: 0.65 gives 0.5, which lowers the height by 0.5, the albedo by
// 0.125 and the gloss from 0.6 to 0.45.
Texel concrete(float u, float v) {
  const float pits = std::max(noise(u, v, 64, 64, 3.1f) - 0.45f, 0.0f) * 2.5f;
  const float h = 0.55f * fbm(u, v, 8, 4, 0.5f) - pits;
  const float a = 1.0f + 0.22f * fbm(u, v, 4, 3, 1.7f) + 0.1f * noise(u, v, 32, 32, 9.2f) - 0.25f * pits;
  return {h, a, 0.6f - 0.3f * pits};
}

Texel plaster(float u, float v) {
  const float stain = std::max(fbm(u, v, 4, 3, 2.2f) - 0.1f, 0.0f);
  const float h = 0.25f * fbm(u, v, 16, 3, 5.5f);
  return {h, 1.0f + 0.1f * fbm(u, v, 2, 3, 8.8f) - 0.45f * stain, 0.5f};
}

Texel tiles(float u, float v) {
  constexpr int kTiles = 4;
  const float tu = u * kTiles, tv = v * kTiles;
  const int cx = static_cast<int>(std::floor(tu)), cy = static_cast<int>(std::floor(tv));
  const float fx = tu - static_cast<float>(cx), fy = tv - static_cast<float>(cy);
  // Distance to the nearest side as a fraction of the tile: 0 at the border, 0.5 in the middle.
  // Below 0.035 is the joint; from there the bevel rises to full height at 0.08.
  const float edge = std::min({fx, 1 - fx, fy, 1 - fy});
  const float wear = fbm(u, v, 8, 3, 4.4f);
  if (edge < 0.035f) return {-0.6f, 0.55f, 0.2f};
  const float bevel = std::min(edge / 0.08f, 1.0f);
  const float tint = (cellHash(cx % kTiles, cy % kTiles) - 0.5f) * 0.25f;
  return {0.3f * bevel - 0.15f * std::max(wear, 0.0f), 1.05f + tint - 0.2f * std::max(wear - 0.2f, 0.0f), 1.6f - wear};
}

Texel wood(float u, float v) {
  // Eight whole ring cycles across v let the sine join up at the tile's edge; the noise only bends
  // them.
  const float t = v * 8 + 1.6f * fbm(u, v, 2, 3, 6.6f);
  const float ring = 0.5f + 0.5f * std::sin(t * 2 * std::numbers::pi_v<float>);
  const float grain = noise(u, v, 4, 128, 1.3f);
  return {0.2f * ring + 0.12f * grain, 0.8f + 0.35f * ring + 0.12f * grain, 0.9f};
}

Texel metal(float u, float v) {
  const float brush = noise(u, v, 2, 128, 2.9f);
  const float rust = std::clamp((fbm(u, v, 4, 4, 7.7f) - 0.2f) * 4.0f, 0.0f, 1.0f);
  // Scratches follow the lines where the noise passes through zero, as only values within 0.02 of
  // it count.
  const float scratch = std::max(std::abs(noise(u, v, 16, 2, 0.3f)) < 0.02f ? 1.0f : 0.0f, 0.0f);
  return {0.08f * brush - 0.3f * rust * fbm(u, v, 32, 2, 3.3f) - 0.2f * scratch,
          1.0f + 0.08f * brush - 0.35f * rust + 0.2f * scratch, 1.6f - 1.3f * rust};
}

}  // namespace

std::vector<uint8_t> makeSurface(const std::string& pattern, int size) {
  assert(size >= 8 && size <= 256 && (size & (size - 1)) == 0);
  Texel (*fn)(float, float) = nullptr;
  if (pattern == "concrete") fn = concrete;
  else if (pattern == "plaster") fn = plaster;
  else if (pattern == "tiles") fn = tiles;
  else if (pattern == "wood") fn = wood;
  else if (pattern == "metal") fn = metal;
  if (!fn) return {};
  const size_t n = static_cast<size_t>(size);
  // The whole field is filled first, because each slope needs the heights of neighbouring texels.
  std::vector<Texel> field(n * n);
  for (size_t y = 0; y < n; ++y)
    for (size_t x = 0; x < n; ++x)
      field[y * n + x] = fn(static_cast<float>(x) / static_cast<float>(size), static_cast<float>(y) / static_cast<float>(size));
  // Clamps before the cast, since converting an out-of-range float to an integer is undefined. 0.5
  // becomes 128.
  auto byte = [](float f) { return static_cast<uint8_t>(std::clamp(f * 255.0f + 0.5f, 0.0f, 255.0f)); };
  std::vector<uint8_t> out(n * n * 4);
  // Slopes in height per texel, scaled so that a detail one texel across shows under a grazing light.
  const float strength = 0.5f * static_cast<float>(size) / 64.0f;
  for (size_t y = 0; y < n; ++y)
    for (size_t x = 0; x < n; ++x) {
      // Indices wrap, so border slopes match across the seam. Adding n - 1 steps back one texel
      // without going below zero.
      auto h = [&](size_t xx, size_t yy) { return field[(yy % n) * n + (xx % n)].height; };
      const float du = (h(x + 1, y) - h(x + n - 1, y)) * 0.5f * strength;
      const float dv = (h(x, y + 1) - h(x, y + n - 1)) * 0.5f * strength;
      const Texel& t = field[y * n + x];
      uint8_t* p = &out[(y * n + x) * 4];
      // The sign is flipped: a height rising along u gives less than 0.5. At size 256 the strength
      // is 2, so neighbours 0.1 apart give du 0.1 and the byte 102.
      p[0] = byte(0.5f - std::clamp(du, -0.5f, 0.5f));
      p[1] = byte(0.5f - std::clamp(dv, -0.5f, 0.5f));
      p[2] = byte(t.albedo * 0.5f);
      p[3] = byte(t.gloss * 0.5f);
    }
  return out;
}

}  // namespace app
