// The props fill the unit box their object's scale stretches, and no more: what is drawn
// matches the box collider it stands in. Unknown names give nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/desktop/props.h"

namespace {

class Prop : public ::testing::TestWithParam<const char*> {};

TEST_P(Prop, FillsTheUnitBoxAndStaysInsideIt) {
  const std::vector<float> v = app::propVertices(GetParam());
  ASSERT_EQ(v.size() % 18, 0u) << "whole triangles of six floats a vertex";
  ASSERT_GT(v.size(), 36u * 6 * 3) << "more than a couple of boxes";
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (size_t i = 0; i < v.size(); i += 6) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], v[i + a]);
      hi[a] = std::max(hi[a], v[i + a]);
    }
    EXPECT_NEAR(std::hypot(v[i + 3], v[i + 4], v[i + 5]), 1.0f, 1e-4f);
  }
  for (int a = 0; a < 3; ++a) {
    EXPECT_GE(lo[a], -0.5f - 1e-5f) << GetParam() << " axis " << a;
    EXPECT_LE(hi[a], 0.5f + 1e-5f) << GetParam() << " axis " << a;
    EXPECT_GT(hi[a] - lo[a], 0.96f) << GetParam() << " spans its box on axis " << a;
  }
}

INSTANTIATE_TEST_SUITE_P(Meshes, Prop, ::testing::ValuesIn(app::kPropMeshes));

TEST(PropNames, AnUnknownNameGivesNothing) {
  EXPECT_TRUE(app::propVertices("box").empty());
  EXPECT_TRUE(app::propVertices("").empty());
}

}  // namespace
