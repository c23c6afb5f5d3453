// Small HUD helpers that scenes wire up: a line shown for a few seconds when an event asks for
// it, and a label that tells whether an object (the flashlight, say) is switched on.
#pragma once

#include <string>

#include "engine/core/engine.h"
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
