// The capsule character mover: out of what it starts inside, then a lift for steps, a
// collide-and-slide across, and the way down, each a sweep of its capsule.
#include <algorithm>
#include <cmath>
#include <span>

#include "engine/physics/internal.h"
#include "engine/physics/sweep.h"

namespace eng {

namespace {

// The closest solid collider a sweep of the capsule meets. Boxes and spheres are swept in
// closed form as the broadphase hands them over (in its order, so the same one wins a tie);
// other shapes, and a capsule reaching into a box, go to Bullet's general convex sweep.
struct SweepCb : btCollisionWorld::ClosestConvexResultCallback {
  const btCollisionObject* self;
  btVector3 dir;
  CapsuleShape capsule{};
  Vec3 delta{0};
  bool closedForm = true;
  SweepCb(const btCollisionObject* s, const btVector3& from, const btVector3& to)
      : ClosestConvexResultCallback(from, to), self(s), dir((to - from).normalized()) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o == self) return false;
    Collider* c = colliderOf(o);
    if (!c || c->isTrigger) return false;
    if (!closedForm) return true;
    RoundedBox box;
    if (!roundedBoxOf(*o, box)) return true;
    SweepHit h;
    switch (sweepCapsule(capsule, delta, box, h)) {
      case SweepOutcome::Miss: return false;
      case SweepOutcome::Unsure: return true;
      case SweepOutcome::Hit: break;
    }
    // As the general sweep reports a hit: only a nearer one, and never a surface moved away from.
    auto* me = const_cast<SweepCb*>(this);
    if (h.fraction < m_closestHitFraction && bt(h.normal).dot(dir) <= 0) {
      me->m_closestHitFraction = h.fraction;
      me->m_hitCollisionObject = o;
      me->m_hitNormalWorld = bt(h.normal);
      me->m_hitPointWorld = bt(h.point);
    }
    return false;
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
    btVector3 n = normalInWorld ? r.m_hitNormalLocal
                                : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    if (n.dot(dir) > 0) return 1;  // touching a surface we move away from
    return ClosestConvexResultCallback::addSingleResult(r, true);
  }
};

struct Pen : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* self;
  btVector3 push{0, 0, 0};
  int count = 0;
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    Collider* c = colliderOf(o);
    return o != self && c && !c->isTrigger;
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    const float d = cp.getDistance();
    if (d >= -1e-4f) return 0;
    const float sign = a->getCollisionObject() == self ? 1.0f : -1.0f;
    const btVector3 n = cp.m_normalWorldOnB * sign;
    // Keep the deepest push along each direction only once.
    push += n * (-d);
    ++count;
    return 0;
  }
};

// Sweeps the mover's capsule (its Bullet object `self`) from `at` by `delta`: the fraction of
// `delta` it travels before touching a solid collider (1: nothing in the way).
float sweepMoverShape(PhysicsWorld::Impl& m, const btCollisionObject* self, const btConvexShape& shape, Vec3 at,
                      Vec3 delta, RaycastHit* hit, bool general) {
  btTransform from, to;
  from.setIdentity();
  to.setIdentity();
  from.setOrigin(bt(at));
  to.setOrigin(bt(at + delta));
  SweepCb cb(self, from.getOrigin(), to.getOrigin());
  cb.closedForm = !general && shape.getShapeType() == CAPSULE_SHAPE_PROXYTYPE;
  if (cb.closedForm) {
    const auto& cap = static_cast<const btCapsuleShape&>(shape);
    const Vec3 o = gv(from.getOrigin());
    const Vec3 up{0, cap.getHalfHeight(), 0};
    cb.capsule = {o - up, o + up, cap.getRadius()};
    cb.delta = gv(to.getOrigin() - from.getOrigin());
  }
  m.world.convexSweepTest(&shape, from, to, cb, 0.0f);
  if (!cb.hasHit()) return 1;
  if (hit) {
    hit->collider = colliderOf(cb.m_hitCollisionObject);
    hit->point = gv(cb.m_hitPointWorld);
    hit->normal = glm::normalize(gv(cb.m_hitNormalWorld));
    hit->distance = cb.m_closestHitFraction * glm::length(delta);
  }
  return cb.m_closestHitFraction;
}

// Tells the mover's components of a hit, as they are now (a handler may add or remove some).
void tellHit(GameObject& o, const MoverHit& hit) {
  forEachContactListener(o, [&](Component& c) { c.onMoverHit(hit); });
}

}  // namespace

float PhysicsWorld::sweepMover(CharacterController& cc, Vec3 from, Vec3 delta, RaycastHit* hit, bool general) {
  if (!cc.native() || !cc.native()->inWorld || glm::length(delta) < 1e-7f) return 1;
  syncIfMoved(*impl_, *this);
  return sweepMoverShape(*impl_, cc.native()->object.get(), static_cast<const btConvexShape&>(*cc.native()->shape),
                         from, delta, hit, general);
}

void PhysicsWorld::moveCharacter(CharacterController& cc, Vec3 disp) {
  GameObject& obj = cc.object();
  // Up to one hit going up, four across and one down.
  MoverHit hits[6];
  size_t hitCount = 0;
  auto keep = [&](const MoverHit& h) {
    if (hitCount < std::size(hits)) hits[hitCount++] = h;
  };
  const float dispLen = glm::length(disp);
  const Vec3 moveDir = dispLen > 1e-9f ? disp / dispLen : Vec3(0);

  if (cc.detectCollisions && cc.isActiveAndEnabled() && (!cc.native() || !cc.native()->inWorld)) add(cc);
  if (!cc.detectCollisions || !cc.native() || !cc.native()->inWorld) {
    // Collision switched off: pass through everything.
    if (cc.native() && cc.native()->inWorld) remove(cc);
    obj.setPosition(obj.position() + disp);
    return;
  }
  Impl& m = *impl_;
  syncIfMoved(m, *this);
  btCollisionObject* self = cc.native()->object.get();
  auto* shape = static_cast<btConvexShape*>(cc.native()->shape.get());
  const float skin = std::max(cc.skinWidth, 0.001f);
  const float cosSlope = std::cos(glm::radians(cc.slopeLimit));
  Vec3 pos = cc.worldCenter();

  auto place = [&](Vec3 p) {
    btTransform t;
    t.setIdentity();
    t.setOrigin(bt(p));
    self->setWorldTransform(t);
  };
  // Out of anything we start inside.
  for (int i = 0; i < 4; ++i) {
    place(pos);
    Pen pen;
    pen.self = self;
    m.world.contactTest(self, pen);
    if (!pen.count) break;
    pos += gv(pen.push) * (1.0f / static_cast<float>(pen.count)) + gv(pen.push.normalized()) * 0.001f;
  }

  // Sweeps from `pos` by `delta`; moves `pos` up to the hit, keeping the skin; returns the hit.
  auto sweep = [&](Vec3 delta, MoverHit* out) -> bool {
    const float len = glm::length(delta);
    if (len < 1e-7f) return false;
    RaycastHit rh;
    const float fraction = sweepMoverShape(m, self, *shape, pos, delta, &rh, false);
    if (fraction >= 1) {
      pos += delta;
      return false;
    }
    const float travel = std::max(0.0f, fraction * len - skin);
    pos += delta / len * travel;
    if (out) {
      out->collider = rh.collider;
      out->point = rh.point;
      out->normal = rh.normal;
      out->moveDirection = moveDir;
      out->moveLength = dispLen;
    }
    return true;
  };

  bool grounded = false;
  const Vec3 horizontal{disp.x, 0, disp.z};
  const bool stepping = cc.isGrounded() && glm::length(horizontal) > 1e-6f;
  // Up: the step lift and any upward part of the move.
  const float wantUp = (stepping ? cc.stepOffset : 0.0f) + std::max(0.0f, disp.y);
  const float y0 = pos.y;
  MoverHit h{};
  if (wantUp > 0 && sweep({0, wantUp, 0}, &h)) keep(h);
  const float lifted = pos.y - y0;

  // Across: collide and slide, up to four surfaces.
  Vec3 remaining = horizontal;
  for (int i = 0; i < 4 && glm::length(remaining) > 1e-6f; ++i) {
    const Vec3 before = pos;
    if (!sweep(remaining, &h)) break;
    keep(h);
    Vec3 n = h.normal;
    if (n.y >= cosSlope) grounded = true;
    else if (std::abs(n.y) < 0.999f) n = glm::normalize(Vec3(n.x, 0, n.z));  // walls stay vertical
    const Vec3 done = pos - before;
    Vec3 rest = remaining - done;
    rest -= n * glm::dot(rest, n);
    rest.y = 0;
    remaining = rest;
  }

  // Down: undo the lift, then any downward part of the move.
  const float wantDown = std::max(0.0f, lifted - std::max(0.0f, disp.y)) + std::max(0.0f, -disp.y);
  if (wantDown > 0 && sweep({0, -wantDown, 0}, &h)) {
    keep(h);
    if (h.normal.y >= cosSlope) grounded = true;
  }

  place(pos);
  m.world.updateSingleAabb(self);
  cc.isGrounded_ = grounded;
  obj.setPosition(pos - cc.center);
  cc.native()->syncedStamp = obj.poseStamp();

  for (const MoverHit& hit : std::span<const MoverHit>(hits, hitCount)) {
    if (!hit.collider || !hit.collider->alive()) continue;
    tellHit(obj, hit);
  }
}

}  // namespace eng
