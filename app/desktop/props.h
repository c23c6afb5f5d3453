// Furniture and fittings built in code, each filling the unit box (-0.5..0.5 on every axis) that
// its object's scale stretches, so that a prop keeps the box collider it stands in. CPU only.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace app {

/// The props a renderer's mesh may name.
inline constexpr std::array<const char*, 7> kPropMeshes = {"locker", "desk", "chair", "shelf", "door", "keypad", "liftcage"};

/// Vertices (x, y, z, normal x, y, z) of the named prop; empty for any other name.
std::vector<float> propVertices(const std::string& name);

}  // namespace app
