// The alternative controller, footsteps and pushing.
#include "player/alt_controller.h"

#include <cmath>

#include "engine/media/fields.h"

// Moves a character from the input axes, plays step sounds and pushes rigid bodies that the mover
// runs into; the three components share no state. In PlayerController, start() fetches the mover
// and the animator, then update() builds a horizontal velocity, adds the fall speed carried in
// moveDirection.y, moves, turns the object and its model, and last feeds the animator and the
// flashlight toggle. FootSteps keeps one flag for walking and one for sprinting, and a lift must
// clear a flag before its next step can sound.
void PlayerController::describe(eng::TypeBuilder<PlayerController>& b) {
  b.field("moveSpeed", &PlayerController::moveSpeed).unit("metres per game second").min(0);
  b.field("speedMultiplier", &PlayerController::speedMultiplier).unit("a factor on moveSpeed while sprinting").min(0);
  b.field("gravityScale", &PlayerController::gravityScale).unit("multiple of gravity");
  b.state("cc", &PlayerController::cc);
  b.state("moveDirection", &PlayerController::moveDirection);
  b.state("anim", &PlayerController::anim);
  b.field("pivot", &PlayerController::pivot);
  b.field("rotateSpeed", &PlayerController::rotateSpeed).unit("the share of the turn left, per game second");
  b.field("playerModel", &PlayerController::playerModel);
  b.state("isSprinting", &PlayerController::isSprinting);
  b.field("flashlight", &PlayerController::flashlight);
  b.field("lightOn", &PlayerController::lightOn);
  b.op("Sprint", &PlayerController::Sprint);
  b.op("FlashlightOn", &PlayerController::FlashlightOn);
  b.op("FlashlightOff", &PlayerController::FlashlightOff);
  b.check("cc", "the object needs a CharacterController",
          [](const PlayerController& p) { return p.object().getComponent<eng::CharacterController>() != nullptr; });
  b.check("pivot", "name the object whose heading the player follows (the camera's rig)",
          [](const PlayerController& p) { return bool(p.pivot); });
  b.check("playerModel", "name the visible model", [](const PlayerController& p) { return bool(p.playerModel); });
}

void PlayerController::start() {
  cc = object().getComponent<eng::CharacterController>();
  anim = object().getComponentInChildren<eng::Animator>(true);
  isSprinting = false;
}

void PlayerController::Sprint(bool on) {
  if (eng::Animator* a = anim.get()) a->SetBool("isSprinting", on);
  moveSpeed = on ? moveSpeed * speedMultiplier : 3;
}

void PlayerController::FlashlightOn() {
  // The flag is set even when no flashlight object is named; update() reads this flag, not the
  // object's active state, to choose the next toggle.
  lightOn = true;
  if (eng::GameObject* f = flashlight.get()) f->setActive(true);
}

void PlayerController::FlashlightOff() {
  lightOn = false;
  if (eng::GameObject* f = flashlight.get()) f->setActive(false);
}

void PlayerController::update() {
  const float dt = engine().deltaTime();
  auto& in = engine().input();
  const float h = in.axis(eng::action::Horizontal), v = in.axis(eng::action::Vertical);
  eng::CharacterController* mover = cc.get();
  // The fall speed is saved here because the next assignment to moveDirection overwrites all three
  // parts.
  const float keptY = moveDirection.y;
  eng::Vec3 dir = object().forward() * v + object().right() * h;
  const float len = glm::length(dir);
  // Normalising keeps diagonals from being faster: axes of 1 and 1 give a length of about 1.41,
  // scaled back to 1. A half-pressed axis is also scaled up to full speed. Near-zero input becomes
  // a zero vector instead of a division by almost nothing.
  dir = len < 0.00001f ? eng::Vec3(0) : dir / len;
  moveDirection = dir * moveSpeed;
  moveDirection.y = keptY;
  if (mover && mover->isGrounded()) {
    moveDirection.y = 0;
    if (in.buttonDown(eng::action::Sprint)) {
      isSprinting = true;
      Sprint(true);
    } else if (in.buttonUp(eng::action::Sprint)) {
      isSprinting = false;
      Sprint(false);
    }
  }
  // Gravity is added after the grounded reset, so a standing mover still gets one frame of
  // downward speed. With gravity -10, scale 1 and 0.02 s frames, that is -0.2 on the ground, and
  // in the air -0.2, -0.4, -0.6 and so on.
  moveDirection.y += eng::physicsOf(engine()).gravity().y * gravityScale * dt;
  if (mover) mover->move(moveDirection * dt);
  if (h != 0 || v != 0) {
    if (eng::GameObject* p = pivot.get()) {
      const eng::Vec3 f = p->forward();
      // Dropping the vertical part of the pivot's heading keeps the object upright when the pivot
      // looks up or down. The move above has already used the old heading, so the new one steers
      // from the next frame.
      object().setRotation(eng::lookRotation({f.x, 0, f.z}));
    }
    if (eng::GameObject* m = playerModel.get())
      m->setRotation(eng::slerp(m->rotation(), eng::lookRotation({moveDirection.x, 0, moveDirection.z}), rotateSpeed * dt));
  }
  if (eng::Animator* a = anim.get()) {
    a->SetBool(groundedParam_.id(*a), mover && mover->isGrounded());
    a->SetFloat(speedParam_.id(*a), std::abs(v) + std::abs(h));
  }
  if (in.buttonDown(eng::action::Fire1)) {
    if (!lightOn) FlashlightOn();
    else FlashlightOff();
  }
}

void FootSteps::describe(eng::TypeBuilder<FootSteps>& b) {
  b.field("stepAudioClips", &FootSteps::stepAudioClips);
  b.state("audioSource", &FootSteps::audioSource);
  b.state("stepped", &FootSteps::stepped);
  b.state("steppedSprint", &FootSteps::steppedSprint);
  b.op("StepFoot", &FootSteps::StepFoot);
  b.op("LiftFoot", &FootSteps::LiftFoot);
  b.op("StepFootSprint", &FootSteps::StepFootSprint);
  b.op("LiftFootSprint", &FootSteps::LiftFootSprint);
}

void FootSteps::step(bool& flag) {
  // The flag lets one sound through per step, even if the animation event repeats before the lift.
  // It is set below even when nothing could be played.
  if (!flag && !stepAudioClips.empty()) {
    // The result indexes the list directly, so the upper bound has to be exclusive: four clips
    // need 0 to 3.
    const auto i = static_cast<size_t>(engine().random().range(0, static_cast<int>(stepAudioClips.size())));
    if (stepAudioClips[i])
      if (eng::AudioSource* s = audioSource.get()) {
        s->playOneShot(stepAudioClips[i]);
        s->pitch = engine().random().range(1.0f, 1.2f);
      }
  }
  flag = true;
}

// Pushes horizontally away from this object; colliders without a rigid body are ignored. An offset
// of (3, 1, 4) loses its height, has length 5 and becomes (0.6, 0, 0.8), so a forceMagnitude of 2
// gives (1.2, 0, 1.6). A collider centred straight above or below gets no push.
void ObstaclePush::onMoverHit(const eng::MoverHit& hit) {
  eng::Rigidbody* body = hit.collider ? hit.collider->attachedRigidbody() : nullptr;
  if (!body) return;
  eng::Vec3 d = hit.collider->object().position() - object().position();
  d.y = 0;
  const float len = glm::length(d);
  d = len < 0.00001f ? eng::Vec3(0) : d / len;
  // An impulse changes momentum at once, so it is not scaled by frame time. It acts at this
  // object's position, not the body's centre, and can therefore also spin the body.
  body->addImpulseAtPosition(d * forceMagnitude, object().position());
}

void ObstaclePush::describe(eng::TypeBuilder<ObstaclePush>& b) {
  b.field("forceMagnitude", &ObstaclePush::forceMagnitude).unit("kilogram metres per second (an impulse)");
}

// The type descriptions of this file's components.
template const eng::TypeInfo& eng::typeOf<PlayerController>();
template const eng::TypeInfo& eng::typeOf<FootSteps>();
template const eng::TypeInfo& eng::typeOf<ObstaclePush>();
