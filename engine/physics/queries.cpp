// Ray casts, sphere sweeps and sphere overlaps (closed-form tests for simple shapes) with layer
// masks; the static colliders and their triangles the navigation mesh is built from.
#include <algorithm>
#include <cmath>

#include "engine/physics/internal.h"
#include "engine/physics/sweep.h"

namespace eng {

bool PhysicsWorld::raycast(Vec3 origin, Vec3 direction, float maxDistance, LayerMask mask, RaycastHit* hit,
                           QueryTriggers triggers) {
  syncIfMoved(*impl_, *this);
  if (glm::length(direction) < 1e-9f || maxDistance <= 0) return false;
  const Vec3 dir = glm::normalize(direction);
  const btVector3 from = bt(origin), to = bt(origin + dir * maxDistance);
  struct Cb : btCollisionWorld::ClosestRayResultCallback {
    LayerMask mask;
    bool triggers;
    Cb(const btVector3& f, const btVector3& t) : ClosestRayResultCallback(f, t) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      Collider* c = colliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
      return c && layerIn(*c, mask) && (triggers || !c->isTrigger);
    }
  } cb(from, to);
  cb.mask = mask;
  cb.triggers = triggers == QueryTriggers::Collide;
  impl_->world.rayTest(from, to, cb);
  if (!cb.hasHit()) return false;
  if (hit) {
    hit->collider = colliderOf(cb.m_collisionObject);
    hit->point = gv(cb.m_hitPointWorld);
    hit->normal = glm::normalize(gv(cb.m_hitNormalWorld));
    hit->distance = cb.m_closestHitFraction * maxDistance;
  }
  return true;
}

namespace {

// Whether the collider sits on `o` or on one of the objects above it.
bool onOrAbove(const Collider& c, const GameObject* o) {
  for (const GameObject* p = o; p; p = p->parent())
    if (&c.object() == p) return true;
  return false;
}

// The solid colliders a sweep meets: on the mask's layers, not on the passed-through objects.
struct SolidFilter {
  LayerMask mask;
  const GameObject* passThrough;
  bool operator()(const btCollisionObject* o) const {
    const Collider* c = colliderOf(o);
    return c && !c->isTrigger && layerIn(*c, mask) && !onOrAbove(*c, passThrough);
  }
};

// Whether a sphere of `radius` swept from `a` to `b` stays clear of the object's local bounds
// (its shape's box, margin included, grown by the radius and a tolerance on every side). Such an
// object cannot be hit or touched, so the sweep skips Bullet's exact test for it; anything that
// may be reached still gets that test, so the result is the same.
bool sweepMisses(const btCollisionObject& o, const btVector3& a, const btVector3& b, btScalar radius) {
  btTransform identity;
  identity.setIdentity();
  btVector3 lo, hi;
  o.getCollisionShape()->getAabb(identity, lo, hi);
  const btScalar grow = radius + btScalar(0.05);
  lo -= btVector3(grow, grow, grow);
  hi += btVector3(grow, grow, grow);
  const btTransform& t = o.getWorldTransform();
  const btVector3 p = t.invXform(a), q = t.invXform(b);
  // Slab test of the segment p..q against the grown box.
  btScalar enter = 0, leave = 1;
  const btVector3 d = q - p;
  for (int i = 0; i < 3; ++i) {
    if (std::abs(d[i]) < btScalar(1e-9)) {
      if (p[i] < lo[i] || p[i] > hi[i]) return true;
      continue;
    }
    btScalar t0 = (lo[i] - p[i]) / d[i], t1 = (hi[i] - p[i]) / d[i];
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
    if (enter > leave) return true;
  }
  return false;
}

}  // namespace

namespace {

// What the broadphase gives for the box lo..hi, in its order, as far as a sweep that wants
// `wanted` can tell: from a kept neighbourhood (see PhysicsWorld::Impl::CastNear) when no
// moving collider it wants reaches the box (moving ones change their place in the tree's
// order as they move), else fresh. The kept one leaves out moving colliders, which such a
// sweep passes over anyway.
void castCandidates(PhysicsWorld::Impl& m, const btVector3& lo, const btVector3& hi, const SolidFilter& wanted,
                    std::vector<btCollisionObject*>& out) {
  const btDbvtVolume bounds = btDbvtVolume::FromMM(lo, hi);
  auto inTree = [&](const btCollisionObject* o) {
    const auto* proxy = static_cast<const btDbvtProxy*>(o->getBroadphaseHandle());
    return proxy && Intersect(proxy->leaf->volume, bounds);
  };
  bool fresh = m.listsStale;  // the list of moving colliders is made again by the next step
  for (size_t i = 0; !fresh && i < m.movers.size(); ++i) {
    const btCollisionObject* o = m.movers[i]->native()->object.get();
    fresh = inTree(o) && wanted(o);
  }
  if (fresh) return objectsInBox(m.world, lo, hi, out);
  PhysicsWorld::Impl::CastNear* kept = nullptr;
  for (auto& k : m.castKept)
    if (k.epoch == m.stillEpoch && k.tree == m.treeEpoch && lo.x() >= k.lo.x() && lo.y() >= k.lo.y() &&
        lo.z() >= k.lo.z() && hi.x() <= k.hi.x() && hi.y() <= k.hi.y() && hi.z() <= k.hi.z()) {
      kept = &k;
      break;
    }
  if (!kept) {
    kept = &m.castKept[m.castNextKept];
    m.castNextKept = (m.castNextKept + 1) % m.castKept.size();
    const btVector3 margin(PhysicsWorld::Impl::kCastMargin, PhysicsWorld::Impl::kCastMargin,
                           PhysicsWorld::Impl::kCastMargin);
    kept->lo = lo - margin;
    kept->hi = hi + margin;
    kept->epoch = m.stillEpoch;
    kept->tree = m.treeEpoch;
    objectsInBox(m.world, kept->lo, kept->hi, m.nearQuery);
    kept->still.clear();
    for (btCollisionObject* o : m.nearQuery)
      if (const Collider* c = colliderOf(o); c && !c->native()->moving) kept->still.push_back(o);
  }
  out.clear();
  for (btCollisionObject* o : kept->still)
    if (inTree(o)) out.push_back(o);
}

enum class CastOutcome { Miss, Hit, General };

// The sphere sweep in closed form against the boxes and spheres the sweep's bounds reach;
// General when one of them is another shape or the sweep cannot decide (the caller asks
// Bullet's general sweep then). Candidates come in the broadphase's order, so the same one
// wins a tie as in the general sweep.
CastOutcome closedFormCast(PhysicsWorld::Impl& m, Vec3 from, Vec3 to, float radius, const SolidFilter& wanted,
                           RaycastHit* hit) {
  const float grow = radius + 0.05f;
  const Vec3 lo = glm::min(from, to) - Vec3(grow), hi = glm::max(from, to) + Vec3(grow);
  castCandidates(m, bt(lo), bt(hi), wanted, m.castNear);
  const btVector3 a = bt(from), b = bt(to);
  m.castBoxes.clear();
  for (btCollisionObject* o : m.castNear) {
    if (!wanted(o) || sweepMisses(*o, a, b, radius)) continue;
    RoundedBox box;
    if (!roundedBoxOf(*o, box)) return CastOutcome::General;
    m.castBoxes.push_back({o, box});
  }
  // Already touching at the start: a hit at distance 0. A collider whose broadphase box (which
  // holds its rounded shape) is clearly farther than the radius from the start is not touched.
  const float reach = radius + 1e-3f;
  const btVector3 startLo = a - btVector3(reach, reach, reach), startHi = a + btVector3(reach, reach, reach);
  for (const auto& [o, box] : m.castBoxes) {
    if (const btBroadphaseProxy* bp = o->getBroadphaseHandle();
        bp && !TestAabbAgainstAabb2(startLo, startHi, bp->m_aabbMin, bp->m_aabbMax))
      continue;
    const SegmentBoxClosest c = closestSegmentBox(from, from, box);
    if (c.distance - box.rounding - radius > 0) continue;
    if (hit) {
      hit->collider = colliderOf(o);
      hit->point = from;
      hit->normal = c.distance > 1e-6f ? (from - c.onBox) / c.distance : Vec3(0);
      hit->distance = 0;
    }
    return CastOutcome::Hit;
  }
  const Vec3 delta = to - from;
  const float len = glm::length(delta);
  if (len < 1e-7f) return CastOutcome::Miss;
  const CapsuleShape ball{from, from, radius};
  float best = 1;
  const btCollisionObject* bestObject = nullptr;
  SweepHit bestHit{};
  for (const auto& [o, box] : m.castBoxes) {
    SweepHit h;
    switch (sweepCapsule(ball, delta, box, h)) {
      case SweepOutcome::Miss: continue;
      case SweepOutcome::Unsure: return CastOutcome::General;
      case SweepOutcome::Hit: break;
    }
    // Only a nearer hit, and never a surface moved away from.
    if (h.fraction < best && glm::dot(h.normal, delta) <= 0) {
      best = h.fraction;
      bestObject = o;
      bestHit = h;
    }
  }
  if (!bestObject) return CastOutcome::Miss;
  if (hit) {
    hit->collider = colliderOf(bestObject);
    hit->point = bestHit.point;
    hit->normal = bestHit.normal;
    hit->distance = best * len;
  }
  return CastOutcome::Hit;
}

}  // namespace

bool PhysicsWorld::sphereCast(Vec3 from, Vec3 to, float radius, LayerMask mask, RaycastHit* hit,
                              const GameObject* passThrough, bool general) {
  syncIfMoved(*impl_, *this);
  btSphereShape shape(std::max(radius, 1e-4f));
  const SolidFilter wanted{mask, passThrough};
  if (!general) {
    switch (closedFormCast(*impl_, from, to, shape.getRadius(), wanted, hit)) {
      case CastOutcome::Miss: return false;
      case CastOutcome::Hit: return true;
      case CastOutcome::General: break;
    }
  }
  // Already touching at the start: Bullet's sweep does not report what it starts inside.
  {
    btCollisionObject probe;
    probe.setCollisionShape(&shape);
    btTransform t;
    t.setIdentity();
    t.setOrigin(bt(from));
    probe.setWorldTransform(t);
    struct Touch : btCollisionWorld::ContactResultCallback {
      explicit Touch(SolidFilter w) : wanted(w) {}
      const btCollisionObject* self = nullptr;
      SolidFilter wanted;
      const btCollisionObject* found = nullptr;
      btVector3 normal{0, 0, 0};
      btVector3 at{0, 0, 0};
      btScalar radius = 0;
      bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return o != self && wanted(o) && !sweepMisses(*o, at, at, radius);
      }
      btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                               const btCollisionObjectWrapper* b, int, int) override {
        if (cp.getDistance() > 0 || found) return 0;
        const bool selfIsA = a->getCollisionObject() == self;
        found = selfIsA ? b->getCollisionObject() : a->getCollisionObject();
        normal = selfIsA ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
        return 0;
      }
    } touch(wanted);
    touch.self = &probe;
    touch.at = bt(from);
    touch.radius = shape.getRadius();
    impl_->world.contactTest(&probe, touch);
    if (touch.found) {
      if (hit) {
        hit->collider = colliderOf(touch.found);
        hit->point = from;
        hit->normal = touch.normal.length2() > 0 ? glm::normalize(gv(touch.normal)) : Vec3(0);
        hit->distance = 0;
      }
      return true;
    }
  }
  const float len = glm::length(to - from);
  if (len < 1e-7f) return false;
  struct Cb : btCollisionWorld::ClosestConvexResultCallback {
    SolidFilter wanted;
    btScalar radius;
    Cb(const btVector3& f, const btVector3& t, SolidFilter w, btScalar r)
        : ClosestConvexResultCallback(f, t), wanted(w), radius(r) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
      return wanted(o) && !sweepMisses(*o, m_convexFromWorld, m_convexToWorld, radius);
    }
  } cb(bt(from), bt(to), wanted, shape.getRadius());
  btTransform a, b;
  a.setIdentity();
  b.setIdentity();
  a.setOrigin(bt(from));
  b.setOrigin(bt(to));
  impl_->world.convexSweepTest(&shape, a, b, cb, 0.0f);
  if (!cb.hasHit()) return false;
  if (hit) {
    hit->collider = colliderOf(cb.m_hitCollisionObject);
    hit->point = gv(cb.m_hitPointWorld);
    hit->normal = glm::normalize(gv(cb.m_hitNormalWorld));
    hit->distance = cb.m_closestHitFraction * len;
  }
  return true;
}

namespace {

// A sphere placed for an overlap query, with the collector of what it touches and its box.
struct SphereProbe {
  btSphereShape shape;
  btCollisionObject probe;
  ContactCollector cb;
  btVector3 lo, hi;
  SphereProbe(Vec3 center, float radius, LayerMask mask, std::vector<Collider*>& out, QueryTriggers triggers)
      : shape(std::max(radius, 1e-4f)) {
    probe.setCollisionShape(&shape);
    btTransform t;
    t.setIdentity();
    t.setOrigin(bt(center));
    probe.setWorldTransform(t);
    cb.self = &probe;
    cb.out = &out;
    cb.mask = mask;
    cb.wantTriggers = triggers == QueryTriggers::Collide;
    shape.getAabb(t, lo, hi);
  }
  SphereProbe(const SphereProbe&) = delete;
  SphereProbe& operator=(const SphereProbe&) = delete;
};

}  // namespace

void PhysicsWorld::overlapSphere(Vec3 center, float radius, LayerMask mask, std::vector<Collider*>& out,
                                 QueryTriggers triggers) {
  out.clear();
  syncIfMoved(*impl_, *this);
  SphereProbe p(center, radius, mask, out, triggers);
  // The candidates whose bounds meet the sphere's, each tested in closed form where it can be.
  std::vector<btCollisionObject*>& candidates = impl_->nearQuery;
  objectsInBox(impl_->world, p.lo, p.hi, candidates);
  for (btCollisionObject* o : candidates)
    if (p.cb.needsCollision(o->getBroadphaseHandle())) collectIfTouching(impl_->world, &p.probe, o, p.cb);
  sortByCreation(out);  // by object creation, then component order
}

void PhysicsWorld::overlapSphere(Vec3 center, float radius, LayerMask mask, std::vector<Collider*>& out,
                                 QueryTriggers triggers, NearSet& near) {
  Impl& m = *impl_;
  syncIfMoved(m, *this);
  // The list of moving colliders is made again by the next step once it is stale.
  if (m.listsStale) return overlapSphere(center, radius, mask, out, triggers);
  out.clear();
  SphereProbe p(center, radius, mask, out, triggers);
  const btVector3 &lo = p.lo, &hi = p.hi;
  const bool inside = glm::all(glm::greaterThanEqual(gv(lo), near.lo)) && glm::all(glm::lessThanEqual(gv(hi), near.hi));
  if (near.world != this || near.epoch != m.stillEpoch || !inside) {
    near.world = this;
    near.epoch = m.stillEpoch;
    near.lo = gv(lo) - Vec3(near.margin);
    near.hi = gv(hi) + Vec3(near.margin);
    objectsInBox(m.world, bt(near.lo), bt(near.hi), m.nearQuery);
    near.still.clear();
    for (btCollisionObject* o : m.nearQuery)
      if (Collider* c = colliderOf(o); c && !c->native()->moving) near.still.push_back(c);
  }
  // The candidates the broadphase would give: those whose tree boxes meet the sphere's box.
  auto test = [&](btCollisionObject* o) {
    auto* proxy = static_cast<btDbvtProxy*>(o->getBroadphaseHandle());
    if (!proxy || !Intersect(proxy->leaf->volume, btDbvtVolume::FromMM(lo, hi))) return;
    if (p.cb.needsCollision(proxy)) collectIfTouching(m.world, &p.probe, o, p.cb);
  };
  for (Collider* c : near.still) test(c->native()->object.get());
  for (Collider* c : m.movers) test(c->native()->object.get());
  sortByCreation(out);  // by object creation, then component order
}

void PhysicsWorld::staticColliders(std::vector<Collider*>& out) {
  for (Collider* c : impl_->colliders)
    if (!c->isTrigger && !movesItself(c->object())) out.push_back(c);
}

void PhysicsWorld::triangles(const Collider& c, std::vector<Vec3>& out) {
  // Corners of the shape's box in local space, then to world.
  Vec3 half;
  if (auto* b = dynamic_cast<const BoxCollider*>(&c)) half = b->size.get() * 0.5f;
  else if (auto* s = dynamic_cast<const SphereCollider*>(&c)) half = Vec3(s->radius);
  else if (auto* k = dynamic_cast<const CapsuleCollider*>(&c)) half = {k->radius.get(), k->height * 0.5f, k->radius.get()};
  else return;
  const Mat4 m = c.object().localToWorld();
  auto corner = [&](int i) {
    const Vec3 l = c.center.get() + Vec3((i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z);
    return Vec3(m * Vec4(l, 1.0f));
  };
  Vec3 v[8];
  for (int i = 0; i < 8; ++i) v[i] = corner(i);
  const Vec3 mid = (v[0] + v[7]) * 0.5f;
  static const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (const auto& f : faces) {
    const Vec3 a = v[f[0]], b = v[f[1]], cc = v[f[2]], d = v[f[3]];
    const Vec3 faceMid = (a + b + cc + d) * 0.25f;
    // Outward winding as Recast reads it: cross(b - a, c - a) points away from the box.
    const bool flip = glm::dot(glm::cross(b - a, cc - a), faceMid - mid) < 0;
    auto tri = [&](Vec3 p, Vec3 q, Vec3 r) {
      out.push_back(p);
      out.push_back(flip ? r : q);
      out.push_back(flip ? q : r);
    };
    tri(a, b, cc);
    tri(a, cc, d);
  }
}

int PhysicsWorld::wallsBetween(Vec3 from, Vec3 to, int maxCount) {
  syncIfMoved(*impl_, *this);
  if (glm::length(to - from) < 1e-6f || maxCount <= 0) return 0;
  // Every solid collider that does not move and that the segment goes into, counted as the
  // ray meets it (nothing is kept, so a query allocates nothing). A segment that starts on a
  // surface and points away from it (a sound on the floor) may be reported touching it at its
  // start, and a point inside a box is not reported leaving it: only hits going in count.
  struct Cb : btCollisionWorld::RayResultCallback {
    btVector3 dir;
    int walls = 0;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      const Collider* c = colliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
      return c && !c->isTrigger && c->native() && !c->native()->moving;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
      const btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                             : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
      if (r.m_hitFraction > 1e-5f && n.dot(dir) < 0) ++walls;
      m_collisionObject = r.m_collisionObject;
      return m_closestHitFraction;  // stays 1: every hit along the whole segment is reported
    }
  } cb;
  cb.dir = bt(to - from);
  impl_->world.rayTest(bt(from), bt(to), cb);
  return std::min(cb.walls, maxCount);
}

}  // namespace eng
