// Sweeps of the mover's capsule against simple shapes in closed form: the distance between
// the capsule's segment and a box (a sphere is a box of no size) is found exactly, and the
// capsule advances by it towards the first touch.
#pragma once

#include "engine/core/math.h"

namespace eng {

/// A capsule: the segment between `a` and `b`, grown by `radius`.
struct CapsuleShape {
  Vec3 a, b;
  float radius;
};

/// A box of half extents `half` about `center`, turned by `rotation`, its surface grown by
/// `rounding` (a sphere: no half extents, its radius as the rounding).
struct RoundedBox {
  Vec3 center;
  Quat rotation{1, 0, 0, 0};
  Vec3 half{0};
  float rounding = 0;
};

/// The closest points of a segment and a box (not rounded); `distance` 0 when they meet.
struct SegmentBoxClosest {
  float distance;
  Vec3 onSegment, onBox;
};
SegmentBoxClosest closestSegmentBox(Vec3 a, Vec3 b, const RoundedBox& box);

struct SweepHit {
  float fraction;  ///< Of the displacement, where the shapes come within the touch tolerance.
  Vec3 point;      ///< On the box's surface.
  Vec3 normal;     ///< Out of the box, towards the capsule.
};

enum class SweepOutcome { Miss, Hit, Unsure };

/// The gap at which a sweep counts as touching (the general convex sweep stops there too).
inline constexpr float kSweepTouch = 0.001f;

/// Moves `capsule` by `delta` until it comes within kSweepTouch of `box`. Unsure when the
/// capsule's segment reaches into the box itself, where no single normal exists: the caller
/// asks the general sweep then.
SweepOutcome sweepCapsule(const CapsuleShape& capsule, Vec3 delta, const RoundedBox& box, SweepHit& hit);

}  // namespace eng
