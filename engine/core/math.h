// Vector and rotation helpers on GLM with the game world's conventions:
// Y is up, +Z is forward, +X is right (a left-handed world), angles in degrees,
// Euler rotations applied z first, then x, then y.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace eng {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

/// RGBA colour, components 0..1 (emission may go above 1).
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Vec3 kUp{0, 1, 0};
inline constexpr Vec3 kForward{0, 0, 1};
inline constexpr Vec3 kRight{1, 0, 0};
inline const Quat kIdentity{1, 0, 0, 0};

/// Rotation from Euler angles in degrees, applied z, then x, then y (about fixed world axes).
Quat eulerDegrees(Vec3 degrees);
/// Euler angles in degrees (each 0..360) that eulerDegrees() turns back into `q`.
Vec3 toEulerDegrees(Quat q);
/// Rotation whose forward (+Z) axis points along `forward` with `up` as up; identity for a zero vector.
Quat lookRotation(Vec3 forward, Vec3 up = kUp);
/// Spherical interpolation by `t`, clamped to 0..1, along the shorter arc.
Quat slerp(Quat from, Quat to, float t);
/// Angle in degrees between two rotations.
float angleBetween(Quat a, Quat b);
/// Angle in degrees between two vectors (0..180); 0 when either is zero.
float angleBetween(Vec3 a, Vec3 b);
/// How far an object walked on the ground plane since `last`, which becomes `now`. A move of
/// `jump` units or more in one frame is a teleport (a door, a reward sending the monster away)
/// and counts 0.
float walkedSince(Vec3& last, Vec3 now, float jump = 3);
/// Two-dimensional Perlin noise scaled to 0..1.
float perlin01(float x, float y);

}  // namespace eng
