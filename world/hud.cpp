// The HUD helpers' behaviour.
#include "engine/core/describe.h"
#include "world/hud.h"

#include <algorithm>

void HudNotice::describe(eng::TypeBuilder<HudNotice>& b) {
  b.field("seconds", &HudNotice::seconds).unit("game seconds").min(0);
  b.state("timeLeft", &HudNotice::left_);
  b.op("Show", &HudNotice::Show);
  b.check("seconds", "a Text on the notice's own object",
          [](const HudNotice& n) { return n.object().getComponent<eng::Text>() != nullptr; });
}

void HudNotice::Show(const std::string& text) {
  if (eng::Text* t = object().getComponent<eng::Text>(); t && !text.empty()) t->text = text;
  left_ = seconds;
  object().setActive(true);
}

void HudNotice::update() {
  left_ -= engine().deltaTime();
  if (left_ <= 0) object().setActive(false);
}

void ActiveLabel::describe(eng::TypeBuilder<ActiveLabel>& b) {
  b.field("target", &ActiveLabel::target);
  b.field("onText", &ActiveLabel::onText);
  b.field("offText", &ActiveLabel::offText);
  b.field("onColor", &ActiveLabel::onColor);
  b.field("offColor", &ActiveLabel::offColor);
  b.check("target", "the object whose state the label shows", [](const ActiveLabel& l) { return bool(l.target); });
  b.check("target", "a Text on the label's own object",
          [](const ActiveLabel& l) { return l.object().getComponent<eng::Text>() != nullptr; });
}

// Room in the label's text for the longer of its two texts, so that showing either allocates nothing.
void ActiveLabel::loaded() {
  if (eng::Text* t = object().getComponent<eng::Text>()) t->text.reserve(std::max(onText.size(), offText.size()));
}

void ActiveLabel::lateUpdate() {
  eng::Text* t = object().getComponent<eng::Text>();
  if (!t) return;
  const eng::GameObject* o = target.get();
  const bool on = o && o->activeInHierarchy();
  t->text = on ? onText : offText;
  t->color = on ? onColor : offColor;
}

// The type descriptions of this file's components.
template const eng::TypeInfo& eng::typeOf<HudNotice>();
template const eng::TypeInfo& eng::typeOf<ActiveLabel>();
