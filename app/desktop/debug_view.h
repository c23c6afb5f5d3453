// The player's debug view: outlines of colliders and triggers (the monster's notice sphere in
// its own colour), the navigation mesh, patrol points, agents' paths and a one-metre grid, as
// world-space line segments for the renderer, and the name of the live camera.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/navigation/navigation.h"

class Monster;
class enemyAI;

namespace app {

/// One end of a line segment, in world units, with its colour (0..1).
struct LineVertex {
  float x, y, z;
  float r, g, b;
};

/// The colours of the debug view, one per kind of outline.
namespace debug_colour {
inline constexpr float kSolid[3] = {0.25f, 1.0f, 0.35f};    ///< Colliders that block.
inline constexpr float kTrigger[3] = {1.0f, 0.85f, 0.2f};   ///< Trigger volumes.
inline constexpr float kNotice[3] = {1.0f, 0.2f, 0.2f};     ///< The monster's notice sphere.
inline constexpr float kMover[3] = {0.4f, 0.6f, 1.0f};      ///< Character movers.
inline constexpr float kNavMesh[3] = {0.1f, 0.75f, 0.85f};  ///< Navigation mesh polygons.
inline constexpr float kPatrol[3] = {1.0f, 0.35f, 1.0f};    ///< Patrol points and routes.
inline constexpr float kPath[3] = {1.0f, 1.0f, 1.0f};       ///< Agents' paths ahead.
inline constexpr float kGrid[3] = {0.35f, 0.35f, 0.38f};    ///< The one-metre grid.
}  // namespace debug_colour

/// Half the side of the grid square, in metres, around the point under the player.
inline constexpr int kGridHalfSize = 15;

/// Gathers the debug view's outlines; keeps its lists from one frame to the next.
class DebugLines {
 public:
  /// Replaces `lines` (pairs of vertices) with the debug view of the loaded scenes. Allocates
  /// only while `lines` or its own lists grow.
  void gather(eng::Engine& e, std::vector<LineVertex>& lines);

 private:
  struct Scratch {
    std::vector<eng::Collider*> colliders;
    std::vector<Monster*> monsters;
    std::vector<enemyAI*> enemies;
    std::vector<eng::NavMeshAgent*> agents;
    std::vector<eng::Vec3> mesh;
  };
  Scratch scratch_;
};

/// Draws line segments over the current picture, in front of everything (outlines behind walls
/// show too). Needs the GL context it was made in.
class LinePass {
 public:
  /// Compiles its shader for the current context (`gles`: OpenGL ES 3.0); false with `error`.
  bool init(bool gles, std::string& error);
  /// Draws `lines` (pairs of vertices) through `viewProj` into the window of `width` x `height`.
  void draw(const eng::Mat4& viewProj, const std::vector<LineVertex>& lines, int width, int height);

 private:
  unsigned program_ = 0, vao_ = 0, vbo_ = 0;
  int uViewProj_ = -1;
  size_t capacity_ = 0;  // vertices the buffer holds
};

/// The camera the player sees through: the live virtual camera's object name, or the main
/// camera's when no virtual camera is live; "none" without a camera. Valid while that object is.
const std::string& liveCameraName(eng::Engine& e);

}  // namespace app
