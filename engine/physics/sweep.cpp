// Closed-form capsule sweeps: exact segment-box distances, advanced conservatively.
#include "engine/physics/sweep.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace eng {

SegmentBoxClosest closestSegmentBox(Vec3 a, Vec3 b, const RoundedBox& box) {
  // In the box's frame the squared distance to the box, along the segment, is a convex sum
  // of squares that changes form only where the segment crosses a face's plane: between
  // those crossings it is one quadratic, minimised exactly.
  // Most of a level's boxes are not turned: their frame is the world's, less the centre.
  const bool turned = box.rotation != Quat(1, 0, 0, 0);
  const Quat inv = glm::conjugate(box.rotation);
  const Vec3 p0 = turned ? inv * (a - box.center) : a - box.center;
  const Vec3 d = turned ? inv * (b - a) : b - a;
  const Vec3 h = box.half;
  if (a == b) {
    // A point (a sphere's centre): the nearest point of the box is the clamped one, as the
    // walk below finds it over its one piece.
    float f = 0;
    for (int i = 0; i < 3; ++i) {
      const float out = p0[i] - std::clamp(p0[i], -h[i], h[i]);
      f += out * out;
    }
    const Vec3 onBoxLocal = glm::clamp(p0, -h, h);
    if (!turned) return {std::sqrt(f), box.center + p0, box.center + onBoxLocal};
    return {std::sqrt(f), box.center + box.rotation * p0, box.center + box.rotation * onBoxLocal};
  }
  float cuts[8];
  int n = 0;
  cuts[n++] = 0;
  cuts[n++] = 1;
  for (int i = 0; i < 3; ++i) {
    if (d[i] == 0) continue;
    for (float face : {-h[i], h[i]}) {
      const float s = (face - p0[i]) / d[i];
      if (s > 0 && s < 1) cuts[n++] = s;
    }
  }
  std::sort(cuts, cuts + n);
  float bestS = 0, bestF = FLT_MAX;
  auto gap2 = [&](float s) {
    float f = 0;
    for (int i = 0; i < 3; ++i) {
      const float v = p0[i] + s * d[i];
      const float out = v - std::clamp(v, -h[i], h[i]);
      f += out * out;
    }
    return f;
  };
  for (int k = 0; k + 1 < n; ++k) {
    const float s0 = cuts[k], s1 = cuts[k + 1];
    const float mid = 0.5f * (s0 + s1);
    // Which faces the segment is outside of over this piece, and the quadratic they make.
    float num = 0, den = 0;
    for (int i = 0; i < 3; ++i) {
      const float v = p0[i] + mid * d[i];
      if (v > h[i] || v < -h[i]) {
        const float c = v > h[i] ? h[i] : -h[i];
        num += d[i] * (p0[i] - c);
        den += d[i] * d[i];
      }
    }
    const float s = den > 0 ? std::clamp(-num / den, s0, s1) : s0;
    for (float t : {s, s0, s1}) {
      const float f = gap2(t);
      if (f < bestF) {
        bestF = f;
        bestS = t;
      }
    }
  }
  const Vec3 onSegLocal = p0 + bestS * d;
  const Vec3 onBoxLocal = glm::clamp(onSegLocal, -h, h);
  if (!turned) return {std::sqrt(bestF), box.center + onSegLocal, box.center + onBoxLocal};
  return {std::sqrt(bestF), box.center + box.rotation * onSegLocal, box.center + box.rotation * onBoxLocal};
}

SweepOutcome sweepCapsule(const CapsuleShape& capsule, Vec3 delta, const RoundedBox& box, SweepHit& hit) {
  float gap = 0;
  Vec3 normal{0}, point{0};
  // The gap between the grown shapes with the capsule moved by `lambda` of the displacement.
  auto measure = [&](float lambda) {
    const Vec3 off = delta * lambda;
    const SegmentBoxClosest c = closestSegmentBox(capsule.a + off, capsule.b + off, box);
    if (c.distance < 1e-6f) return false;
    normal = (c.onSegment - c.onBox) / c.distance;
    point = c.onBox + normal * box.rounding;
    gap = c.distance - capsule.radius - box.rounding;
    return true;
  };
  if (!measure(0)) return SweepOutcome::Unsure;
  // A capsule not closing in misses, even one already touching: sliding along a surface or
  // leaving it is no hit. Otherwise advance by the gap over the closing speed, which never
  // passes the first touch.
  if (-glm::dot(delta, normal) <= FLT_EPSILON) return SweepOutcome::Miss;
  float lambda = 0, last = 0;
  for (int iter = 0; gap > kSweepTouch; ++iter) {
    const float closing = -glm::dot(delta, normal);
    if (closing <= FLT_EPSILON) return SweepOutcome::Miss;
    lambda += gap / closing;
    if (lambda > 1 || lambda < 0 || lambda <= last) return SweepOutcome::Miss;
    last = lambda;
    if (!measure(lambda)) return SweepOutcome::Unsure;
    if (iter >= 64) return SweepOutcome::Miss;
  }
  hit = {lambda, point, normal};
  return SweepOutcome::Hit;
}

}  // namespace eng
