// Surface patterns made at start-up from noise: the detail textures that materials name
// (concrete, plaster, tiles, wood, metal). CPU only, so they can be checked without a GL context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

/// A square RGBA8 texture that tiles in both directions, `size` x `size` texels, rows from v = 0.
/// Channels: r, g the surface slope along u and v (0.5 flat), b the albedo factor (0.5 keeps
/// the material's colour), a the gloss factor (0.5 keeps the material's specular).
/// Empty when `pattern` is not one of eng::kSurfacePatterns. [Limit: size a power of two, 8..256]
std::vector<uint8_t> makeSurface(const std::string& pattern, int size);

}  // namespace app
