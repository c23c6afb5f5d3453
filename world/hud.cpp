// The HUD helpers' behaviour.
#include "world/hud.h"

#include <algorithm>

// Keeps labels and images on screen in step with game state. The notice is pushed: a call to Show
// starts a countdown that update runs down until the object hides itself. The label and the fade
// instead poll their source in each late step and write the result to the Text or Image on their
// own object. That component is looked up at each use, and where it is missing nothing is drawn
// to.
void HudNotice::describe(eng::TypeBuilder<HudNotice>& b) {
  b.field("seconds", &HudNotice::seconds).unit("game seconds").min(0);
  b.state("timeLeft", &HudNotice::left_);
  b.op("Show", &HudNotice::Show);
  b.check("seconds", "a Text on the notice's own object",
          [](const HudNotice& n) { return n.object().getComponent<eng::Text>() != nullptr; });
}

void HudNotice::Show(const std::string& text) {
  if (eng::Text* t = object().getComponent<eng::Text>(); t && !text.empty()) t->text = text;
  // Set in full, not added to, so a repeated call restarts the time.
  left_ = seconds;
  object().setActive(true);
}

// The time left begins at 0, so a notice that is active from the start hides itself at its first
// update unless Show was called before.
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
  // An empty target counts as off.
  const bool on = o && o->activeInHierarchy();
  t->text = on ? onText : offText;
  t->color = on ? onColor : offColor;
}

void AnimatorFade::describe(eng::TypeBuilder<AnimatorFade>& b) {
  b.field("cue", &AnimatorFade::cue).note("the animator whose bool drives the fade; this object's when empty");
  b.field("parameter", &AnimatorFade::parameter);
  b.field("seconds", &AnimatorFade::seconds).unit("real seconds").min(0);
  b.field("opacity", &AnimatorFade::opacity).min(0).max(1).note("the image's alpha at the end of a fade in");
  b.check("parameter", "an Image on the fade's own object",
          [](const AnimatorFade& f) { return f.object().getComponent<eng::Image>() != nullptr; });
  b.check("cue", "an Animator to follow: the field or one on the fade's own object",
          [](const AnimatorFade& f) { return f.cue || f.object().getComponent<eng::Animator>() != nullptr; });
}

void AnimatorFade::start() {
  if (!cue) cue = object().getComponent<eng::Animator>();
}

void AnimatorFade::lateUpdate() {
  eng::Image* image = object().getComponent<eng::Image>();
  const eng::Animator* a = cue.get();
  if (!image || !a) return;
  const float target = a->getBool(parameter) ? opacity : 0.0f;
  const float dt = static_cast<float>(engine().time().unscaledDeltaTime);
  // Scaled by the opacity so that the whole change takes the set time: opacity 0.8 over 0.5
  // seconds at 0.1 per frame gives steps of 0.16, five in all. The floor of 0.01 keeps the step
  // above zero when opacity is 0, so that a visible image can still fade out. With seconds at 0,
  // one step covers the full range.
  const float step = seconds > 0 ? dt * std::max(opacity, 0.01f) / seconds : 1.0f;
  float& alpha = image->color.a;
  // The min and max stop the alpha exactly at the target, so it neither overshoots nor swings
  // around it.
  alpha = alpha < target ? std::min(alpha + step, target) : std::max(alpha - step, target);
}
