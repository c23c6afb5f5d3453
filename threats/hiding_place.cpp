// Hiding and coming out.
#include "threats/hiding_place.h"

#include "engine/core/describe.h"
#include "threats/monster.h"

namespace {
// A reference that no longer resolves is skipped, so a missing prompt does not stop the swap in
// update().
void show(const eng::Ref<eng::GameObject>& o, bool on) {
  if (eng::GameObject* p = o.get()) p->setActive(on);
}
}  // namespace

void HidingPlace::describe(eng::TypeBuilder<HidingPlace>& b) {
  b.field("hideText", &HidingPlace::hideText);
  b.field("stopHideText", &HidingPlace::stopHideText);
  b.field("normalPlayer", &HidingPlace::normalPlayer);
  b.field("hidingPlayer", &HidingPlace::hidingPlayer);
  b.field("monsterScript", &HidingPlace::monsterScript);
  b.field("monsterTransform", &HidingPlace::monsterTransform);
  b.state("interactable", &HidingPlace::interactable);
  b.state("hiding", &HidingPlace::hiding);
  b.field("loseDistance", &HidingPlace::loseDistance).unit("metres").min(0);
  // The trigger methods react to the tag "Player" alone, so the object switched off while hiding
  // must carry it too.
  b.check("normalPlayer", "name the object tagged \"Player\"",
          [](const HidingPlace& h) { return h.normalPlayer && h.normalPlayer->tag() == "Player"; });
  b.check("hidingPlayer", "name the stand-in shown while hiding", [](const HidingPlace& h) { return bool(h.hidingPlayer); });
  b.check("monsterScript", "name the level's monster",
          [](const HidingPlace& h) { return h.monsterScript && h.monsterTransform; });
}

void HidingPlace::start() {
  interactable = false;
  hiding = false;
}

// Repeats for as long as the player stays in the volume. That brings the prompt and the permission
// back after hiding has cleared both.
void HidingPlace::onTriggerStay(eng::Collider& other) {
  if (other.object().tag() != "Player") return;
  show(hideText, true);
  interactable = true;
}

void HidingPlace::onTriggerExit(eng::Collider& other) {
  if (other.object().tag() != "Player") return;
  show(hideText, false);
  interactable = false;
}

// Hides on the press and comes out on the release, so hiding lasts as long as the button is held.
void HidingPlace::update() {
  auto& in = engine().input();
  if (interactable && in.buttonDown(eng::action::Interact)) {
    show(hideText, false);
    show(hidingPlayer, true);
    eng::GameObject* m = monsterTransform.get();
    eng::GameObject* p = normalPlayer.get();
    Monster* monster = monsterScript.get();
    // The chase must be stopped while the player is still active. With loseDistance at 8, a
    // chasing monster 10 m away is called off here and one at 5 m is not.
    if (m && p && monster && glm::distance(m->position(), p->position()) > loseDistance && monster->isChasing)
      monster->StopChase();
    show(stopHideText, true);
    hiding = true;
    show(normalPlayer, false);
    // Cleared by hand, so that hiding cannot start a second time without a new onTriggerStay().
    interactable = false;
    engine().trace("hide", object(), "");
  }
  // A separate test and not an else: a press and release within one frame hides and comes out
  // again at once.
  if (hiding && in.buttonUp(eng::action::Interact)) {
    show(stopHideText, false);
    // The hide prompt is not shown here. onTriggerStay() does that once the returned player is
    // found in the volume.
    show(normalPlayer, true);
    show(hidingPlayer, false);
    hiding = false;
    engine().trace("hide", object(), " ends");
  }
}

// The type description of this file's component.
template const eng::TypeInfo& eng::typeOf<HidingPlace>();
