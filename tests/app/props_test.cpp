// The props fill the unit box their object's scale stretches, and no more: what is drawn
// matches the box collider it stands in. The laid-out ones follow their layout; unknown names
// give nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/desktop/props.h"
#include "tests/support/case_name.h"

namespace {

struct Bounds {
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
};

// The bounds of a prop's vertices, checking each normal is of unit length and each glow 0 or 1.
Bounds boundsOf(const std::vector<float>& v, const std::string& name) {
  Bounds b;
  for (size_t i = 0; i < v.size(); i += app::kPropStride) {
    for (int a = 0; a < 3; ++a) {
      b.lo[a] = std::min(b.lo[a], v[i + a]);
      b.hi[a] = std::max(b.hi[a], v[i + a]);
    }
    EXPECT_NEAR(std::hypot(v[i + 3], v[i + 4], v[i + 5]), 1.0f, 1e-4f) << name;
    EXPECT_TRUE(v[i + 6] == 0.0f || v[i + 6] == 1.0f) << name;
  }
  return b;
}

bool laidOut(const std::string& name) {
  return name == "debris" || name == "stain" || name == "grime" || name == "lettering";
}

class Prop : public ::testing::TestWithParam<const char*> {};

TEST_P(Prop, StaysInsideTheUnitBoxAndTheFixedOnesFillIt) {
  const std::string name = GetParam();
  const std::vector<float> v = app::propVertices(name, {3, 20, "EXIT 01"});
  ASSERT_EQ(v.size() % (3 * app::kPropStride), 0u) << "whole triangles";
  ASSERT_GT(v.size(), 12u * 3 * app::kPropStride) << "more than a couple of faces";
  const Bounds b = boundsOf(v, name);
  for (int a = 0; a < 3; ++a) {
    EXPECT_GE(b.lo[a], -0.5f - 1e-5f) << name << " axis " << a;
    EXPECT_LE(b.hi[a], 0.5f + 1e-5f) << name << " axis " << a;
    if (!laidOut(name)) {
      EXPECT_GT(b.hi[a] - b.lo[a], 0.96f) << name << " spans its box on axis " << a;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Meshes, Prop, ::testing::ValuesIn(app::kPropMeshes),
                         support::ByText{});

TEST(PropLayout, TheSameLayoutGivesTheSameMeshAndAnotherSeedOrCountAnotherOne) {
  for (const char* name : {"debris", "stain", "grime"}) {
    const auto a = app::propVertices(name, {5, 10, ""});
    EXPECT_EQ(a, app::propVertices(name, {5, 10, ""})) << name;
    EXPECT_NE(a, app::propVertices(name, {6, 10, ""})) << name;
    EXPECT_GT(app::propVertices(name, {5, 20, ""}).size(), a.size()) << name << ": more pieces, more triangles";
  }
}

TEST(PropLayout, LetteringSpellsItsTextAcrossTheBox) {
  struct Case {
    const char* text;
    bool drawn;
  };
  // Letters are drawn; spaces and characters the letters lack are gaps.
  for (const Case& c : {Case{"", false}, Case{" ", false}, Case{"a", false}, Case{"I", true}, Case{"EXIT ->", true}}) {
    const auto v = app::propVertices("lettering", {1, 12, c.text});
    EXPECT_EQ(!v.empty(), c.drawn) << '"' << c.text << '"';
  }
  // "I" alone fills the box's width with its serifs; "II" leaves the gap between its letters.
  const Bounds one = boundsOf(app::propVertices("lettering", {1, 12, "I"}), "I");
  EXPECT_GT(one.hi[0] - one.lo[0], 0.55f);
  const auto two = app::propVertices("lettering", {1, 12, "I I"});
  const Bounds b = boundsOf(two, "I I");
  EXPECT_NEAR(b.hi[1] - b.lo[1], 1.0f, 1e-5f) << "seven rows fill the height";
  for (size_t i = 0; i < two.size(); i += app::kPropStride)
    EXPECT_FALSE(two[i] > -0.1f && two[i] < 0.1f) << "nothing in the space between the letters";
}

TEST(PropLamp, OnlyTheBulbTakesTheEmission) {
  const auto v = app::propVertices("lamp");
  float glowingTop = -1e9f, darkBottom = 1e9f;
  for (size_t i = 0; i < v.size(); i += app::kPropStride) {
    if (v[i + 6] > 0.5f) glowingTop = std::max(glowingTop, v[i + 1]);
    else darkBottom = std::min(darkBottom, v[i + 1]);
  }
  EXPECT_LT(glowingTop, 0.0f) << "the bulb hangs in the lower half";
  EXPECT_GT(darkBottom, -0.35f) << "the housing stays above the bulb's foot";
  EXPECT_LT(darkBottom, glowingTop) << "the shade reaches down round the bulb";
}

TEST(PropNames, AnUnknownNameGivesNothing) {
  EXPECT_TRUE(app::propVertices("box").empty());
  EXPECT_TRUE(app::propVertices("").empty());
}

}  // namespace
