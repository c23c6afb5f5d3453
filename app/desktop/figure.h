// The game's figures, built in code: the player's body, the monster and the watcher. Each has
// one small skeleton, its proportions and its gait, posed from the parameters the game's
// components give their Animator (the watcher, which has none, from how fast it moves). Their
// smooth surfaces are in figure_surface.h. CPU only: the renderer uploads the bone matrices and
// skins on the GPU, and the pose can be checked without GL.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace eng {
class Animator;
}

namespace app {

enum class FigureKind { Player, Monster, Watcher };

/// The figure a renderer's mesh names: "humanoid" (the player's body, without its head, which
/// is an object of its own so that it can come off), "monster" or "watcher". False for any
/// other mesh.
bool figureKind(const std::string& mesh, FigureKind& out);

enum Bone : int { Pelvis, Chest, Head, UpperArmL, ForearmL, UpperArmR, ForearmR, ThighL, ShinL, ThighR, ShinR, kBoneCount };

/// Each bone's matrix in the renderer's frame (the figure stands on y = -1, like the unit
/// capsule it replaces): a vertex bound to bone b is drawn at bones[b] * its position.
using FigurePose = std::array<eng::Mat4, kBoneCount>;

/// Joint layout and limb lengths of one figure, in the renderer's frame units.
struct FigureBuild {
  float hipY;         ///< The pelvis joint above the frame's origin.
  float hipZ;         ///< And forward of it.
  float hipX;         ///< Half the distance between the hip joints.
  float thigh, shin;  ///< Leg segments; the foot's sole is below the shin's end.
  float chestY;       ///< Chest joint above the pelvis.
  float shoulderX, shoulderY;  ///< From the chest joint.
  float upperArm, forearm;
  float neckY, neckZ;  ///< Head joint from the chest joint.
  float hunch;         ///< The chest's lean at rest, radians.
};
const FigureBuild& figureBuild(FigureKind kind);

/// Vertices with one bone each, in their bones' frames: x, y, z, normal x, y, z, bone index
/// (triangle list). The figure's smooth surface with every vertex bound to its heaviest bone;
/// the renderer draws the weighted surface itself (figure_surface.h).
std::vector<float> figureVertices(FigureKind kind);
constexpr int kFigureStride = 7;

/// Where a point given in a bone's frame lands in the figure's frame.
inline eng::Vec3 onBone(const FigurePose& pose, Bone b, eng::Vec3 p) { return eng::Vec3(pose[static_cast<size_t>(b)] * glm::vec4(p, 1)); }
/// The end of a limb bone (a foot's sole, a hand) in its own frame, for the figure's proportions.
eng::Vec3 limbEnd(FigureKind kind, Bone b);

/// One figure's motion over time: the gait's phase and the blend weights of walking and running
/// ease towards what the animator asks for, so that a change of state never snaps the pose.
struct FigureMotion {
  float phase = 0;   ///< Gait cycles, fractional part used.
  float walk = 0;    ///< 0 still, 1 walking.
  float run = 0;     ///< 0 walking, 1 running (or chasing).
  double action = -1;  ///< Seconds into the kill (monster) or the death (player); -1 none.
  double clock = 0;  ///< Game seconds the motion has run, for breathing.
  double last = -1;  ///< Game time of the last advance.

  eng::Vec3 lastAt{0};  ///< Where the figure stood at the last advance by position.
  bool placed = false;

  /// Advances to game time `now`, reading "Speed", "isSprinting" and the "death" state (player)
  /// or the "idle", "patrol", "chase" and "kill" states (monster).
  void advance(FigureKind kind, const eng::Animator& a, double now);
  /// Advances to game time `now` from where the figure stands (a figure without an animator):
  /// walking above 0.2 m/s, running from 2.2 m/s.
  void advance(FigureKind kind, eng::Vec3 at, double now);
  FigurePose pose(FigureKind kind) const;
};

}  // namespace app
