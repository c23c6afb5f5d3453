// Choosing the live virtual camera, following its pose, keeping it out of colliders and fading
// the model it comes close to.
#include "engine/media/vcam.h"

#include <algorithm>

#include "engine/media/render.h"
#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"

namespace eng {

namespace {
// Gap kept between the swept sphere and what it meets, units.
constexpr float kSkin = 0.02f;

// Every virtual camera that has been enabled, so that the brain need not search the scenes
// each frame; entries of destroyed cameras read as empty and are dropped.
struct KnownCameras final : Extension {
  explicit KnownCameras(Engine&) { renderers.reserve(64); }
  std::vector<Ref<VirtualCamera>> all;
  uint64_t nextRaise = 1;  // orders the cameras' raises: the latest wins a tie
  // Scratch lists of the pull-in's body search, reused by every camera.
  std::vector<CharacterController*> movers;
  std::vector<NavMeshAgent*> agents;
  std::vector<Renderer*> renderers;
  std::vector<VirtualCamera::Body> bodies;
};

}  // namespace

bool VirtualCamera::sweep(PhysicsWorld& w, Vec3 from, Vec3 to, RaycastHit& hit, const GameObject* pass) {
  const uint64_t pose = engine().versions().pose, membership = w.membership();
  for (const KeptCast& k : casts_)
    if (k.pose == pose && k.membership == membership && k.from == from && k.to == to && k.radius == collisionRadius &&
        k.mask == collideWith && k.pass == pass) {
      if (k.hit) hit = k.result;
      return k.hit;
    }
  KeptCast& k = casts_[nextCast_];
  nextCast_ = (nextCast_ + 1) % kKeptCasts;
  k = {from, to, collisionRadius, collideWith, pass, pose, membership, false, {}};
  k.hit = w.sphereCast(from, to, collisionRadius, collideWith, &hit, pass);
  if (k.hit) k.result = hit;
  return k.hit;
}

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
  in.switchShoulder = switchShoulder;
  in.switchTime = switchTime;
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
    baseSide_ = side_;
  }
  // Where the camera wants to be, and what it aims at.
  GameObject* f = follow.get();
  GameObject* look = lookAt.get();
  Quat heading(1, 0, 0, 0);
  if (f) {
    const Vec3 fwd = f->forward();
    heading = heading_.of(Vec3(fwd.x, 0, fwd.z));
  }
  GameObject* pv = pivotObject();
  // The shoulder this frame: where the offset's own side is walled in and the other is not,
  // it swings over (at once on a cut), and back once its own side is clear again.
  float side = 1;
  if (switchShoulder && f && pv && followOffset.x != 0 && collisionRadius > 0) {
    PhysicsWorld& world = physicsOf(engine());
    const Vec3 from = pivotPoint();
    const float len = std::abs(followOffset.x);
    auto room = [&](float s) {
      RaycastHit hit;
      const Vec3 to = from + heading * Vec3(followOffset.x * s, 0, 0);
      return sweep(world, from, to, hit, pv) ? std::max(0.0f, hit.distance - kSkin) : len;
    };
    const float own = room(1), other = room(-1);
    float target = baseSide_ < 0 ? -1.0f : 1.0f;
    const float here = target > 0 ? own : other, there = target > 0 ? other : own;
    if (here < 0.5f * len && there > here + 0.25f * len) target = -target;
    else if (target < 0 && own >= len) target = 1;  // its own side is clear again
    const bool cut = !baseValid_ || basePivot_ != pv || glm::length(from - basePivotAt_) > glm::length(followOffset);
    if (cut || switchTime <= 0) side = target;
    else {
      const float step = 2 * frameDt_ / switchTime;
      side = baseSide_ + std::clamp(target - baseSide_, -step, step);
    }
  }
  side_ = side;
  const Vec3 offset(followOffset.x * side, followOffset.y, followOffset.z);
  const Vec3 want = f ? f->position() + heading * offset : object().position();
  const Vec3 aim = look ? look->position() + heading * Vec3(lookOffset.x * side, lookOffset.y, lookOffset.z) : Vec3(0);

  Vec3 at = want;
  fade_ = 1;
  valid_ = false;
  if (pv) {
    PhysicsWorld& world = physicsOf(engine());
    const Vec3 from = pivotPoint();
    // The clear line: from the pivot out to the shoulder (an offset to the side), then back to
    // where the camera wants to be. A wall beside the shoulder keeps the camera in by as much.
    Vec3 bend = from, tail = want;
    float first = 0;  // length of the way out to the side, as far as it is clear
    RaycastHit hit;
    if (f && offset.x != 0 && collisionRadius > 0) {
      const Vec3 shoulder = from + heading * Vec3(offset.x, 0, 0);
      const float len = std::abs(offset.x);
      first = len;
      if (sweep(world, from, shoulder, hit, pv)) first = std::max(0.0f, hit.distance - kSkin);
      bend = from + (shoulder - from) * (first / len);
      tail = want + (bend - shoulder);
    }
    const float second = glm::length(tail - bend);
    const float full = first + second;
    float dist = full;
    if (collisionRadius > 0 && full > 1e-4f) {
      float clear = full;
      if (second > 1e-4f && sweep(world, bend, tail, hit, pv))
        clear = first + std::max(0.0f, hit.distance - kSkin);
      // Pulled in at once (never through a wall); out again no faster than recoverTime allows.
      // A new pivot, or one that jumped farther than the offset (a teleport), is a cut.
      const bool cut = !baseValid_ || basePivot_ != pv || glm::length(from - basePivotAt_) > full;
      dist = clear;
      if (!cut && recoverTime > 0) dist = std::min(clear, base_ + full * frameDt_ / recoverTime);
      dist = std::min(dist, full);
      at = dist <= first ? (first > 0 ? from + (bend - from) * (dist / first) : from)
                         : bend + (tail - bend) * ((dist - first) / second);
      // The way round the shoulder can bend past a corner: the camera must still see its pivot.
      if (first > 0) {
        const float len = glm::length(at - from);
        if (len > 1e-4f && sweep(world, from, at, hit, pv))
          at = from + (at - from) * (std::max(0.0f, hit.distance - kSkin) / len);
      }
      // Never inside a character: the pulled-in place is moved beside or above a body it meets.
      const std::vector<Body>& bodies = gatherBodies();
      if (!bodies.empty()) at = clearOfBodies(world, at, collisionRadius, collideWith, bodies, want - from);
      valid_ = true;
    }
    distance_ = dist;
    lastPivot_ = pv;
    lastPivotAt_ = from;
    const float seen = valid_ ? glm::length(at - from) : dist;
    if (fadeFar > fadeNear) fade_ = std::clamp((seen - fadeNear) / (fadeFar - fadeNear), 0.0f, 1.0f);
    else fade_ = seen > fadeFar ? 1.0f : 0.0f;
  }
  const Vec3 d = aim - at;
  rotation_ = look && glm::length(d) > 1e-5f ? look_.of(d) : object().rotation();
  position_ = at;
}

const std::vector<VirtualCamera::Body>& VirtualCamera::gatherBodies() {
  // The lists are the engine's, kept from camera to camera and level to level, so that a camera
  // made with a new level does not grow its own in play.
  KnownCameras& k = engine().extension<KnownCameras>();
  k.bodies.clear();
  k.movers.clear();
  k.agents.clear();
  engine().findObjectsOfType(k.movers);
  engine().findObjectsOfType(k.agents);
  // A character's figure can stand taller than its capsule (the monster's head is 0.4 above its
  // agent's body): the body reaches up to the top of the figures drawn on it and below it.
  auto figureHeight = [&k](const GameObject& o, float base, float height) {
    k.renderers.clear();
    o.getComponentsInChildren(k.renderers);
    for (const Renderer* r : k.renderers) {
      const float top = figureTop(r->mesh);
      if (top <= 0 || !r->enabled()) continue;
      const Vec3 head(r->object().localToWorld() * glm::vec4(0, top, 0, 1));
      height = std::max(height, head.y - base);
    }
    return height;
  };
  for (const CharacterController* c : k.movers) {
    if (!c->isActiveAndEnabled() || !c->detectCollisions) continue;
    const Vec3 base = c->worldCenter() - kUp * (c->height * 0.5f);
    k.bodies.push_back({base, c->radius, figureHeight(c->object(), base.y, c->height), &c->object()});
  }
  for (const NavMeshAgent* a : k.agents)
    if (a->isActiveAndEnabled() && a->radius > 0 && a->height > 0) {
      const Vec3 base = a->object().position();
      k.bodies.push_back({base, a->radius, figureHeight(a->object(), base.y, a->height), &a->object()});
    }
  return k.bodies;
}

Vec3 VirtualCamera::clearOfBodies(PhysicsWorld& world, Vec3 at, float radius, uint32_t mask,
                                  const std::vector<Body>& bodies, Vec3 away) {
  // Two rounds: leaving one body can touch another standing close to it.
  for (int round = 0; round < 2; ++round) {
    bool moved = false;
    for (const Body& b : bodies) {
      const float r = b.radius;
      const float low = b.base.y + std::min(r, b.height * 0.5f), high = b.base.y + std::max(b.height - r, b.height * 0.5f);
      const Vec3 axis(b.base.x, std::clamp(at.y, low, high), b.base.z);
      const float need = r + radius;
      if (glm::length(at - axis) >= need) continue;
      // Beside the body on the camera's side of it (or on `away`'s when the camera is on its
      // axis), at the same height; else straight up over its top.
      Vec3 out(at.x - b.base.x, 0, at.z - b.base.z);
      if (glm::length(out) < 1e-3f) out = Vec3(away.x, 0, away.z);
      if (glm::length(out) < 1e-3f) out = Vec3(1, 0, 0);
      out = glm::normalize(out);
      const Vec3 beside = Vec3(b.base.x, at.y, b.base.z) + out * (need + kSkin);
      const Vec3 above(at.x, b.base.y + b.height + radius + kSkin, at.z);
      RaycastHit hit;
      Vec3 best = at;
      bool found = false;
      for (const Vec3& to : {beside, above}) {
        if (!world.sphereCast(at, to, radius, mask, &hit, b.object)) {
          best = to;
          found = true;
          break;
        }
      }
      if (!found) {
        // Walls on every side: as far up as the ceiling lets the sphere go.
        const float len = glm::length(above - at);
        world.sphereCast(at, above, radius, mask, &hit, b.object);
        best = at + (above - at) * (std::max(0.0f, hit.distance - kSkin) / std::max(len, 1e-4f));
      }
      at = best;
      moved = true;
    }
    if (!moved) break;
  }
  return at;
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
      (&moved == &object() || follow.get() || !below(&object()))) {
    solved_.pose = engine().versions().pose;
    // Nor what its sweeps met: they stand for the new count too.
    for (KeptCast& k : casts_)
      if (k.pose == poseBefore) k.pose = solved_.pose;
  }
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

}  // namespace eng
