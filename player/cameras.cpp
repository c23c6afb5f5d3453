// Camera switching, the kill camera and the small camera helpers.
#include "player/cameras.h"

#include <algorithm>

#include "engine/core/describe.h"
#include "player/player_movement.h"

namespace {

// An object of that name anywhere in the component's scene, active or not.
eng::GameObject* named(const eng::Component& c, std::string_view name) {
  // The first match in the scene's object order wins, and a missing name gives null, which makes
  // the checks below fail.
  for (const auto& o : c.object().scene()->objects())
    if (o->name() == name) return o.get();
  return nullptr;
}

}  // namespace

// The references registered as state are looked up by start(), so the checks search the scene by
// name instead of testing references that are still empty before then.
void CamPOVSwitcher::describe(eng::TypeBuilder<CamPOVSwitcher>& b) {
  b.field("TPSCamera", &CamPOVSwitcher::TPSCamera);
  b.state("tpsCam", &CamPOVSwitcher::tpsCam);
  b.state("rearCam", &CamPOVSwitcher::rearCam);
  b.state("killCam", &CamPOVSwitcher::killCam);
  b.field("togglePlayerTime", &CamPOVSwitcher::togglePlayerTime).unit("game seconds").min(0);
  b.state("playerScript", &CamPOVSwitcher::playerScript);
  b.state("managerScript", &CamPOVSwitcher::managerScript);
  b.state("killCamRoot", &CamPOVSwitcher::killCamRoot);
  b.state("playerLookAt", &CamPOVSwitcher::playerLookAt);
  b.op("SwitchPriority", &CamPOVSwitcher::SwitchPriority);
  b.op("CamOnDeath", &CamPOVSwitcher::CamOnDeath);
  b.op("PlayerVisibility", &CamPOVSwitcher::StartPlayerVisibility);
  // Each camera gets its own check, all reported under tpsCam. The lambda copies the pointer,
  // which stays valid after the loop because it points to a string literal.
  for (const char* cam : {"CM TPS", "CM Rear", "CM killcam"})
    b.check("tpsCam", std::string("the level needs an object \"") + cam + "\" with a VirtualCamera",
            [cam](const CamPOVSwitcher& s) {
              eng::GameObject* o = named(s, cam);
              return o && o->getComponent<eng::VirtualCamera>();
            });
  b.check("killCamRoot", "the level needs the kill camera's rig \"monsterCam\"",
          [](const CamPOVSwitcher& s) { return named(s, "monsterCam") != nullptr; });
  b.check("playerLookAt", "the level needs an anchor \"PlayerLookAt\" on the player",
          [](const CamPOVSwitcher& s) { return named(s, "PlayerLookAt") != nullptr; });
}

// These names must match the ones in the checks above. A name that isn't found leaves its
// reference empty, and the later code tests each reference before using it.
void CamPOVSwitcher::start() {
  playerScript = engine().findObjectOfType<PlayerMovement>();
  managerScript = engine().findObjectOfType<common::LevelRole>();
  auto cam = [&](const char* n) -> eng::VirtualCamera* {
    eng::GameObject* o = engine().find(n);
    return o ? o->getComponent<eng::VirtualCamera>() : nullptr;
  };
  tpsCam = cam("CM TPS");
  rearCam = cam("CM Rear");
  killCam = cam("CM killcam");
  killCamRoot = engine().find("monsterCam");
  playerLookAt = engine().find("PlayerLookAt");
}

// A missing player counts as alive. The first dead frame falls to the last branch and starts
// DetachCam; while that waits, later frames only raise the kill camera again. Once it has ended,
// the next dead frame starts it anew, with the same effect.
void CamPOVSwitcher::update() {
  PlayerMovement* player = playerScript.get();
  const bool dead = player && player->isDead;
  if (!dead) {
    auto& in = engine().input();
    common::LevelRole* gm = managerScript.get();
    // Press and release both switch, so holding the button shows the other camera and letting go
    // returns to the first.
    if ((in.buttonDown(eng::action::Fire2) || in.buttonUp(eng::action::Fire2)) && gm && gm->takesPlayerInput())
      SwitchPriority();
  } else if (sequenceRunning(detaching_)) {
    raiseKillCam();
  } else {
    detaching_ = startSequence(DetachCam());
  }
}

// TPSCamera describes the state before the call and is flipped last. Starting from true, one call
// sets third-person to 0 and rear to 1 and leaves false; the next call reverses that. The starting
// value therefore has to agree with the priorities set in the scene.
void CamPOVSwitcher::SwitchPriority() {
  eng::VirtualCamera* tps = tpsCam.get();
  eng::VirtualCamera* rear = rearCam.get();
  if (TPSCamera) {
    if (tps) tps->setPriority(0);
    if (rear) rear->setPriority(1);
  } else {
    if (tps) tps->setPriority(1);
    if (rear) rear->setPriority(0);
  }
  TPSCamera = !TPSCamera;
}

void CamPOVSwitcher::CamOnDeath() { startSequence(DetachCam()); }

void CamPOVSwitcher::raiseKillCam() {
  if (auto* c = tpsCam.get()) c->setPriority(0);
  if (auto* c = rearCam.get()) c->setPriority(0);
  // 20 stands well above the 0 and 1 that SwitchPriority and CamSwitcher hand out, so a camera
  // zone entered at this point does not outrank it.
  if (auto* c = killCam.get()) c->setPriority(20);
}

// The kill camera is raised before the first wait, so the cut is immediate. Three game seconds
// later it is aimed at the player's anchor and its rig is taken off its parent. The wait does not
// advance while game time is frozen.
eng::Sequence CamPOVSwitcher::DetachCam() {
  raiseKillCam();
  co_await eng::waitSeconds(3);
  if (auto* c = killCam.get()) c->setLookAt(playerLookAt.get());
  if (eng::GameObject* root = killCamRoot.get()) root->setParent(nullptr, true);
}

eng::Sequence CamPOVSwitcher::PlayerVisibility() {
  co_await eng::waitSeconds(togglePlayerTime);
  if (PlayerMovement* p = playerScript.get()) p->TogglePlayer();
}

void CamSwitcher::onTriggerEnter(eng::Collider& other) {
  // Other colliders passing through the volume must not change the camera, hence the tag test here
  // and on exit.
  if (other.object().tag() == "Player")
    if (auto* c = activeCam.get()) c->setPriority(1);
}

void CamSwitcher::onTriggerExit(eng::Collider& other) {
  if (other.object().tag() == "Player")
    if (auto* c = activeCam.get()) c->setPriority(0);
}

void LookAtSimple::SetTargetByPath(const std::string& path) {
  eng::GameObject* t = engine().findPath(path);
  // A plain object name also works, as a fallback when the path finds nothing. If both fail,
  // SetTarget still enables the component with an empty target, and update() then returns early.
  if (!t) t = engine().find(path);
  SetTarget(t);
}

void LookAtSimple::update() {
  eng::GameObject* t = target.get();
  if (!t) return;
  eng::GameObject& o = object();
  const eng::Vec3 tp = t->position(), op = o.position();
  // Height is dropped so the object turns without tilting: a target at (3, 2, 4) seen from (1, 5,
  // 4) gives (2, 0, 0).
  targetPoint = {tp.x - op.x, 0, tp.z - op.z};
  targetRotation = eng::lookRotation(targetPoint, eng::kUp);
  o.setRotation(eng::slerp(o.rotation(), targetRotation, engine().deltaTime() * speed));
  // The next frame's turn starts from this rotation, so the extra angles settle into an offset
  // instead of growing without end. With speed 5 and 0.02 s frames a tenth of the turn is made
  // each frame; y = 1 then levels out about 10 degrees off, since 10 × 0.9 + 1 = 10.
  o.rotateLocal({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
}

void CamBounds::update() {
  auto& in = engine().input();
  rotationY += speedV * in.axis(eng::action::Horizontal);
  // The clamped value is what is stored, so pushing against the limit builds up nothing to undo.
  // From 29 with speedH 2, an axis of -1 gives 31, kept as 30; an axis of 1 then gives 28 at once.
  rotationX = std::clamp(rotationX - speedH * in.axis(eng::action::Vertical), -30.0f, 30.0f);
  rotationY = std::max(rotationY, -30.0f);
  object().setRotation(eng::eulerDegrees({rotationX, rotationY, 0}));
}

void LateUpdateScript::lateUpdate() {
  const float n = eng::perlin01(static_cast<float>(engine().time().time) * freq, 0);
  // The position is replaced, not offset, so wherever the object was placed is lost. With
  // amplitude 2 and a noise value of 0.5 it sits 1 metre forward of the world origin.
  object().setPosition(eng::kForward * amplitude * n);
}

void CamSwitcher::describe(eng::TypeBuilder<CamSwitcher>& b) {
  b.field("activeCam", &CamSwitcher::activeCam);
  b.check("activeCam", "name the camera to raise", [](const CamSwitcher& c) { return bool(c.activeCam); });
}

void LookAtSimple::describe(eng::TypeBuilder<LookAtSimple>& b) {
  b.field("target", &LookAtSimple::target);
  b.state("targetPoint", &LookAtSimple::targetPoint);
  b.state("targetRotation", &LookAtSimple::targetRotation);
  const char* extra = "turned about the object's own axes (z, then x, then y) after each frame's turn to the target";
  b.field("x", &LookAtSimple::x).unit("degrees, each frame").note(extra);
  b.field("y", &LookAtSimple::y).unit("degrees, each frame").note(extra);
  b.field("z", &LookAtSimple::z).unit("degrees, each frame").note(extra);
  b.field("speed", &LookAtSimple::speed).unit("the share of the turn left, per game second");
  // The operation is bound to the string version because a scene binding can pass a path but not
  // an object pointer.
  b.op("SetTarget", &LookAtSimple::SetTargetByPath);
  b.op("ClearTarget", &LookAtSimple::ClearTarget);
}

void CamBounds::describe(eng::TypeBuilder<CamBounds>& b) {
  b.field("speedV", &CamBounds::speedV).unit("degrees per frame at a full stick");
  b.field("speedH", &CamBounds::speedH).unit("degrees per frame at a full stick");
  // The two angles are also the starting pose: update() adds to whatever is set here.
  b.field("rotationX", &CamBounds::rotationX).unit("degrees");
  b.field("rotationY", &CamBounds::rotationY).unit("degrees");
}

void LateUpdateScript::describe(eng::TypeBuilder<LateUpdateScript>& b) {
  b.field("amplitude", &LateUpdateScript::amplitude)
      .unit("metres")
      .note("the distance from the world origin along the forward axis at a noise value of 1 (the noise runs from about 0 to 1)");
  // A freq of 0.5 crosses one unit of noise in 2 game seconds; 0 holds the object still.
  b.field("freq", &LateUpdateScript::freq).unit("noise coordinate per game second");
}

// The type descriptions of this file's components.
template const eng::TypeInfo& eng::typeOf<CamPOVSwitcher>();
template const eng::TypeInfo& eng::typeOf<CamSwitcher>();
template const eng::TypeInfo& eng::typeOf<LookAtSimple>();
template const eng::TypeInfo& eng::typeOf<CamBounds>();
template const eng::TypeInfo& eng::typeOf<LateUpdateScript>();
