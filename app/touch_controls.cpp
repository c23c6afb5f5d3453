// The touch controls' layout and finger tracking.
#include "app/touch_controls.h"

#include <algorithm>
#include <cmath>

namespace app {

TouchControls::TouchControls()
    : buttons_{{eng::action::Interact, "Use"},   {eng::action::Sprint, "Run"}, {eng::action::Flashlight, "Light"},
               {eng::action::Fire2, "Look"},     {eng::action::Map, "Map"},    {eng::action::Pause, "II"}} {}

namespace {

bool circleHitsRect(float cx, float cy, float r, const eng::UIRect& q) {
  const float nx = std::clamp(cx, q.x, q.x + q.w), ny = std::clamp(cy, q.y, q.y + q.h);
  return (cx - nx) * (cx - nx) + (cy - ny) * (cy - ny) < r * r;
}

}  // namespace

void TouchControls::layout(float w, float h, float pixelRatio, const std::vector<eng::UIRect>& avoid) {
  w_ = w;
  h_ = h;
  // A thumb is about 16 mm: some 60 CSS pixels; on a small screen no less than a tenth of it.
  const float unit = std::max(30.0f * pixelRatio, 0.065f * std::min(w, h));
  const float margin = unit * 0.5f;
  stickR_ = unit * 1.7f;
  // The stick sits in the lower left corner, raised or moved right until it is clear of the HUD.
  homeX_ = margin + stickR_;
  homeY_ = h - margin - stickR_;
  auto stickClear = [&](float x, float y) {
    return std::none_of(avoid.begin(), avoid.end(), [&](const eng::UIRect& q) { return circleHitsRect(x, y, stickR_, q); });
  };
  bool placed = stickClear(homeX_, homeY_);
  for (float up = 0; !placed && up <= h * 0.4f; up += unit * 0.25f)
    for (float right = 0; !placed && right <= w * 0.2f; right += unit * 0.5f)
      if (stickClear(margin + stickR_ + right, h - margin - stickR_ - up)) {
        homeX_ = margin + stickR_ + right;
        homeY_ = h - margin - stickR_ - up;
        placed = true;
      }
  if (stickFinger_ < 0) {
    stickX_ = knobX_ = homeX_;
    stickY_ = knobY_ = homeY_;
  }
  // Candidate places: a grid from the bottom right corner up and leftwards, then the top right
  // corner leftwards; each button takes the first place free of texts, the stick and the others.
  const float r = unit * 0.95f, step = r * 2.3f;
  std::vector<std::pair<float, float>> places;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) places.emplace_back(w - margin - r - col * step, h - margin - r - row * step);
  for (int col = 0; col < 6; ++col) places.emplace_back(w - margin - r - col * step, margin + r);
  // Pause and map prefer the top right corner; the held actions the bottom right.
  auto topFirst = places;
  std::rotate(topFirst.begin(), topFirst.begin() + 16, topFirst.end());
  std::vector<std::pair<float, float>> taken;
  auto free = [&](float x, float y) {
    if (x - r < 0 || y - r < 0 || x + r > w || y + r > h) return false;
    for (const eng::UIRect& q : avoid)
      if (circleHitsRect(x, y, r, q)) return false;
    if (std::hypot(x - homeX_, y - homeY_) < stickR_ + r) return false;
    for (auto [tx, ty] : taken)
      if (std::hypot(x - tx, y - ty) < 2 * r) return false;
    return true;
  };
  for (TouchButton& b : buttons_) {
    const bool corner = b.action == eng::action::Pause || b.action == eng::action::Map;
    b.radius = 0;  // no room: not shown
    for (auto [x, y] : corner ? topFirst : places)
      if (free(x, y)) {
        b.x = x;
        b.y = y;
        b.radius = r;
        taken.emplace_back(x, y);
        break;
      }
  }
}

void TouchControls::setStick(float x, float y, eng::Input& in) {
  float dx = (x - stickX_) / stickR_, dy = (y - stickY_) / stickR_;
  const float len = std::hypot(dx, dy);
  if (len > 1) {
    dx /= len;
    dy /= len;
  }
  knobX_ = stickX_ + dx * stickR_;
  knobY_ = stickY_ + dy * stickR_;
  // A small dead zone around the centre, so that a resting thumb does not walk.
  constexpr float kDead = 0.15f;
  auto shape = [](float v) { return std::abs(v) < kDead ? 0.0f : (v - std::copysign(kDead, v)) / (1 - kDead); };
  in.setAxis(eng::action::Horizontal, shape(dx));
  in.setAxis(eng::action::Vertical, shape(-dy));
}

bool TouchControls::fingerDown(int64_t finger, float x, float y, eng::Input& in) {
  for (TouchButton& b : buttons_)
    if (b.radius > 0 && b.finger < 0 && std::hypot(x - b.x, y - b.y) <= b.radius * 1.15f) {
      b.finger = finger;
      in.press(b.action);
      return true;
    }
  // The stick takes a finger anywhere in the lower left part of the screen and centres there.
  if (stickFinger_ < 0 && x < w_ * 0.4f && y > h_ * 0.35f) {
    stickFinger_ = finger;
    stickX_ = std::clamp(x, stickR_, w_ * 0.4f);
    stickY_ = std::clamp(y, h_ * 0.35f, h_ - stickR_);
    setStick(x, y, in);
    return true;
  }
  return false;
}

bool TouchControls::fingerMove(int64_t finger, float x, float y, eng::Input& in) {
  if (finger == stickFinger_) {
    setStick(x, y, in);
    return true;
  }
  return std::any_of(buttons_.begin(), buttons_.end(), [&](const TouchButton& b) { return b.finger == finger; });
}

bool TouchControls::fingerUp(int64_t finger, eng::Input& in) {
  if (finger == stickFinger_) {
    stickFinger_ = -1;
    stickX_ = knobX_ = homeX_;
    stickY_ = knobY_ = homeY_;
    in.setAxis(eng::action::Horizontal, 0);
    in.setAxis(eng::action::Vertical, 0);
    return true;
  }
  for (TouchButton& b : buttons_)
    if (b.finger == finger) {
      b.finger = -1;
      in.release(b.action);
      return true;
    }
  return false;
}

void TouchControls::releaseAll(eng::Input& in) {
  if (stickFinger_ >= 0) fingerUp(stickFinger_, in);
  for (TouchButton& b : buttons_)
    if (b.finger >= 0) fingerUp(b.finger, in);
}

}  // namespace app
