// Furniture, fittings and dressing built in code, each filling the unit box (-0.5..0.5 on every
// axis) that its object's scale stretches, so that a prop keeps the box collider it stands in.
// CPU only.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace app {

/// The props a renderer's mesh may name.
inline constexpr std::array<const char*, 16> kPropMeshes = {
    "locker", "desk",  "chair", "shelf",   "door",  "keypad", "liftcage", "doorframe",
    "pipes",  "crate", "cabinet", "lamp", "debris", "stain",  "grime",    "lettering"};

/// Floats per prop vertex: position, normal, and the share of the material's emission it takes
/// (1 for most; 0 on a lamp's housing, so that only its bulb glows).
inline constexpr int kPropStride = 7;

/// What varies a laid-out prop ("debris", "stain", "grime", "lettering"); the others ignore it.
struct PropParams {
  int seed = 1;       ///< [Limit: 0..9999] the same seed gives the same layout
  int pieces = 12;    ///< [Limit: 1..64] pieces of debris, blots of a stain, streaks of grime
  std::string text;   ///< what "lettering" spells: A-Z, 0-9, space, - > < . / (others are skipped)
};

/// Vertices (kPropStride floats each) of the named prop; empty for any other name.
std::vector<float> propVertices(const std::string& name, const PropParams& params = {});

}  // namespace app
