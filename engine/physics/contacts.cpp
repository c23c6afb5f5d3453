// Trigger contacts kept between physics steps, with a sorted index of pairs so a step finds
// a pair without walking the list; closed-form touch tests. A sphere is a point grown by its
// radius, a capsule a segment grown by its radius, a box its inner box (extents less the
// margin) grown by the margin: the gap of two shapes is the distance of those cores less both
// growths.
#include "engine/physics/contacts.h"

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/physics.h"
#include "engine/physics/sweep.h"

namespace eng {

namespace {

using Entry = std::pair<std::pair<const Collider*, const Collider*>, uint32_t>;

bool keyLess(const Entry& e, const std::pair<const Collider*, const Collider*>& k) { return e.first < k; }

}  // namespace

void ContactSet::reserve(size_t pairs) {
  pairs_.reserve(pairs);
  index_.reserve(pairs);
  events_.reserve(2 * pairs);
}

void ContactSet::beginStep() {
  events_.clear();
  hint_ = 0;
  for (Pair& p : pairs_) p.seen = false;
}

void ContactSet::touch(Collider& a, Collider& b) {
  // A pair still touching is a stay; most steps meet the pairs in the order they met.
  auto stay = [&](Pair& p, size_t at) {
    hint_ = at + 1;
    if (!p.seen) {
      p.seen = true;
      events_.push_back({p.a, p.b, ContactPhase::Stay});
    }
  };
  if (hint_ < pairs_.size()) {
    Pair& p = pairs_[hint_];
    if (p.live && p.keyA == &a && p.keyB == &b && p.a.get() == &a && p.b.get() == &b) return stay(p, hint_);
  }
  const Key key{&a, &b};
  auto it = std::lower_bound(index_.begin(), index_.end(), key, keyLess);
  if (it != index_.end() && it->first == key) {
    Pair& p = pairs_[it->second];
    if (p.a.get() == &a && p.b.get() == &b) return stay(p, it->second);
    // A pair of colliders gone whose memory two new ones took: it ends unreported.
    p.live = false;
    index_.erase(it);
    it = std::lower_bound(index_.begin(), index_.end(), key, keyLess);
  }
  index_.insert(it, {key, static_cast<uint32_t>(pairs_.size())});
  pairs_.push_back({&a, &b, &a, &b, true, true});
  hint_ = pairs_.size();
  events_.push_back({&a, &b, ContactPhase::Enter});
}

void ContactSet::endStep() {
  bool dropped = false;
  for (size_t i = 0; i < pairs_.size(); ++i) {
    Pair& p = pairs_[i];
    if (!p.live) {
      dropped = true;
      continue;
    }
    const bool both = p.a && p.b;
    if (!p.seen && both) events_.push_back({p.a, p.b, ContactPhase::Leave});
    if (!p.seen || !both) {
      drop(i);
      dropped = true;
    }
  }
  if (dropped) compact();
}

void ContactSet::forget(const Collider& c) {
  bool dropped = false;
  for (size_t i = 0; i < pairs_.size(); ++i)
    if (pairs_[i].live && (pairs_[i].keyA == &c || pairs_[i].keyB == &c)) {
      drop(i);
      dropped = true;
    }
  if (dropped) compact();
}

void ContactSet::drop(size_t i) {
  Pair& p = pairs_[i];
  p.live = false;
  const Key key{p.keyA, p.keyB};
  auto it = std::lower_bound(index_.begin(), index_.end(), key, keyLess);
  if (it != index_.end() && it->first == key && it->second == i) index_.erase(it);
}

// Closes the gaps dropped pairs left, keeping the order pairs met in, and renumbers the index.
void ContactSet::compact() {
  std::erase_if(pairs_, [](const Pair& p) { return !p.live; });
  for (size_t i = 0; i < pairs_.size(); ++i) {
    const Key key{pairs_[i].keyA, pairs_[i].keyB};
    auto it = std::lower_bound(index_.begin(), index_.end(), key, keyLess);
    it->second = static_cast<uint32_t>(i);
  }
}

// ---- Closed-form touch tests ------------------------------------------------------

namespace {

Vec3 gvec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

// A shape as its core (a point, a segment or a box) and how far it is grown.
struct Core {
  enum Kind : uint8_t { Point, Segment, Box } kind;
  Vec3 a{0}, b{0};  // the point, or the segment's ends
  RoundedBox box;   // for a box: its core, `rounding` the margin
  float grow = 0;
  bool sphere = false;
};

bool coreOf(const btCollisionObject& o, Core& out) {
  const btCollisionShape* s = o.getCollisionShape();
  if (s->getLocalScaling() != btVector3(1, 1, 1)) return false;
  const btTransform& t = o.getWorldTransform();
  switch (s->getShapeType()) {
    case SPHERE_SHAPE_PROXYTYPE:
      out.kind = Core::Point;
      out.a = out.b = gvec(t.getOrigin());
      out.grow = static_cast<const btSphereShape*>(s)->getRadius();
      out.sphere = true;
      return true;
    case CAPSULE_SHAPE_PROXYTYPE: {
      const auto* c = static_cast<const btCapsuleShape*>(s);
      const btVector3 axis = t.getBasis().getColumn(c->getUpAxis()) * c->getHalfHeight();
      out.kind = Core::Segment;
      out.a = gvec(t.getOrigin() - axis);
      out.b = gvec(t.getOrigin() + axis);
      out.grow = c->getRadius();
      return true;
    }
    case BOX_SHAPE_PROXYTYPE: {
      const auto* bx = static_cast<const btBoxShape*>(s);
      const btQuaternion q = t.getRotation();
      out.kind = Core::Box;
      out.box.center = gvec(t.getOrigin());
      out.box.rotation = Quat(q.w(), q.x(), q.y(), q.z());
      out.box.half = gvec(bx->getHalfExtentsWithoutMargin());
      out.box.rounding = bx->getMargin();
      out.grow = bx->getMargin();
      return true;
    }
    default: return false;
  }
}

// The closest distance of two segments (either may be a point).
float segmentSegmentDistance(Vec3 p1, Vec3 q1, Vec3 p2, Vec3 q2) {
  const Vec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  const float a = glm::dot(d1, d1), e = glm::dot(d2, d2), f = glm::dot(d2, r);
  float s = 0, t = 0;
  constexpr float kTiny = 1e-12f;
  if (a <= kTiny && e <= kTiny) return glm::length(r);
  if (a <= kTiny) {
    t = std::clamp(f / e, 0.0f, 1.0f);
  } else {
    const float c = glm::dot(d1, r);
    if (e <= kTiny) {
      s = std::clamp(-c / a, 0.0f, 1.0f);
    } else {
      const float b = glm::dot(d1, d2);
      const float denom = a * e - b * b;
      s = denom > kTiny * a * e ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0f, 1.0f);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0f, 1.0f);
      }
    }
  }
  return glm::distance(p1 + d1 * s, p2 + d2 * t);
}

// The largest separation of two boxes along the fifteen axes that can part them: no more than
// their distance, and above zero exactly when they do not meet.
float boxSeparation(const RoundedBox& x, const RoundedBox& y) {
  const glm::mat3 ax = glm::mat3_cast(x.rotation), ay = glm::mat3_cast(y.rotation);
  const Vec3 d = y.center - x.center;
  float worst = -INFINITY;
  auto along = [&](Vec3 axis) {
    const float len = glm::length(axis);
    if (len < 1e-6f) return;
    axis /= len;
    float rx = 0, ry = 0;
    for (int i = 0; i < 3; ++i) {
      rx += std::abs(glm::dot(ax[i], axis)) * x.half[i];
      ry += std::abs(glm::dot(ay[i], axis)) * y.half[i];
    }
    worst = std::max(worst, std::abs(glm::dot(d, axis)) - rx - ry);
  };
  for (int i = 0; i < 3; ++i) {
    along(ax[i]);
    along(ay[i]);
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) along(glm::cross(ax[i], ay[j]));
  return worst;
}

// Whether a sphere or capsule lies wholly beyond one face of a box's core by more than both
// growths and the gap, with room for rounding: then no closer test can find them touching. Both
// shapes unscaled (the closed-form tests take no others).
bool beyondAFace(const btCollisionObject& boxObj, const btCollisionObject& other) {
  const btCollisionShape* s = other.getCollisionShape();
  const btTransform& to = other.getWorldTransform();
  btVector3 p, q;
  btScalar grow;
  if (s->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
    p = q = to.getOrigin();
    grow = static_cast<const btSphereShape*>(s)->getRadius();
  } else if (s->getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
    const auto* c = static_cast<const btCapsuleShape*>(s);
    const btVector3 axis = to.getBasis().getColumn(c->getUpAxis()) * c->getHalfHeight();
    p = to.getOrigin() - axis;
    q = to.getOrigin() + axis;
    grow = c->getRadius();
  } else {
    return false;
  }
  const auto* bx = static_cast<const btBoxShape*>(boxObj.getCollisionShape());
  const btTransform& tb = boxObj.getWorldTransform();
  const btVector3 lp = tb.invXform(p), lq = tb.invXform(q);
  const btVector3 h = bx->getHalfExtentsWithoutMargin();
  constexpr btScalar kSlack = 1e-3f;  // well above the rounding of either frame change
  const btScalar reach = grow + bx->getMargin() + kTouchGap + kSlack;
  for (int i = 0; i < 3; ++i)
    if (std::min(lp[i], lq[i]) > h[i] + reach || std::max(lp[i], lq[i]) < -h[i] - reach) return true;
  return false;
}

bool unscaled(const btCollisionObject& o) { return o.getCollisionShape()->getLocalScaling() == btVector3(1, 1, 1); }

Touch byGap(float coreDistance, float grown) {
  return coreDistance - grown <= kTouchGap ? Touch::Touching : Touch::Apart;
}

}  // namespace

Touch touchInClosedForm(const btCollisionObject& oa, const btCollisionObject& ob) {
  // A cheap reject first: most pairs whose bounds meet are a shape well off a wall's face.
  const bool boxA = oa.getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE;
  const bool boxB = ob.getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE;
  if (boxA != boxB && unscaled(oa) && unscaled(ob) && (boxA ? beyondAFace(oa, ob) : beyondAFace(ob, oa)))
    return Touch::Apart;
  Core a, b;
  if (!coreOf(oa, a) || !coreOf(ob, b)) return Touch::Unsure;
  if (a.kind == Core::Box && b.kind == Core::Box) {
    // The cores meeting is a touch, the full boxes apart by more than the gap is none; between
    // those the rounded edges decide and the general test is asked.
    if (boxSeparation(a.box, b.box) <= 0) return Touch::Touching;
    RoundedBox fa = a.box, fb = b.box;
    fa.half += Vec3(a.grow);
    fb.half += Vec3(b.grow);
    return boxSeparation(fa, fb) > kTouchGap ? Touch::Apart : Touch::Unsure;
  }
  if (b.kind == Core::Box) std::swap(a, b);
  const float grown = a.grow + b.grow;
  if (a.kind == Core::Box) {
    if (b.kind == Core::Point) {
      // A point's distance to the box, worked out as the segment search does for a segment of
      // no length (the same operations, so the same bits), without its search.
      const Vec3 p = glm::conjugate(a.box.rotation) * (b.a - a.box.center);
      float f = 0;
      for (int i = 0; i < 3; ++i) {
        const float out = p[i] - std::clamp(p[i], -a.box.half[i], a.box.half[i]);
        f += out * out;
      }
      return byGap(std::sqrt(f), grown);
    }
    RoundedBox core = a.box;
    core.rounding = 0;
    return byGap(closestSegmentBox(b.a, b.b, core).distance, grown);
  }
  const float d = segmentSegmentDistance(a.a, a.b, b.a, b.b);
  // Two spheres touch only when they meet: Bullet's sphere pair reports no gap.
  if (a.sphere && b.sphere) return d <= grown ? Touch::Touching : Touch::Apart;
  return byGap(d, grown);
}

}  // namespace eng
