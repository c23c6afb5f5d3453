// Choosing the live virtual camera, following its pose, keeping it out of colliders and fading
// the model it comes close to.
#include "engine/media/vcam.h"

#include <algorithm>

#include "engine/physics/physics.h"

namespace eng {

namespace {
// Gap kept between the swept sphere and what it meets, units.
constexpr float kSkin = 0.02f;

// Every virtual camera that has been enabled, so that the brain need not search the scenes
// each frame; entries of destroyed cameras read as empty and are dropped.
struct KnownCameras final : Extension {
  explicit KnownCameras(Engine&) {}
  std::vector<Ref<VirtualCamera>> all;
  uint64_t nextRaise = 1;  // orders the cameras' raises: the latest wins a tie
};

Quat headingOf(const GameObject& o) {
  const Vec3 fwd = o.forward();
  return lookRotation(Vec3(fwd.x, 0, fwd.z));
}
}  // namespace

void VirtualCamera::setPriority(int p) {
  if (p > priority_) raisedAt_ = engine().extension<KnownCameras>().nextRaise++;
  priority_ = p;
}

void VirtualCamera::onEnable() {
  raisedAt_ = engine().extension<KnownCameras>().nextRaise++;
  baseValid_ = valid_ = false;  // enabled again: no easing from where it was
  auto& known = engine().extension<KnownCameras>().all;
  if (std::none_of(known.begin(), known.end(), [this](const Ref<VirtualCamera>& r) { return r.get() == this; }))
    known.emplace_back(this);
}

GameObject* VirtualCamera::pivotObject() const {
  if (GameObject* t = lookAt.get()) return t;
  if (GameObject* p = pivot.get()) return p;
  return follow.get();
}

Vec3 VirtualCamera::pivotPoint() const {
  if (GameObject* t = lookAt.get()) return t->position();
  if (GameObject* p = pivot.get()) return p->position();
  if (GameObject* f = follow.get()) return f->position() + kUp * pivotHeight;
  return object().position();
}

VirtualCamera::SolveInputs VirtualCamera::inputs() const {
  SolveInputs in;
  in.frame = engine().time().frameCount;
  in.pose = engine().versions().pose;
  in.activity = engine().versions().activity;
  in.membership = physicsOf(engine()).membership();
  in.follow = follow.get();
  in.lookAt = lookAt.get();
  in.pivot = pivot.get();
  in.followOffset = followOffset;
  in.lookOffset = lookOffset;
  in.pivotHeight = pivotHeight;
  in.collisionRadius = collisionRadius;
  in.recoverTime = recoverTime;
  in.fadeNear = fadeNear;
  in.fadeFar = fadeFar;
  in.collideWith = collideWith;
  return in;
}

void VirtualCamera::solve() {
  const SolveInputs in = inputs();
  if (solvedValid_ && in == solved_) return;  // the same frame and scene: the same pose
  solved_ = in;
  solvedValid_ = true;
  const Time& t = engine().time();
  if (t.frameCount != frame_) {
    // A new frame: ease from where the last frame left the camera.
    frame_ = t.frameCount;
    frameDt_ = t.unscaledDeltaTime;
    base_ = distance_;
    baseValid_ = valid_ && !stoodBy_;
    stoodBy_ = false;
    basePivot_ = lastPivot_;
    basePivotAt_ = lastPivotAt_;
  }
  // Where the camera wants to be, and what it aims at.
  GameObject* f = follow.get();
  GameObject* look = lookAt.get();
  const Quat heading = f ? headingOf(*f) : Quat(1, 0, 0, 0);
  const Vec3 want = f ? f->position() + heading * followOffset : object().position();
  const Vec3 aim = look ? look->position() + heading * lookOffset : Vec3(0);

  Vec3 at = want;
  fade_ = 1;
  valid_ = false;
  GameObject* pv = pivotObject();
  if (pv) {
    const Vec3 from = pivotPoint();
    const Vec3 ray = want - from;
    const float full = glm::length(ray);
    float dist = full;
    if (collisionRadius > 0 && full > 1e-4f) {
      float clear = full;
      RaycastHit hit;
      if (physicsOf(engine()).sphereCast(from, want, collisionRadius, collideWith, &hit, pv))
        clear = std::max(0.0f, hit.distance - kSkin);
      // Pulled in at once (never through a wall); out again no faster than recoverTime allows.
      // A new pivot, or one that jumped farther than the offset (a teleport), is a cut.
      const bool cut = !baseValid_ || basePivot_ != pv || glm::length(from - basePivotAt_) > full;
      dist = clear;
      if (!cut && recoverTime > 0) dist = std::min(clear, base_ + full * frameDt_ / recoverTime);
      dist = std::min(dist, full);
      at = from + ray * (dist / full);
      valid_ = true;
    }
    distance_ = dist;
    lastPivot_ = pv;
    lastPivotAt_ = from;
    if (fadeFar > fadeNear) fade_ = std::clamp((dist - fadeNear) / (fadeFar - fadeNear), 0.0f, 1.0f);
    else fade_ = dist > fadeFar ? 1.0f : 0.0f;
  }
  const Vec3 d = aim - at;
  rotation_ = look && glm::length(d) > 1e-5f ? lookRotation(d) : object().rotation();
  position_ = at;
}

void VirtualCamera::pose(Vec3& position, Quat& rotation) {
  solve();
  position = position_;
  rotation = rotation_;
}

void VirtualCamera::lateUpdate() {
  if (!follow && !lookAt && !pivot) return;
  if (!updateWhenNotLive && CameraBrain::choose(engine()) != this) {
    stoodBy_ = true;
    return;
  }
  solve();
  // A camera without a follow target keeps its object where its rig puts it; the brain takes
  // the pulled-in position from the pose.
  const uint64_t before = engine().versions().pose;
  if (follow) object().setPose(position_, rotation_);
  else if (lookAt) object().setRotation(rotation_);
  keepSolveAfterMoving(object(), before);
}

void VirtualCamera::keepSolveAfterMoving(const GameObject& moved, uint64_t poseBefore) {
  if (!solvedValid_ || solved_.pose != poseBefore) return;
  // Moving an object changes nothing a solve reads, unless a collider or one of the targets
  // hangs below it, or the camera's own object does while the solve reads its pose (no follow
  // target). The camera's own late step moves its object only where the solve does not read.
  const auto below = [&moved](const GameObject* o) {
    for (; o; o = o->parent())
      if (o == &moved) return true;
    return false;
  };
  // One collider below is enough to say the solve may change: the first found ends the walk.
  if (!moved.getComponentInChildren<Collider>(true) && !below(follow.get()) && !below(lookAt.get()) && !below(pivot.get()) &&
      (&moved == &object() || follow.get() || !below(&object())))
    solved_.pose = engine().versions().pose;
}

VirtualCamera* CameraBrain::choose(Engine& e) {
  auto& known = e.extension<KnownCameras>().all;
  std::erase_if(known, [](const Ref<VirtualCamera>& r) { return !r; });
  VirtualCamera* best = nullptr;
  for (const Ref<VirtualCamera>& r : known) {
    VirtualCamera* c = r.get();
    if (!c->isActiveAndEnabled() || c->object().destroyed()) continue;
    if (!best || c->priority() > best->priority() ||
        (c->priority() == best->priority() && c->raisedAt() > best->raisedAt()))
      best = c;
  }
  return best;
}

// Room for the faded models and their renderers, so the first frames of a level do not grow them.
void CameraBrain::loaded() {
  models_.reserve(16);
  faded_.reserve(256);
}

void CameraBrain::lateUpdate() {
  VirtualCamera* c = choose(engine());
  live_ = c;
  Vec3 p;
  Quat q;
  if (c) {
    c->pose(p, q);
    const uint64_t before = engine().versions().pose;
    object().setPose(p, q);
    c->keepSolveAfterMoving(object(), before);
  }
  // Models of cameras that are not live are drawn opaque; the live camera's fade wins. Each
  // model is walked once, however many cameras name it (usually all of them name the player).
  GameObject* liveModel = c ? c->fadeModel.get() : nullptr;
  models_.clear();
  if (liveModel) models_.push_back(liveModel);
  for (const Ref<VirtualCamera>& r : engine().extension<KnownCameras>().all)
    if (VirtualCamera* k = r.get(); k && k != c)
      if (GameObject* m = k->fadeModel.get(); m && std::find(models_.begin(), models_.end(), m) == models_.end())
        models_.push_back(m);
  for (GameObject* m : models_) {
    faded_.clear();
    m->getComponentsInChildren(faded_, true);
    const float alpha = m == liveModel ? c->fade() : 1.0f;
    for (Renderer* r : faded_) r->fade = alpha;
  }
  if (!c) return;
  if (auto* cam = object().getComponent<Camera>()) cam->fieldOfView = c->fieldOfView;
}

void registerCameraTypes(Registry& r) {
  r.add<VirtualCamera>();
  r.add<CameraBrain>();
}

}  // namespace eng
