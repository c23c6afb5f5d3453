// Small HUD helpers that scenes wire up: a line shown for a few seconds when an event asks for
// it, a label that tells whether an object (the flashlight, say) is switched on, and the
// full-screen fades that follow an animator's bool.
#pragma once

#include <string>

#include "engine/core/engine.h"
#include "engine/media/animation.h"
#include "engine/media/ui.h"

/// On an object with a text label: `Show` activates the object with a new text and hides it
/// again `seconds` later. A second `Show` while it is up restarts the time.
class HudNotice : public eng::ComponentOf<HudNotice> {
 public:
  static constexpr const char* kTypeName = "HudNotice";
  static void describe(eng::TypeBuilder<HudNotice>& b);

  float seconds = 3;  ///< Game seconds the line stays up.

  /// Shows the line (`text` replaces the label's text unless it is empty).
  void Show(const std::string& text);
  void update() override;

 private:
  float left_ = 0;
};

/// On an object with a text label: shows `onText` in `onColor` while `target` is active in
/// the hierarchy, `offText` in `offColor` otherwise; refreshed every late step.
class ActiveLabel : public eng::ComponentOf<ActiveLabel> {
 public:
  static constexpr const char* kTypeName = "ActiveLabel";
  static void describe(eng::TypeBuilder<ActiveLabel>& b);

  eng::Ref<eng::GameObject> target;
  std::string onText, offText;
  eng::Color onColor{1, 1, 1, 1}, offColor{0.6f, 0.6f, 0.6f, 1};

  void loaded() override;
  void lateUpdate() override;
};

/// On an object with an Image: the image's opacity follows the bool `parameter` of `cue` (this
/// object's Animator when empty), rising to `opacity` while it is true and falling to 0 while it
/// is false, `seconds` real seconds for the whole change. The scenes' full-screen fades (doors,
/// restart, quit, the menu's start) set only the bool; this is what makes them show.
class AnimatorFade : public eng::ComponentOf<AnimatorFade> {
 public:
  static constexpr const char* kTypeName = "AnimatorFade";
  static void describe(eng::TypeBuilder<AnimatorFade>& b);

  eng::Ref<eng::Animator> cue;
  std::string parameter = "Fade";
  float seconds = 0.5f;  ///< Real seconds from clear to `opacity`, and back.
  float opacity = 1;     ///< 0..1, the image's alpha while the bool is true.

  void start() override;
  void lateUpdate() override;
};
