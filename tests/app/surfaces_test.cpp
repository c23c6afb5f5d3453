// The generated surface patterns: each tiles without a seam, keeps the material's colour on
// average, and carries relief that a light can bring out; unknown names give nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "app/desktop/surfaces.h"
#include "engine/media/assets.h"
#include "tests/support/case_name.h"

namespace {

class Surface : public ::testing::TestWithParam<const char*> {};

TEST_P(Surface, TilesKeepsColourAndHasRelief) {
  constexpr int n = 64;
  const std::vector<uint8_t> t = app::makeSurface(GetParam(), n);
  ASSERT_EQ(t.size(), static_cast<size_t>(n * n * 4));
  auto at = [&](int x, int y, int c) { return static_cast<double>(t[(static_cast<size_t>(y) * n + x) * 4 + c]); };
  double albedo = 0, slope = 0, seam = 0, inner = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      albedo += at(x, y, 2);
      slope += std::abs(at(x, y, 0) - 128) + std::abs(at(x, y, 1) - 128);
    }
  // Neighbour differences across the wrap edge against those between two inner columns.
  for (int y = 0; y < n; ++y)
    for (int c = 0; c < 4; ++c) {
      seam += std::abs(at(n - 1, y, c) - at(0, y, c)) + std::abs(at(y, n - 1, c) - at(y, 0, c));
      inner += std::abs(at(n / 2 - 1, y, c) - at(n / 2, y, c)) + std::abs(at(y, n / 2 - 1, c) - at(y, n / 2, c));
    }
  albedo /= n * n;
  slope /= n * n;
  EXPECT_NEAR(albedo, 127.5, 20) << "the material's colour is kept on average";
  EXPECT_GT(slope, 3) << "the surface has relief";
  EXPECT_LT(seam, inner * 2.5 + 4 * n) << "no seam where the tile repeats";
}

INSTANTIATE_TEST_SUITE_P(Patterns, Surface, ::testing::ValuesIn(eng::kSurfacePatterns),
                         support::ByText{});

TEST(SurfaceNames, AnUnknownPatternGivesNothingAndFlatIsNotAPattern) {
  EXPECT_TRUE(app::makeSurface("marble", 64).empty());
  EXPECT_TRUE(app::makeSurface("none", 64).empty());
  EXPECT_TRUE(eng::isSurfacePattern("none"));
  EXPECT_FALSE(eng::isSurfacePattern("marble"));
  // Distinct patterns, not one texture under five names.
  EXPECT_NE(app::makeSurface("wood", 32), app::makeSurface("metal", 32));
}

}  // namespace
