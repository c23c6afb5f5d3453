// One smooth skinned surface per figure, made from its skeleton: the bones carry rounded cones
// and ellipsoids, their smooth union is a distance field, and surface nets turn that into a
// mesh whose vertices are weighted to the nearby bones. Built once per figure type and kept.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/desktop/figure.h"

namespace app {

/// A vertex of a surface: x, y, z, normal x, y, z, four bone indices, four weights (summing to
/// 1), tint r, g, b (multiplies the material's colour) and shine (how much of the flashlight an
/// eye throws back towards it, 0 for skin and cloth).
constexpr int kSurfaceStride = 18;

struct FigureSurface {
  std::vector<float> vertices;    ///< kSurfaceStride floats each, in the figure's frame at rest.
  std::vector<uint32_t> indices;  ///< Triangles, wound outwards.
  /// Where the small hard parts (claws, eyes) begin in `indices`: each of their triangles has
  /// vertices of its own. Before it, the extracted surface shares every edge between two.
  size_t solidsFrom = 0;
  /// The rest pose's inverse: bone b's skinning matrix is pose[b] * inverseBind[b].
  FigurePose inverseBind;
  double buildMs = 0;  ///< Wall time its build took, milliseconds.
};

/// The surface of a figure, built on the first call for its kind and kept for the process (a
/// level loaded again draws the same mesh). Thread-safe.
const FigureSurface& figureSurface(FigureKind kind);

/// The player's head ("head"): a face, hair and ears, with a stub of neck, in the unit
/// sphere's frame (the head object it replaces has a radius of 0.5); not skinned (its bone
/// weights are all on bone 0). Built once and kept, like the figures.
const FigureSurface& headSurface();

/// Builds a surface afresh, without the cache (for measuring).
FigureSurface buildFigureSurface(FigureKind kind);
FigureSurface buildHeadSurface();

/// The skinning matrices of `pose` for a surface: pose[b] * inverseBind[b].
FigurePose skinMatrices(const FigureSurface& s, const FigurePose& pose);

}  // namespace app
