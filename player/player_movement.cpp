// Player movement, stamina, flashlight and the death sequence.
#include "player/player_movement.h"

#include <cmath>

#include "engine/media/fields.h"
#include "player/cameras.h"

// Drives the player frame by frame and plays the death once it is asked for. start() finds the
// components on the object, copies the loose head and sets the flashlight; update() then turns
// input into steering, sprinting and light, and drains stamina. Each sprinting frame restarts the
// recharge sequence, so recovery begins only after sprinting has stopped. Death() runs two timed
// sequences side by side, one for the body and one for the effects. The canMove and isDead flags
// tie the parts together: update() takes no steering, sprint or light input unless canMove is set
// and isDead is not.
void PlayerMovement::describe(eng::TypeBuilder<PlayerMovement>& b) {
  b.state("cc", &PlayerMovement::cc);
  b.state("playerAnim", &PlayerMovement::playerAnim);
  b.field("walkSpeed", &PlayerMovement::walkSpeed).unit("metres per game second").min(0);
  b.field("speedMultiplier", &PlayerMovement::speedMultiplier).unit("a factor on walkSpeed while sprinting").min(0);
  b.field("turnSpeed", &PlayerMovement::turnSpeed).unit("degrees per game second");
  b.field("gravityScale", &PlayerMovement::gravityScale).unit("multiple of gravity");
  b.state("isSprinting", &PlayerMovement::isSprinting);
  b.state("canMove", &PlayerMovement::canMove);
  b.state("modelVisible", &PlayerMovement::modelVisible);
  b.state("isDead", &PlayerMovement::isDead);
  b.field("headMesh", &PlayerMovement::headMesh);
  b.field("headFake", &PlayerMovement::headFake);
  b.field("canvasBlood", &PlayerMovement::canvasBlood);
  b.field("headSpawnPoint", &PlayerMovement::headSpawnPoint);
  b.field("flashlight", &PlayerMovement::flashlight);
  b.field("lightOn", &PlayerMovement::lightOn);
  b.field("bloodFX1", &PlayerMovement::bloodFX1);
  b.field("bloodFX2", &PlayerMovement::bloodFX2);
  b.state("aSource", &PlayerMovement::aSource);
  b.field("screamSFX", &PlayerMovement::screamSFX);
  b.field("fallSFX", &PlayerMovement::fallSFX);
  b.field("goreSFX", &PlayerMovement::goreSFX);
  b.field("staminaBar", &PlayerMovement::staminaBar);
  b.field("stamina", &PlayerMovement::stamina).unit("stamina points").min(0);
  b.field("maxStamina", &PlayerMovement::maxStamina).unit("stamina points").min(0);
  b.field("runCost", &PlayerMovement::runCost).unit("stamina points per game second of sprint").min(0);
  b.field("chargeRate", &PlayerMovement::chargeRate).unit("stamina points per game second, after a game second's rest").min(0);
  b.state("recharge", &PlayerMovement::recharge);
  b.op("Sprint", &PlayerMovement::Sprint);
  b.op("StopMovement", &PlayerMovement::StopMovement);
  b.op("FlashlightOn", &PlayerMovement::FlashlightOn);
  b.op("FlashlightOff", &PlayerMovement::FlashlightOff);
  b.op("TogglePlayer", &PlayerMovement::TogglePlayer);
  b.op("Death", &PlayerMovement::Death);
  b.check("cc", "the player's object needs a CharacterController",
          [](const PlayerMovement& p) { return p.object().getComponent<eng::CharacterController>() != nullptr; });
  b.check("aSource", "the player's object needs an AudioSource",
          [](const PlayerMovement& p) { return p.object().getComponent<eng::AudioSource>() != nullptr; });
  b.check("playerAnim", "the player needs an Animator on it or below",
          [](const PlayerMovement& p) { return p.object().getComponentInChildren<eng::Animator>(true) != nullptr; });
  b.check("flashlight", "the player needs a flashlight object", [](const PlayerMovement& p) { return bool(p.flashlight); });
  b.check("staminaBar", "the player needs a stamina bar", [](const PlayerMovement& p) { return bool(p.staminaBar); });
  b.check("maxStamina", "must be above 0 (the stamina bar divides by it)",
          [](const PlayerMovement& p) { return p.maxStamina > 0; });
  b.check("stamina", "must not exceed maxStamina", [](const PlayerMovement& p) { return p.stamina <= p.maxStamina; });
  b.check("headFake", "the death needs a head template and a spawn point",
          [](const PlayerMovement& p) { return p.headSpawnPoint && p.headFake; });
  b.check("LookAtSimple", "the death turns the player with a LookAtSimple on its object",
          [](const PlayerMovement& p) { return p.object().getComponent<LookAtSimple>() != nullptr; });
}

void PlayerMovement::start() {
  keepHead();
  isSprinting = false;
  // Must be set before the flashlight calls below, since FlashlightOn and FlashlightOff return at
  // once while canMove is false.
  canMove = true;
  modelVisible = true;
  cc = object().getComponent<eng::CharacterController>();
  playerAnim = object().getComponentInChildren<eng::Animator>(true);
  if (eng::Animator* a = playerAnim.get()) sprintParam_.id(*a);
  aSource = object().getComponent<eng::AudioSource>();
  // lightOn comes in with the scene's value and picks the branch. Either way the animator gets its
  // trigger and the weight of layer 1, so pose and lamp agree from the start.
  if (lightOn) {
    if (eng::GameObject* f = flashlight.get()) f->setActive(true);
    FlashlightOn();
  } else {
    if (eng::GameObject* f = flashlight.get()) f->setActive(false);
    FlashlightOff();
  }
}

// Shows stamina as a share of the maximum: 25 of 100 gives a fill of 0.25. A maxStamina of 0 or
// less gives an empty bar instead of a division by zero.
void PlayerMovement::fill() {
  if (eng::Image* bar = staminaBar.get()) bar->setFill(maxStamina > 0 ? stamina / maxStamina : 0);
}

// The loose head is copied now, after what the level made as it woke (its objects then keep the
// order a copy made at the death had). The copy is made under the inactive template, so nothing
// of it runs, then switched off and moved out to the scene's top level.
void PlayerMovement::keepHead() {
  eng::GameObject* tmpl = headFake.get();
  if (!tmpl || tmpl->activeInHierarchy()) return;  // a live template: the death copies it then
  eng::GameObject& head = engine().instantiate(*tmpl, tmpl->position(), tmpl->rotation(), tmpl);
  // Switching the copy off has to come before the move to the top level. Once it leaves the
  // inactive template, only its own flag keeps it from running.
  head.setActive(false);
  head.setParent(nullptr, true);
  // DeathEffects looks here first. If no copy was made, this stays empty and the head is
  // instantiated from headFake at the death.
  keptHead_ = &head;
}

void PlayerMovement::update() {
  const float dt = engine().deltaTime();
  auto& in = engine().input();
  eng::CharacterController* mover = cc.get();
  if (canMove && !isDead) {
    const float h = in.axis(eng::action::Horizontal), v = in.axis(eng::action::Vertical);
    // Turning comes before forward() is read below, so the step already follows the new heading.
    // At full deflection with turnSpeed 200 and a frame of 0.02 s the turn is 4 degrees.
    object().rotateLocal({0, h * turnSpeed * dt, 0});
    // The sprint key starts or ends a sprint only while the mover is on the ground.
    if (mover && mover->isGrounded()) {
      // A key held while a panel was open never gives a press edge: it counts as one here.
      const bool asked = in.buttonDown(eng::action::Sprint) || (resumeSprint_ && in.button(eng::action::Sprint));
      if (asked && stamina > 0 && !isSprinting) Sprint(true);
      else if (in.buttonUp(eng::action::Sprint)) Sprint(false);
    }
    // Cleared on the first frame in which the player may move, whether or not a sprint began, so a
    // held key stands in for a press for one frame only.
    resumeSprint_ = false;
    const eng::Vec3 fwd = object().forward();
    const float gy = eng::physicsOf(engine()).gravity().y;
    // With v = 1, walkSpeed 5 and dt 0.02 the step is 0.1 forward. The 0.1 downward is taken off
    // after the scaling by dt, so it is the same on every frame, however long. No fall speed is
    // carried from one frame to the next.
    const eng::Vec3 disp = (fwd * v * walkSpeed + eng::Vec3(0, gy * gravityScale * dt, 0)) * dt - eng::Vec3(0, 0.1f, 0);
    if (mover) mover->move(disp);
    // Both axes count by size, so walking backwards or turning on the spot also gives a Speed
    // above 0, up to 2 with both axes at full deflection.
    if (eng::Animator* a = playerAnim.get()) a->SetFloat(speedParam_.id(*a), std::abs(v) + std::abs(h));
    if (in.buttonDown(eng::action::Flashlight)) {
      if (!lightOn) FlashlightOn();
      else FlashlightOff();
    }
  }
  // Stands outside the canMove test, so a sprint still in progress goes on costing stamina when
  // steering is locked.
  if (isSprinting) {
    stamina -= runCost * dt;
    // Running out ends the sprint: with 0.1 left and a cost of 0.2 for this frame, stamina would
    // be -0.1, so it is set to 0. Landing exactly on 0 lets the sprint last until the next frame
    // that costs something.
    if (stamina < 0) {
      stamina = 0;
      Sprint(false);
    }
    fill();
    // The running recharge is stopped and a new one started on each sprinting frame. Its one
    // second of waiting therefore counts from the last frame of the sprint, and two recharges
    // never add stamina together through this path.
    stopSequence(recharge);
    recharge = startSequence(RechargeStam());
  }
}

eng::Sequence PlayerMovement::RechargeStam() {
  co_await eng::waitSeconds(1);
  // Adds a tenth of chargeRate every 0.1 s, the first right after the one-second wait. With
  // chargeRate 25 and a maximum of 100, a stamina of 99 would become 101.5 and is held at 100,
  // which ends the loop.
  while (stamina < maxStamina) {
    stamina = std::min(stamina + chargeRate / 10, maxStamina);
    fill();
    co_await eng::waitSeconds(0.1);
  }
}

// Starting multiplies the current walkSpeed, so a second start without an end between them would
// multiply again: 3 becomes 4.5, then 6.75. The isSprinting test in update() prevents that for the
// key. Ending sets the speed to 3, whatever it was before.
void PlayerMovement::Sprint(bool isRun) {
  isSprinting = isRun;
  if (eng::Animator* a = playerAnim.get()) a->SetBool(sprintParam_.id(*a), isRun);
  walkSpeed = isRun ? walkSpeed * speedMultiplier : 3;
}

// Ends the sprint and puts the animation at rest. While canMove is set on a living player, the
// next update() writes Speed again from the axes, so the rest lasts only with steering locked.
void PlayerMovement::StopMovement() {
  Sprint(false);
  if (eng::Animator* a = playerAnim.get()) a->SetFloat("Speed", 0);
}

void PlayerMovement::FlashlightOn() {
  if (!canMove) return;
  // FlashlightOff fires the same trigger, so the animator is not told the direction; lightOn holds
  // the state.
  if (eng::Animator* a = playerAnim.get()) a->SetTrigger("flashlight");
  lightOn = true;
  if (eng::GameObject* f = flashlight.get()) f->setActive(true);
  if (eng::Animator* a = playerAnim.get()) a->SetLayerWeight(1, 0.5f);
}

void PlayerMovement::FlashlightOff() {
  if (!canMove) return;
  if (eng::Animator* a = playerAnim.get()) a->SetTrigger("flashlight");
  lightOn = false;
  if (eng::GameObject* f = flashlight.get()) f->setActive(false);
  if (eng::Animator* a = playerAnim.get()) a->SetLayerWeight(1, 0);
}

// Flips the head's renderer only; the rest of the model is left as it is.
void PlayerMovement::TogglePlayer() {
  modelVisible = !modelVisible;
  if (eng::Renderer* r = headMesh.get()) r->setEnabled(modelVisible);
}

void PlayerMovement::Death() { startSequence(DeathRoutine()); }

// Runs the body's side of the death over 4 seconds, with LookAtSimple switched on for that time.
// Both flags are set before the first wait, so steering stays locked throughout.
eng::Sequence PlayerMovement::DeathRoutine() {
  LookAtSimple* look = object().getComponent<LookAtSimple>();
  if (look) look->setEnabled(true);
  if (auto* proj = object().getComponentInChildren<eng::Projector>()) proj->setEnabled(false);
  canMove = false;
  isDead = true;
  if (eng::Animator* a = playerAnim.get()) {
    a->SetTrigger("death");
    // Layer 1 is set to 0 directly, because FlashlightOff does nothing once canMove is false.
    a->SetLayerWeight(1, 0);
  }
  if (eng::CharacterController* mover = cc.get()) mover->setDetectCollisions(false);
  modelVisible = true;
  // Runs alongside the wait below: scream at the start, gore at 2.6 s, fall at 4 s. All three
  // share one audio source, and each step replaces its clip.
  startSequence(DeathEffects());
  co_await eng::waitSeconds(4);
  if (eng::AudioSource* s = aSource.get()) {
    s->clip = fallSFX;
    s->Play();
  }
  // Looked up again because the component may have gone during the 4 seconds; the pointer taken
  // before the wait must not be reused.
  if ((look = object().getComponent<LookAtSimple>())) look->setEnabled(false);
}

eng::Sequence PlayerMovement::DeathEffects() {
  if (auto* gm = engine().findObjectOfType<common::LevelRole>()) gm->HideHud();
  if (eng::AudioSource* s = aSource.get()) {
    s->clip = screamSFX;
    s->Play();
  }
  co_await eng::waitSeconds(2.6);
  if (eng::GameObject* blood = canvasBlood.get()) blood->setActive(true);
  if (eng::AudioSource* s = aSource.get()) {
    s->clip = goreSFX;
    s->Play();
  }
  // The head on the body disappears in the same step in which the loose one is placed. Without a
  // headSpawnPoint no loose head appears.
  if (eng::Renderer* r = headMesh.get()) r->setEnabled(false);
  if (eng::GameObject* at = headSpawnPoint.get()) {
    eng::GameObject* head = keptHead_.get();
    // An inactive kept head has not been used yet. It is posed before it is switched on, so it
    // never shows at its old place.
    if (head && !head->activeSelf()) {
      head->setPose(at->position(), at->rotation());
      head->setActive(true);
    } else if (eng::GameObject* tmpl = headFake.get()) {
      engine().instantiate(*tmpl, at->position(), at->rotation());  // a second death in one load
    }
  }
  if (eng::ParticleSystem* p = bloodFX1.get()) p->Play();
  if (eng::ParticleSystem* p = bloodFX2.get()) p->Play();
}

// The type description of this file's component.
template const eng::TypeInfo& eng::typeOf<PlayerMovement>();
