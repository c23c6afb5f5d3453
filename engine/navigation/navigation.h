// Navigation meshes and agents, on Recast/Detour (kept out of this header).
// The mesh is built when a scene has loaded, from the scene's static non-trigger colliders,
// and again on request. A mesh once built is kept in memory and baked to a file named by the
// scene file's hash, so that loading the level again, in this run or the next, builds nothing. Agents follow straight paths along the mesh by the scaled frame
// time, so nothing moves while the time scale is 0, and never leave the mesh.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/physics/physics.h"

namespace eng {

/// Build settings of the navigation mesh, in units and degrees.
struct NavSettings {
  float cellSize = 0.2f;
  float cellHeight = 0.1f;
  float agentHeight = 2.0f;
  float agentRadius = 0.4f;
  float agentMaxClimb = 0.4f;
  float agentMaxSlope = 45.0f;
};

/// Where an agent stands on the mesh between moves: its polygon, the point it was left at and
/// the mesh that was current. A move from that point starts on that polygon without a search.
struct NavPlace {
  uint64_t poly = 0;  // 0: not known
  Vec3 at{0};
  uint64_t meshVersion = 0;
};

class Navigation final : public Extension {
 public:
  explicit Navigation(Engine& e);
  ~Navigation() override;

  void sceneLoaded(Scene&) override { rebuild(); }
  /// Builds the mesh from the static colliders of the loaded scenes; false when nothing is walkable.
  bool rebuild();
  bool ready() const;
  /// Builds once if no build has been tried yet (an agent spawned outside a scene load).
  void ensureBuilt() {
    if (!tried_) rebuild();
  }
  NavSettings settings;

  /// The nearest point on the mesh within a generous search box; false when there is none.
  bool nearest(Vec3 p, Vec3& onMesh) const;
  /// The most corners a path has (a caller that reserves this many never grows its list).
  static constexpr int kMaxCorners = 256;
  /// Straight path corners from `from` to (the point on the mesh nearest to) `to`.
  bool findPath(Vec3 from, Vec3 to, std::vector<Vec3>& corners) const;
  /// Moves from `from` towards `to` along the mesh surface, stopping at walls; returns the end.
  Vec3 moveAlong(Vec3 from, Vec3 to) const;
  /// The same, starting from the polygon `place` knows when `from` is where it was left (else
  /// from the nearest one), and keeping the polygon the move ends on.
  Vec3 moveAlong(NavPlace& place, Vec3 from, Vec3 to) const;
  /// Appends the mesh's polygon edges as pairs of points (a shared edge appears once per
  /// polygon), for drawing the mesh; nothing when no mesh is built.
  void outline(std::vector<Vec3>& segments) const;
  /// Milliseconds the last build took.
  double lastBuildMs() const { return buildMs_; }
  /// Where the mesh of the last build came from.
  enum class Source { None, Built, Memory, Disk };
  Source lastSource() const { return source_; }
  /// Counts the builds; a path planned on an older mesh is planned again.
  uint64_t version() const { return version_; }

  /// The folder of baked meshes: the "navCache" setting when set ("" switches the files
  /// off), else $XDG_CACHE_HOME/horror-escape/navmesh, else ~/.cache/horror-escape/navmesh.
  std::string cacheFolder() const;
  /// The baked mesh's file for the loaded scenes: named by the hash of their files' bytes (by
  /// the geometry's for scenes not read from a file); empty with the files off.
  std::string cacheFile(uint64_t geometryHash) const;

  struct Impl;

 private:
  Engine& engine_;
  std::unique_ptr<Impl> impl_;
  double buildMs_ = 0;
  uint64_t version_ = 0;
  Source source_ = Source::None;
  // Meshes built in this run, each with the triangles it was made from: a level loaded again
  // takes its mesh instead of building again. The latest is last; a few levels are kept.
  struct Baked {
    std::vector<Vec3> from;
    std::vector<unsigned char> data;
  };
  static constexpr size_t kKeptMeshes = 8;
  std::vector<Baked> baked_;
  bool current_ = false;  // the mesh in use is the one made from baked_.back()
  bool install(unsigned char* data, int size);  // takes the data (allocated by Detour)
  /// Installs the kept mesh built from `tris`, when there is one (made the latest kept); `ok`
  /// says whether it installed.
  bool installKept(const std::vector<Vec3>& tris, bool& ok);
  bool installCopy(const std::vector<unsigned char>& data);
  void keep(std::vector<Vec3> from, std::vector<unsigned char> data);
  bool tried_ = false;
};

Navigation& navigationOf(Engine& e);

class NavMeshAgent : public ComponentOf<NavMeshAgent>, public MovesItsObject {
 public:
  static constexpr const char* kTypeName = "NavMeshAgent";
  static void describe(TypeBuilder<NavMeshAgent>& b);
  float speed = 3.5f;           ///< Metres per second.
  float angularSpeed = 360.0f;  ///< Degrees per second of turning towards the path.
  float stoppingDistance = 0;   ///< Stops this far from the destination, units.
  bool updateRotation = true;
  bool isStopped = false;
  /// The body the agent stands for: a capsule of this radius and total height (units) standing
  /// on its position. Cameras keep out of it; the path finding does not use it.
  float radius = 0.5f;
  float height = 2.0f;

  /// Sets the destination (the nearest point on the mesh) and plans the path at once.
  bool setDestination(Vec3 target);
  Vec3 destination() const { return destination_; }
  /// Distance along the current path to the destination set last.
  float remainingDistance() const { return remainingDistance_; }
  bool hasPath() const { return hasPath_; }
  void resetPath();
  /// The corners of the current path still ahead, the one walked towards first (empty
  /// without a path). Valid until the agent plans or moves again.
  std::span<const Vec3> cornersAhead() const {
    if (!hasPath_ || next_ >= corners_.size()) return {};
    return std::span<const Vec3>(corners_).subspan(next_);
  }
  /// Places the agent on the mesh at `p` and drops its path.
  void warp(Vec3 p);

  void awake() override;
  void update() override;

 private:
  void measure();
  Vec3 destination_{0};
  float remainingDistance_ = 0;
  bool hasPath_ = false;
  std::vector<Vec3> corners_;
  size_t next_ = 0;
  Vec3 lastTarget_{0}, placedAt_{0};  // the last target asked for; where the agent left itself
  NavPlace place_;                    // its polygon, for moves along the surface
  uint64_t meshVersion_ = 0;
  // The facing of the last heading turned towards: a straight stretch of path asks for the
  // same one every frame (a pure function of the heading, so it never goes stale).
  Vec3 facedHeading_{0};
  Quat facing_{1, 0, 0, 0};
};

}  // namespace eng
