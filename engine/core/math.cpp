// Rotation conventions of the game world, on GLM's quaternion maths.
#include "engine/core/math.h"

#include <algorithm>
#include <cmath>
#include <glm/gtx/euler_angles.hpp>
#include <stb_perlin.h>

namespace eng {

namespace {
float wrapDegrees(float d) {
  d = std::fmod(d, 360.0f);
  if (d < 0) d += 360.0f;
  if (d >= 360.0f - 1e-4f) d = 0.0f;
  return d;
}
}  // namespace

Quat eulerDegrees(Vec3 d) {
  const Vec3 r = glm::radians(d);
  // Rotations about fixed axes in the order z, x, y compose as Ry * Rx * Rz.
  return glm::quat_cast(glm::eulerAngleYXZ(r.y, r.x, r.z));
}

Vec3 toEulerDegrees(Quat q) {
  float y = 0, x = 0, z = 0;
  glm::extractEulerAngleYXZ(glm::mat4_cast(glm::normalize(q)), y, x, z);
  return {wrapDegrees(glm::degrees(x)), wrapDegrees(glm::degrees(y)), wrapDegrees(glm::degrees(z))};
}

Quat lookRotation(Vec3 forward, Vec3 up) {
  if (glm::dot(forward, forward) < 1e-12f) return kIdentity;
  const Vec3 f = glm::normalize(forward);
  Vec3 u = up;
  if (glm::length(glm::cross(u, f)) < 1e-6f) u = std::abs(f.y) < 0.9f ? kUp : kForward;
  return glm::normalize(glm::quatLookAtLH(f, u));
}

Quat slerp(Quat from, Quat to, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  if (glm::dot(from, to) < 0) to = -to;
  return glm::normalize(glm::slerp(from, to, t));
}

float angleBetween(Quat a, Quat b) {
  // atan2 of the relative rotation's parts stays precise for tiny angles, unlike acos.
  const Quat r = glm::inverse(glm::normalize(a)) * glm::normalize(b);
  const float v = glm::length(Vec3(r.x, r.y, r.z));
  return glm::degrees(2.0f * std::atan2(v, std::abs(r.w)));
}

float angleBetween(Vec3 a, Vec3 b) {
  const float la = glm::length(a), lb = glm::length(b);
  if (la < 1e-9f || lb < 1e-9f) return 0.0f;
  return glm::degrees(std::acos(std::clamp(glm::dot(a, b) / (la * lb), -1.0f, 1.0f)));
}

float perlin01(float x, float y) {
  // stb's noise lies in about -1..1; map to 0..1 and clamp the rare overshoot.
  return std::clamp(stb_perlin_noise3(x, y, 0.0f, 0, 0, 0) * 0.5f + 0.5f, 0.0f, 1.0f);
}

float walkedSince(Vec3& last, Vec3 now, float jump) {
  Vec3 moved = now - last;
  moved.y = 0;
  last = now;
  const float d = glm::length(moved);
  return d < jump ? d : 0.0f;
}

}  // namespace eng
