// The touch controls: buttons kept off the HUD's texts and the stick, the stick's axes, and
// which fingers the controls take and which go on to the UI.
#include "app/touch_controls.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Sizes are in window pixels. With a ratio of 2 the least button radius accepted below, 28, comes
// to 56 pixels.
constexpr float kW = 1688, kH = 780, kRatio = 2;  // a phone on its side

// Clamping the centre to the rectangle gives the rectangle's nearest point, and the circle
// overlaps when that point is closer than its radius. A centre at (100, 130) over a text ending at
// y = 120 is 10 away, so a radius of 56 overlaps. A centre inside gives distance 0, and merely
// touching doesn't count.
bool overlaps(const app::TouchButton& b, const eng::UIRect& r) {
  const float nx = std::clamp(b.x, r.x, r.x + r.w), ny = std::clamp(b.y, r.y, r.y + r.h);
  return std::hypot(b.x - nx, b.y - ny) < b.radius;
}

// The name becomes the test's suffix, so it must be unique and hold only characters that
// GoogleTest allows in names.
struct LayoutCase {
  const char* name;
  std::vector<eng::UIRect> texts;
};

class TouchLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TouchLayout, EveryButtonIsShownForThumbsAndClearOfTextsStickAndOthers) {
  app::TouchControls c;
  c.layout(kW, kH, kRatio, GetParam().texts);
  const auto& bs = c.buttons();
  // The count is the same for every set of texts: a button may be moved to make room but not
  // dropped.
  ASSERT_EQ(bs.size(), 6u);
  for (size_t i = 0; i < bs.size(); ++i) {
    const auto& b = bs[i];
    SCOPED_TRACE(b.label);
    EXPECT_GE(b.radius, 28.0f * kRatio) << "smaller than a thumb";
    EXPECT_GE(b.x - b.radius, 0);
    EXPECT_LE(b.x + b.radius, kW);
    EXPECT_GE(b.y - b.radius, 0);
    EXPECT_LE(b.y + b.radius, kH);
    for (const eng::UIRect& t : GetParam().texts) EXPECT_FALSE(overlaps(b, t)) << "over a text at " << t.x << "," << t.y;
    EXPECT_GE(std::hypot(b.x - c.stickX(), b.y - c.stickY()), b.radius + c.stickRadius());
    // Starting j below i compares each pair once. Circles may touch, as the centres need only be
    // as far apart as the two radii together.
    for (size_t j = 0; j < i; ++j) EXPECT_GE(std::hypot(b.x - bs[j].x, b.y - bs[j].y), b.radius + bs[j].radius);
  }
}

// In "bands" the column covers x from 1428 to 1688 and y down to 468, so the buttons have to find
// room left of it or beneath it, and below the top 150 pixels.
INSTANTIATE_TEST_SUITE_P(
    Texts, TouchLayout,
    ::testing::Values(LayoutCase{"none", {}},
                      // A tally in the top right corner and a hint along the bottom right.
                      LayoutCase{"corners", {{kW - 500, 0, 500, 120}, {kW - 700, kH - 90, 700, 90}}},
                      // A bar of text across the whole top and a column down the right edge.
                      LayoutCase{"bands", {{0, 0, kW, 150}, {kW - 260, 0, 260, kH * 0.6f}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TouchStick, DragGivesTurnAndMoveAxesWithADeadZoneAndLettingGoStops) {
  app::TouchControls c;
  c.layout(kW, kH, kRatio, {});
  eng::Input in;
  const float x0 = c.stickX(), y0 = c.stickY(), r = c.stickRadius();
  ASSERT_TRUE(c.fingerDown(7, x0, y0, in));
  struct Row {
    float dx, dy;  // in stick radii
    float horizontal, vertical;
  };
  // The rows trace the dead zone of 0.15 radii. A drag of 0.05 each way is about 0.07 long and
  // gives 0. Half a radius to the left gives -(0.5 - 0.15) / 0.85, about -0.41, so the axis grows
  // from 0 at the zone's edge to 1 at the rim. Three radii down is held to -1. Screen y grows
  // downwards, hence the opposite sign on the vertical axis.
  for (const Row& row : {Row{0.05f, -0.05f, 0, 0}, Row{0, -1, 0, 1}, Row{0, 3, 0, -1}, Row{1, 0, 1, 0},
                         Row{-0.5f, 0, -(0.5f - 0.15f) / 0.85f, 0}}) {
    ASSERT_TRUE(c.fingerMove(7, x0 + row.dx * r, y0 + row.dy * r, in));
    in.beginFrame();
    EXPECT_NEAR(in.axis(eng::action::Horizontal), row.horizontal, 1e-4) << row.dx << "," << row.dy;
    EXPECT_NEAR(in.axis(eng::action::Vertical), row.vertical, 1e-4) << row.dx << "," << row.dy;
  }
  EXPECT_TRUE(c.fingerUp(7, in));
  in.beginFrame();
  EXPECT_EQ(in.axis(eng::action::Horizontal), 0);
  EXPECT_EQ(in.axis(eng::action::Vertical), 0);
  EXPECT_FALSE(c.stickHeld());
}

// Two fingers with different ids work at once, and lifting one must not disturb what the other
// holds.
TEST(TouchButtons, AFingerHoldsItsButtonsActionUntilLiftedWhileTheStickMoves) {
  app::TouchControls c;
  c.layout(kW, kH, kRatio, {});
  eng::Input in;
  const app::TouchButton* interact = nullptr;
  for (const auto& b : c.buttons())
    if (std::string(b.action) == eng::action::Interact) interact = &b;
  ASSERT_NE(interact, nullptr);
  ASSERT_TRUE(c.fingerDown(1, interact->x, interact->y, in));
  ASSERT_TRUE(c.fingerDown(2, c.stickX(), c.stickY(), in));
  ASSERT_TRUE(c.fingerMove(2, c.stickX(), c.stickY() - c.stickRadius(), in));
  in.beginFrame();
  EXPECT_TRUE(in.buttonDown(eng::action::Interact));
  EXPECT_EQ(in.axis(eng::action::Vertical), 1);
  // A second frame without new events: the action must still be held, not just pressed for one
  // frame.
  in.beginFrame();
  EXPECT_TRUE(in.button(eng::action::Interact)) << "held to hide";
  EXPECT_TRUE(c.fingerUp(1, in));
  in.beginFrame();
  EXPECT_TRUE(in.buttonUp(eng::action::Interact));
  EXPECT_EQ(in.axis(eng::action::Vertical), 1) << "the stick's finger is still down";
  // Finger 2 was never lifted, so this alone has to bring the stick's axis back to 0.
  c.releaseAll(in);
  in.beginFrame();
  EXPECT_EQ(in.axis(eng::action::Vertical), 0);
}

// A false result tells the caller to pass the event on. A finger refused when it lands must be
// refused for its move and lift too, so that the UI gets the whole gesture.
TEST(TouchButtons, FingersOnNoControlAreLeftToTheUI) {
  app::TouchControls c;
  c.layout(kW, kH, kRatio, {});
  eng::Input in;
  // The middle of the screen and the upper left are no control's.
  for (auto [x, y] : {std::pair{kW * 0.5f, kH * 0.5f}, std::pair{40.0f, 40.0f}}) {
    EXPECT_FALSE(c.fingerDown(3, x, y, in)) << x << "," << y;
    EXPECT_FALSE(c.fingerMove(3, x + 10, y, in));
    EXPECT_FALSE(c.fingerUp(3, in));
  }
  in.beginFrame();
  for (const auto& b : c.buttons()) EXPECT_FALSE(in.button(b.action)) << b.label;
}

}  // namespace
