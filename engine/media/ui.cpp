// Buttons, sliders and hit testing on the scaled canvas.
#include "engine/media/ui.h"

#include <algorithm>

#include "engine/core/engine.h"

namespace eng {

UIRect toScreen(const UIRect& r, float w, float h) {
  const float sx = w / kCanvasWidth, sy = h / kCanvasHeight;
  return {r.x * sx, r.y * sy, r.w * sx, r.h * sy};
}

void Button::Click() {
  if (!isActiveAndEnabled() || !interactable) return;
  onClick.invoke();
}

void Slider::setValue(float v) {
  const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  value_ = std::clamp(v, lo, hi);
}

Button* buttonAt(Engine& e, float px, float py, float w, float h) {
  std::vector<Button*> buttons;
  e.findObjectsOfType(buttons);
  for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
    if ((*it)->isActiveAndEnabled() && (*it)->interactable && toScreen((*it)->rect, w, h).contains(px, py)) return *it;
  return nullptr;
}

void registerUITypes(Registry& r) {
  r.add<Text>();
  r.add<Image>();
  r.add<Button>();
  r.add<Slider>();
  r.add<RawImage>();
}

}  // namespace eng
