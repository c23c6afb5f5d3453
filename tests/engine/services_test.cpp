// Input edges, seeded random numbers and the fixed clock.
#include <gtest/gtest.h>

#include "engine/core/engine.h"

namespace {

TEST(Input, PressAndReleaseAreVisibleForExactlyOneFrame) {
  eng::Engine e;
  auto& in = e.input();
  in.press("Sprint");
  EXPECT_FALSE(in.buttonDown("Sprint")) << "visible from the next frame";
  e.frame(0.02);
  EXPECT_TRUE(in.buttonDown("Sprint"));
  EXPECT_TRUE(in.button("Sprint"));
  e.frame(0.02);
  EXPECT_FALSE(in.buttonDown("Sprint"));
  EXPECT_TRUE(in.button("Sprint"));
  in.release("Sprint");
  e.frame(0.02);
  EXPECT_TRUE(in.buttonUp("Sprint"));
  EXPECT_FALSE(in.button("Sprint"));
  e.frame(0.02);
  EXPECT_FALSE(in.buttonUp("Sprint"));
}

TEST(Input, PressAndReleaseInOneFrameGiveBothEdges) {
  eng::Engine e;
  e.input().press("Fire2");
  e.input().release("Fire2");
  e.frame(0.02);
  EXPECT_TRUE(e.input().buttonDown("Fire2"));
  EXPECT_TRUE(e.input().buttonUp("Fire2"));
  EXPECT_FALSE(e.input().button("Fire2"));
}

TEST(Input, AxesAreClampedAndReleaseOfUnheldButtonIsIgnored) {
  eng::Engine e;
  e.input().setAxis("Horizontal", 3.0f);
  e.input().release("Map");
  e.frame(0.02);
  EXPECT_FLOAT_EQ(e.input().axis("Horizontal"), 1.0f);
  EXPECT_FALSE(e.input().buttonUp("Map"));
  EXPECT_FLOAT_EQ(e.input().axis("Vertical"), 0.0f);
}

TEST(Random, SameSeedSameNumbersAndRangesHold) {
  eng::Random a(7), b(7);
  bool sawLow = false, sawHigh = false;
  for (int i = 0; i < 20000; ++i) {
    const float x = a.range(0.0f, 1.0f);
    EXPECT_EQ(x, b.range(0.0f, 1.0f));
    ASSERT_GE(x, 0.0f);
    ASSERT_LE(x, 1.0f);
    const int n = a.range(3, 6);
    b.range(3, 6);
    ASSERT_GE(n, 3);
    ASSERT_LT(n, 6) << "the upper end of an integer range is excluded";
    sawLow |= n == 3;
    sawHigh |= n == 5;
  }
  EXPECT_TRUE(sawLow && sawHigh);
  EXPECT_EQ(a.range(4, 4), 4);
}

TEST(Clock, FixedClockRunsOnWithRealFrameTime) {
  eng::Engine e;
  e.setClock(std::make_unique<eng::FixedClock>(1'700'000'000'000, "Asia/Shanghai"));
  e.setTimeScale(0);
  e.run(50, 0.02);
  EXPECT_EQ(e.clock().unixMillis(), 1'700'000'001'000);
  EXPECT_EQ(e.clock().timeZone(), "Asia/Shanghai");
}

}  // namespace
