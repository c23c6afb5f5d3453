// On-screen controls for touch screens: a stick on the left for the move and turn axes, and
// buttons for interact (held to hide), sprint, flashlight, look back, map and pause. Laid out
// for thumbs and kept off the HUD's texts; fingers that land on no control are the UI's (the
// page turns them into pointer clicks with the same hit test as a mouse).
// Coordinates are drawable pixels, origin at the top left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/media/ui.h"
#include "engine/services/input.h"

namespace app {

struct TouchButton {
  const char* action;  ///< The input action it holds while a finger is on it.
  const char* label;
  float x = 0, y = 0, radius = 0;  ///< Centre and radius, drawable pixels.
  int64_t finger = -1;             ///< The finger on it; -1: none.
};

class TouchControls {
 public:
  TouchControls();

  /// Places the controls for a drawable of `w` x `h` pixels with `pixelRatio` pixels per CSS
  /// pixel; no button overlaps a rectangle of `avoid` (the HUD's texts and small images, in
  /// drawable pixels), and the stick moves up or right out of them where it can.
  void layout(float w, float h, float pixelRatio, const std::vector<eng::UIRect>& avoid);

  /// A finger went down; true when a control took it.
  bool fingerDown(int64_t finger, float x, float y, eng::Input& in);
  /// A finger moved; true when it is a control's.
  bool fingerMove(int64_t finger, float x, float y, eng::Input& in);
  /// A finger went up; true when it was a control's.
  bool fingerUp(int64_t finger, eng::Input& in);
  /// Lets go of every finger (the controls are hidden, the page lost focus).
  void releaseAll(eng::Input& in);

  const std::vector<TouchButton>& buttons() const { return buttons_; }
  float stickX() const { return stickX_; }  ///< The stick's base centre.
  float stickY() const { return stickY_; }
  float stickRadius() const { return stickR_; }
  float knobX() const { return knobX_; }  ///< Where the knob is drawn.
  float knobY() const { return knobY_; }
  bool stickHeld() const { return stickFinger_ >= 0; }

 private:
  void setStick(float x, float y, eng::Input& in);
  std::vector<TouchButton> buttons_;
  float w_ = 0, h_ = 0;
  float stickX_ = 0, stickY_ = 0, stickR_ = 0, homeX_ = 0, homeY_ = 0;
  float knobX_ = 0, knobY_ = 0;
  int64_t stickFinger_ = -1;
};

}  // namespace app
