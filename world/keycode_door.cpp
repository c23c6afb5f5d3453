// The keypad door's frame step and volume.
#include "world/keycode_door.h"

#include "engine/media/fields.h"
#include "level/game_manager.h"

namespace {
// Compares the typed code with the door's own each frame and opens the door on a match. Typed
// characters arrive through addDigit and gather in codeTextValue, which update shows, tests and
// clears. The trigger callbacks record whether the player is at the door, and update uses that to
// let Interact open or close the keypad, freezing level time when it opens. After start has found
// the animator and audio source, canInteract going false is what ends the door's use.
constexpr eng::Color kRed{1, 0, 0, 1};
constexpr eng::Color kGreen{0, 1, 0, 1};
void show(const eng::Ref<eng::GameObject>& o, bool on) {
  if (eng::GameObject* p = o.get()) p->setActive(on);
}
// The door's solid box: the first box collider on its object that is not a trigger.
eng::BoxCollider* solidBox(eng::GameObject& o) {
  for (const auto& c : o.components())
    if (auto* b = dynamic_cast<eng::BoxCollider*>(c.get()); b && b->alive() && !b->isTrigger) return b;
  return nullptr;
}
}  // namespace

// Entries added as state are members this class assigns itself while running; those added as field
// it only reads.
void KeyCodeDoor::describe(eng::TypeBuilder<KeyCodeDoor>& b) {
  b.state("isAtDoor", &KeyCodeDoor::isAtDoor);
  b.state("keypadActive", &KeyCodeDoor::keypadActive);
  b.state("canInteract", &KeyCodeDoor::canInteract);
  b.state("anim", &KeyCodeDoor::anim);
  b.field("codeText", &KeyCodeDoor::codeText);
  b.state("codeTextValue", &KeyCodeDoor::codeTextValue);
  b.field("safeCode", &KeyCodeDoor::safeCode).min(1).max(4);
  b.field("keyPad", &KeyCodeDoor::keyPad);
  b.field("interactPrompt", &KeyCodeDoor::interactPrompt);
  b.field("selectedButton", &KeyCodeDoor::selectedButton);
  b.state("aSource", &KeyCodeDoor::aSource);
  b.field("failureSFX", &KeyCodeDoor::failureSFX);
  b.field("successSFX", &KeyCodeDoor::successSFX);
  b.field("lightMesh", &KeyCodeDoor::lightMesh);
  b.field("doorLight", &KeyCodeDoor::doorLight);
  b.op("addDigit", &KeyCodeDoor::addDigit);
  // Update clears the typed text at four characters unless it matches, so a code such as 12345,
  // typed one character at a time, would be wiped at 1234.
  b.check("safeCode", "must be 1 to 4 characters, or the door can never open",
          [](const KeyCodeDoor& d) { return !d.safeCode.empty() && d.safeCode.size() <= 4; });
  b.check("keyPad", "the door needs its keypad panel", [](const KeyCodeDoor& d) { return bool(d.keyPad); });
  b.check("codeText", "the keypad needs a display", [](const KeyCodeDoor& d) { return bool(d.codeText); });
  b.check("aSource", "the door's object needs an AudioSource",
          [](const KeyCodeDoor& d) { return d.object().getComponent<eng::AudioSource>() != nullptr; });
  b.check("isAtDoor", "the door's object needs a trigger volume", [](const KeyCodeDoor& d) {
    for (const auto& c : d.object().components())
      if (auto* col = dynamic_cast<eng::Collider*>(c.get()); col && col->isTrigger) return true;
    return false;
  });
}

void KeyCodeDoor::setLamp(eng::Color c) {
  if (eng::Renderer* r = lightMesh.get()) r->setEmission(c);
  if (eng::Light* l = doorLight.get()) l->color = c;
}

void KeyCodeDoor::start() {
  anim = object().getComponent<eng::Animator>();
  show(keyPad, false);
  aSource = object().getComponent<eng::AudioSource>();
  setLamp(kRed);
}

void KeyCodeDoor::update() {
  // Written before the tests below, so a wrong fourth character stays on the display until the
  // next update shows the cleared text.
  if (eng::Text* t = codeText.get()) t->text = codeTextValue;
  // The level's controller, looked up again only when the one found last is gone or inactive.
  if (!gm_ || !gm_->object().activeInHierarchy()) gm_ = engine().findObjectOfType<GameManager>();
  GameManager* gm = gm_.get();
  auto play = [&](const eng::ClipRef& clip) {
    if (eng::AudioSource* s = aSource.get()) {
      s->clip = clip;
      s->Play();
    }
  };
  // Equality is tested at any length: with the code 12, typing 1 then 2 opens at once, while 13
  // waits for two more characters before it is refused.
  if (codeTextValue == safeCode) {
    engine().trace("door", object(), " opens: the code is right");
    codeTextValue.clear();
    setLamp(kGreen);
    if (eng::Animator* a = anim.get()) a->SetTrigger("OpenDoor");
    show(keyPad, false);
    keypadActive = false;
    canInteract = false;
    // Only the solid box is switched off; the trigger volume is left alone, so the player can
    // still be seen to enter and leave.
    if (eng::BoxCollider* box = solidBox(object())) box->setEnabled(false);
    show(interactPrompt, false);
    if (gm) gm->UnfreezeTime();
    play(successSFX);
  }
  // A right code was cleared just above and is empty here, so one update cannot both open the door
  // and play the failure sound.
  if (codeTextValue.size() >= 4 && codeTextValue != safeCode) {
    engine().trace("door", object(), " stays shut: the code is wrong");
    codeTextValue.clear();
    play(failureSFX);
  }
  if (!canInteract || (gm && (gm->isPaused || gm->isMapVisible))) return;
  if (!engine().input().buttonDown(eng::action::Interact) || !isAtDoor) return;
  if (!keypadActive) {
    show(keyPad, true);
    keypadActive = true;
    show(interactPrompt, false);
    if (gm) gm->FreezeTime();
    eng::mediaOf(engine()).setSelected(selectedButton.get());
    // Without this return the same press would fall through and close the keypad it just opened.
    return;
  }
  show(keyPad, false);
  keypadActive = false;
  show(interactPrompt, true);
  if (gm) gm->UnfreezeTime();
  // Half-typed digits are dropped so that the next opening starts with an empty code.
  codeTextValue.clear();
}

void KeyCodeDoor::onTriggerEnter(eng::Collider& other) {
  if (other.object().tag() != "Player") return;
  isAtDoor = true;
  // An opened door can no longer be used: its prompt would offer nothing.
  if (canInteract) show(interactPrompt, true);
}

void KeyCodeDoor::onTriggerExit(eng::Collider&) {
  isAtDoor = false;
  keypadActive = false;
  show(keyPad, false);
  show(interactPrompt, false);
  codeTextValue.clear();
}

// The type description of this file's component.
template const eng::TypeInfo& eng::typeOf<KeyCodeDoor>();
