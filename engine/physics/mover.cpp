// The capsule character mover: out of what it starts inside, then a lift for steps, a
// collide-and-slide across, and the way down, each a sweep of its capsule.
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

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

enum class MoverCast { Miss, Hit, General };

// The capsule's sweep in closed form against the solid colliders whose bounds its swept bounds
// reach, taken in the broadphase's order (the order the general sweep meets them in, so the
// same one wins a tie). General when one of them is another shape or the closed form cannot
// decide: the caller then asks Bullet's sweep, which gives the same answer for the rest.
MoverCast closedFormMoverCast(const std::vector<btCollisionObject*>& near, const btCollisionObject* self,
                              const btVector3& shapeLo, const btVector3& shapeHi, const CapsuleShape& capsule,
                              const btVector3& from, const btVector3& to, float& fraction,
                              const btCollisionObject*& hitObject, SweepHit& best) {
  const btVector3 span = to - from;
  const btVector3 dir = span.normalized();
  const Vec3 delta = gv(span);
  // The candidates are those the general sweep visits: the broadphase leaves whose boxes, grown
  // by the capsule's box, its centre's path meets, tested as the broadphase's own ray walk
  // tests them (so a stale leaf box counts the same). `near` holds a superset of them in the
  // broadphase's order, which the walk keeps too.
  // The general sweep grows by the shape's temporal box, which for a move without turning is
  // its box at the origin (`shapeLo`, `shapeHi`): asked directly, it skips the shape's
  // bounding-sphere work.
  const btVector3 rayDir = span.fuzzyZero() ? btVector3(0, 0, 0) : span.normalized();
  btVector3 inverse;
  unsigned signs[3];
  for (int i = 0; i < 3; ++i) {
    inverse[i] = rayDir[i] == 0 ? btScalar(BT_LARGE_FLOAT) : 1 / rayDir[i];
    signs[i] = inverse[i] < 0;
  }
  const btScalar lambdaMax = rayDir.dot(span);
  fraction = 1;
  hitObject = nullptr;
  for (const btCollisionObject* o : near) {
    if (o == self) continue;
    const Collider* c = colliderOf(o);
    if (!c || c->isTrigger) continue;
    const btDbvtNode* leaf = static_cast<const btDbvtProxy*>(o->getBroadphaseHandle())->leaf;
    const btVector3 bounds[2] = {leaf->volume.Mins() - shapeHi, leaf->volume.Maxs() - shapeLo};
    btScalar tmin = 1;
    if (!btRayAabb2(from, inverse, signs, bounds, tmin, 0, lambdaMax)) continue;
    RoundedBox box;
    if (!roundedBoxOf(*o, box)) return MoverCast::General;
    SweepHit h;
    switch (sweepCapsule(capsule, delta, box, h)) {
      case SweepOutcome::Miss: continue;
      case SweepOutcome::Unsure: return MoverCast::General;
      case SweepOutcome::Hit: break;
    }
    // As the general sweep reports a hit: only a nearer one, and never a surface moved away from.
    if (h.fraction < fraction && bt(h.normal).dot(dir) <= 0) {
      fraction = h.fraction;
      hitObject = o;
      best = h;
    }
  }
  return hitObject ? MoverCast::Hit : MoverCast::Miss;
}

// A convex shape's own box, at the origin and not turned.
struct ShapeBox {
  btVector3 lo, hi;
  explicit ShapeBox(const btConvexShape& shape) {
    btTransform identity;
    identity.setIdentity();
    shape.getAabb(identity, lo, hi);
  }
};

// Grows the box of a sweep's path by the shape's own box at the origin and a little slack.
void growByShape(const ShapeBox& shape, btVector3& lo, btVector3& hi) {
  const btVector3 slack(0.01f, 0.01f, 0.01f);
  lo += shape.lo - slack;
  hi += shape.hi + slack;
}

// Fills `out` with the broadphase's objects whose boxes meet the box from `lo` to `hi` grown by
// the shape's box at the origin and a little slack, in the broadphase's order.
void gatherNear(PhysicsWorld::Impl& m, const ShapeBox& shape, btVector3 lo, btVector3 hi,
                std::vector<btCollisionObject*>& out) {
  growByShape(shape, lo, hi);
  objectsInBox(m.world, lo, hi, out);
}

// Sweeps the mover's capsule (its Bullet object `self`) from `at` by `delta`: the fraction of
// `delta` it travels before touching a solid collider (1: nothing in the way).
// `gathered`: the candidates of a box around the whole sweep, or nullptr to ask the broadphase.
float sweepMoverShape(PhysicsWorld::Impl& m, const btCollisionObject* self, const btConvexShape& shape,
                      const ShapeBox& shapeBox, Vec3 at, Vec3 delta, RaycastHit* hit, bool general,
                      const std::vector<btCollisionObject*>* gathered = nullptr) {
  if (!general && shape.getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
    const auto& cap = static_cast<const btCapsuleShape&>(shape);
    const Vec3 up{0, cap.getHalfHeight(), 0};
    const CapsuleShape capsule{at - up, at + up, cap.getRadius()};
    // The displacement and direction as the general sweep's end points give them.
    const btVector3 from = bt(at), to = bt(at + delta);
    if (!gathered) {
      btVector3 lo = from, hi = from;
      lo.setMin(to);
      hi.setMax(to);
      gatherNear(m, shapeBox, lo, hi, m.castNear);
      gathered = &m.castNear;
    }
    float fraction = 1;
    const btCollisionObject* object = nullptr;
    SweepHit best{};
    switch (closedFormMoverCast(*gathered, self, shapeBox.lo, shapeBox.hi, capsule, from, to, fraction, object, best)) {
      case MoverCast::Miss: return 1;
      case MoverCast::Hit:
        if (hit) {
          hit->collider = colliderOf(object);
          hit->point = best.point;
          hit->normal = glm::normalize(best.normal);
          hit->distance = fraction * glm::length(delta);
        }
        return fraction;
      case MoverCast::General: break;
    }
  }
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

// The mover's candidates for the box lo..hi, grown as gatherNear grows it: its kept
// neighbourhood while that is good (see PhysicsWorld::Impl::MoverNear), else a fresh one.
const std::vector<btCollisionObject*>& keptNear(PhysicsWorld::Impl& m, const btCollisionObject* self,
                                                const ShapeBox& shape, btVector3 lo, btVector3 hi) {
  growByShape(shape, lo, hi);
  auto& k = m.moverNear;
  // A moving solid collider other than the mover reaching the box: its place in the
  // broadphase's order changes as it moves, so the neighbourhood is taken fresh.
  auto movingSolidNear = [&] {
    if (m.listsStale) return true;  // the list of moving colliders is made again by the next step
    for (const Collider* c : m.movers) {
      const btCollisionObject* o = c->native()->object.get();
      if (o == self || c->isTrigger) continue;
      if (const btBroadphaseProxy* p = o->getBroadphaseHandle();
          p && TestAabbAgainstAabb2(k.lo, k.hi, p->m_aabbMin, p->m_aabbMax))
        return true;
    }
    return false;
  };
  const bool inside = lo.x() >= k.lo.x() && lo.y() >= k.lo.y() && lo.z() >= k.lo.z() && hi.x() <= k.hi.x() &&
                      hi.y() <= k.hi.y() && hi.z() <= k.hi.z();
  if (k.self == self && k.epoch == m.stillEpoch && k.tree == m.treeEpoch && inside && !movingSolidNear())
    return k.found;
  const btVector3 margin(PhysicsWorld::Impl::kMoverMargin, PhysicsWorld::Impl::kMoverMargin,
                         PhysicsWorld::Impl::kMoverMargin);
  k.lo = lo - margin;
  k.hi = hi + margin;
  objectsInBox(m.world, k.lo, k.hi, k.found);
  k.epoch = m.stillEpoch;
  k.tree = m.treeEpoch;
  k.self = movingSolidNear() ? nullptr : self;  // taken fresh again next move
  return k.found;
}

// Whether every solid collider near the capsule centred at `p` is a box or sphere clearly apart
// from it: then the contact test finds nothing to push out of, and is not asked. Anything
// closer, or of another shape, goes to the contact test.
bool clearOfAll(const std::vector<btCollisionObject*>& near, const btCollisionObject* self,
                const btConvexShape& shape, Vec3 p) {
  if (shape.getShapeType() != CAPSULE_SHAPE_PROXYTYPE) return false;
  const auto& cap = static_cast<const btCapsuleShape&>(shape);
  const Vec3 up{0, cap.getHalfHeight(), 0};
  constexpr float kClear = 0.005f;
  // The capsule's box grown by the gap that counts as clear and a hair: a collider whose
  // broadphase box (which holds its rounded shape) lies wholly outside it is clear.
  const float reach = cap.getRadius() + kClear + 1e-3f;
  const btVector3 lo = bt(p - up) - btVector3(reach, reach, reach), hi = bt(p + up) + btVector3(reach, reach, reach);
  for (const btCollisionObject* o : near) {
    if (o == self) continue;
    const Collider* c = colliderOf(o);
    if (!c || c->isTrigger) continue;
    if (const btBroadphaseProxy* bp = o->getBroadphaseHandle();
        bp && !TestAabbAgainstAabb2(lo, hi, bp->m_aabbMin, bp->m_aabbMax))
      continue;
    RoundedBox box;
    if (!roundedBoxOf(*o, box)) return false;
    if (closestSegmentBox(p - up, p + up, box).distance - cap.getRadius() - box.rounding <= kClear) return false;
  }
  return true;
}

void placeAt(btCollisionObject& o, Vec3 p) {
  btTransform t;
  t.setIdentity();
  t.setOrigin(bt(p));
  o.setWorldTransform(t);
}

// Moves the capsule centred at `pos` out of anything it starts inside (up to four pushes).
void pushOut(PhysicsWorld::Impl& m, btCollisionObject& self, const btConvexShape& shape, const ShapeBox& shapeBox,
             Vec3& pos) {
  for (int i = 0; i < 4; ++i) {
    placeAt(self, pos);
    if (clearOfAll(keptNear(m, &self, shapeBox, bt(pos), bt(pos)), &self, shape, pos)) break;
    Pen pen;
    pen.self = &self;
    m.world.contactTest(&self, pen);
    if (!pen.count) break;
    pos += gv(pen.push) * (1.0f / static_cast<float>(pen.count)) + gv(pen.push.normalized()) * 0.001f;
  }
}

// Tells the mover's components of a hit, as they are now (a handler may add or remove some).
void tellHit(GameObject& o, const MoverHit& hit) {
  forEachContactListener(o, [&](Component& c) { c.onMoverHit(hit); });
}

}  // namespace

float PhysicsWorld::sweepMover(CharacterController& cc, Vec3 from, Vec3 delta, RaycastHit* hit, bool general) {
  if (!cc.native() || !cc.native()->inWorld || glm::length(delta) < 1e-7f) return 1;
  syncIfMoved(*impl_, *this);
  const auto& shape = static_cast<const btConvexShape&>(*cc.native()->shape);
  return sweepMoverShape(*impl_, cc.native()->object.get(), shape, ShapeBox(shape), from, delta, hit, general);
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
  const ShapeBox shapeBox(*shape);
  Vec3 pos = cc.worldCenter();
  pushOut(m, *self, *shape, shapeBox, pos);

  bool grounded = false;
  const Vec3 horizontal{disp.x, 0, disp.z};
  // A capsule walking into a low step rests its round bottom on the step's edge, whose
  // contact is too steep to stand on: counted as ground for stepping only, the next move
  // lifts over the step instead of staying stuck against it.
  const bool stepping = (cc.isGrounded() || cc.onSupport_) && glm::length(horizontal) > 1e-6f;
  const float wantUp = (stepping ? cc.stepOffset : 0.0f) + std::max(0.0f, disp.y);

  // One set of candidates for all the sweeps below: the centre stays within wantUp above and
  // wantDown below where it starts, and each of the four slides goes no farther across than
  // the horizontal move. Nothing in the broadphase moves while the mover sweeps.
  const float across = 4 * glm::length(horizontal);
  const float down = wantUp + std::max(0.0f, -disp.y);
  const std::vector<btCollisionObject*>& near =
      keptNear(m, self, shapeBox, bt(pos - Vec3(across, down, across)), bt(pos + Vec3(across, wantUp, across)));

  // Sweeps from `pos` by `delta`; moves `pos` up to the hit, keeping the skin; returns the hit.
  auto sweep = [&](Vec3 delta, MoverHit* out) -> bool {
    const float len = glm::length(delta);
    if (len < 1e-7f) return false;
    RaycastHit rh;
    const float fraction = sweepMoverShape(m, self, *shape, shapeBox, pos, delta, &rh, false, &near);
    if (fraction >= 1) {
      pos += delta;
      return false;
    }
    const float travel = std::max(0.0f, fraction * len - skin);
    pos += delta / len * travel;
    *out = {rh.collider, rh.point, rh.normal, moveDir, dispLen};
    return true;
  };

  // Up: the step lift and any upward part of the move.
  const float y0 = pos.y;
  // Where the feet were before the move: ground or an edge to step from lies at most a step
  // above them, so that a taller edge cannot lift the mover a step at a time.
  float feetBelowCentre = 0;
  if (shape->getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
    const auto& cap = static_cast<const btCapsuleShape&>(*shape);
    feetBelowCentre = cap.getHalfHeight() + cap.getRadius();
  }
  const float stepTop = y0 - feetBelowCentre + cc.stepOffset;
  bool supported = false;
  // One try of the move: up by `up`, across, and down by the lift and the move's own fall.
  const Vec3 start = pos;
  auto attempt = [&](float up) {
    pos = start;
    hitCount = 0;
    grounded = supported = false;
    MoverHit h{};
    if (up > 0 && sweep({0, up, 0}, &h)) keep(h);
    const float lifted = pos.y - y0;

    // Across: collide and slide, up to four surfaces.
    Vec3 remaining = horizontal;
    for (int i = 0; i < 4 && glm::length(remaining) > 1e-6f; ++i) {
      const Vec3 before = pos;
      if (!sweep(remaining, &h)) break;
      keep(h);
      Vec3 n = h.normal;
      if (n.y >= cosSlope && h.point.y <= stepTop) grounded = true;
      else if (std::abs(n.y) < 0.999f) n = glm::normalize(Vec3(n.x, 0, n.z));  // walls stay vertical
      Vec3 rest = remaining - (pos - before);
      rest -= n * glm::dot(rest, n);
      rest.y = 0;
      remaining = rest;
    }

    // Down: undo the lift, then any downward part of the move.
    const float wantDown = std::max(0.0f, lifted - std::max(0.0f, disp.y)) + std::max(0.0f, -disp.y);
    if (wantDown > 0 && sweep({0, -wantDown, 0}, &h)) {
      keep(h);
      if (h.normal.y >= cosSlope && h.point.y <= stepTop) grounded = true;
      supported = h.normal.y > 0.01f && h.point.y <= stepTop;
    }
  };
  attempt(wantUp);
  // A step lift that ends on nothing to stand on (hanging on the edge of something taller than
  // a step) is taken back: the move again without it.
  if (stepping && !grounded && !supported) attempt(std::max(0.0f, disp.y));

  placeAt(*self, pos);
  m.world.updateSingleAabb(self);
  cc.isGrounded_ = grounded;
  cc.onSupport_ = supported;
  obj.setPosition(pos - cc.center.get());
  cc.native()->syncedStamp = obj.poseStamp();

  for (const MoverHit& hit : std::span<const MoverHit>(hits, hitCount))
    if (hit.collider && hit.collider->alive()) tellHit(obj, hit);
}

}  // namespace eng
