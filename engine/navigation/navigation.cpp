// Recast builds one tile of navigation mesh from the static colliders' triangles; Detour
// answers nearest-point, path and surface-move queries for the agents.
#include "engine/navigation/navigation.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <chrono>
#include <cstring>
#include <cmath>

#include "engine/physics/physics.h"

namespace eng {

namespace {
constexpr unsigned short kWalkable = 1;
constexpr float kSearch[3] = {2.0f, 4.0f, 2.0f};
constexpr float kWideSearch[3] = {50.0f, 50.0f, 50.0f};

// Recast's build settings for `settings` over the bounds of `verts` (room above the highest floor).
rcConfig recastConfig(const NavSettings& settings, const std::vector<float>& verts, int nverts) {
  rcConfig cfg{};
  cfg.cs = settings.cellSize;
  cfg.ch = settings.cellHeight;
  cfg.walkableSlopeAngle = settings.agentMaxSlope;
  cfg.walkableHeight = static_cast<int>(std::ceil(settings.agentHeight / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(settings.agentMaxClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(settings.agentRadius / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = cfg.cs * 6;
  cfg.detailSampleMaxError = cfg.ch;
  rcCalcBounds(verts.data(), nverts, cfg.bmin, cfg.bmax);
  cfg.bmax[1] += settings.agentHeight;  // room above the highest floor
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  return cfg;
}

// Detour's mesh data from Recast's polygons and their detail; false when Detour refuses them.
bool detourData(rcPolyMesh& pmesh, const rcPolyMeshDetail& dmesh, const rcConfig& cfg, const NavSettings& settings,
                unsigned char*& data, int& dataSize) {
  // Recast leaves poly flags at 0; Detour's filter then finds nothing.
  for (int i = 0; i < pmesh.npolys; ++i) pmesh.flags[i] = kWalkable;
  dtNavMeshCreateParams p{};
  p.verts = pmesh.verts;
  p.vertCount = pmesh.nverts;
  p.polys = pmesh.polys;
  p.polyAreas = pmesh.areas;
  p.polyFlags = pmesh.flags;
  p.polyCount = pmesh.npolys;
  p.nvp = pmesh.nvp;
  p.detailMeshes = dmesh.meshes;
  p.detailVerts = dmesh.verts;
  p.detailVertsCount = dmesh.nverts;
  p.detailTris = dmesh.tris;
  p.detailTriCount = dmesh.ntris;
  p.walkableHeight = settings.agentHeight;
  p.walkableRadius = settings.agentRadius;
  p.walkableClimb = settings.agentMaxClimb;
  rcVcopy(p.bmin, pmesh.bmin);
  rcVcopy(p.bmax, pmesh.bmax);
  p.cs = cfg.cs;
  p.ch = cfg.ch;
  p.buildBvTree = true;
  return dtCreateNavMeshData(&p, &data, &dataSize);
}
}  // namespace

struct Navigation::Impl {
  dtNavMesh* mesh = nullptr;
  dtNavMeshQuery* query = nullptr;
  dtQueryFilter filter;
  Impl() { filter.setIncludeFlags(kWalkable); }
  ~Impl() { clear(); }
  void clear() {
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(mesh);
    query = nullptr;
    mesh = nullptr;
  }
  bool nearestRef(Vec3 p, dtPolyRef& ref, Vec3& out) const {
    if (!query) return false;
    for (const float* ext : {kSearch, kWideSearch}) {
      ref = 0;
      float q[3];
      if (dtStatusSucceed(query->findNearestPoly(&p.x, ext, &filter, &ref, q)) && ref) {
        out = {q[0], q[1], q[2]};
        return true;
      }
    }
    return false;
  }
};

Navigation& navigationOf(Engine& e) { return e.extension<Navigation>(); }

Navigation::Navigation(Engine& e) : engine_(e), impl_(std::make_unique<Impl>()) {}
Navigation::~Navigation() = default;
bool Navigation::ready() const { return impl_->query != nullptr; }

void Navigation::outline(std::vector<Vec3>& segments) const {
  const dtNavMesh* mesh = impl_->mesh;
  if (!mesh || !impl_->query) return;
  for (int t = 0; t < mesh->getMaxTiles(); ++t) {
    const dtMeshTile* tile = mesh->getTile(t);
    if (!tile || !tile->header) continue;
    for (int i = 0; i < tile->header->polyCount; ++i) {
      const dtPoly& poly = tile->polys[i];
      if (poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION) continue;
      for (int j = 0; j < poly.vertCount; ++j) {
        const float* a = &tile->verts[poly.verts[j] * 3];
        const float* b = &tile->verts[poly.verts[(j + 1) % poly.vertCount] * 3];
        segments.push_back({a[0], a[1], a[2]});
        segments.push_back({b[0], b[1], b[2]});
      }
    }
  }
}

bool Navigation::install(unsigned char* data, int size) {
  impl_->mesh = dtAllocNavMesh();
  impl_->query = dtAllocNavMeshQuery();
  const bool ok = impl_->mesh && impl_->query && dtStatusSucceed(impl_->mesh->init(data, size, DT_TILE_FREE_DATA)) &&
                  dtStatusSucceed(impl_->query->init(impl_->mesh, 4096));
  if (!ok) {
    if (!impl_->mesh) dtFree(data);
    impl_->clear();
  }
  return ok;
}

bool Navigation::rebuild() {
  const auto t0 = std::chrono::steady_clock::now();
  tried_ = true;
  std::vector<Collider*> statics;
  physicsOf(engine_).staticColliders(statics);
  std::vector<Vec3> tris;
  for (Collider* c : statics) PhysicsWorld::triangles(*c, tris);
  // The same geometry as the mesh was built from (a level loaded again) keeps that mesh.
  if (impl_->query && current_ && tris == cachedFrom_) {
    buildMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return true;
  }
  impl_->clear();
  current_ = false;
  if (tris.empty()) return false;
  // A level loaded again after another scene: the mesh data built from this geometry before.
  if (!cachedData_.empty() && tris == cachedFrom_) {
    auto* copy = static_cast<unsigned char*>(dtAlloc(static_cast<int>(cachedData_.size()), DT_ALLOC_PERM));
    if (copy) std::memcpy(copy, cachedData_.data(), cachedData_.size());
    const bool ok = copy && install(copy, static_cast<int>(cachedData_.size()));
    buildMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++version_;
    current_ = ok;
    return ok;
  }

  std::vector<float> verts;
  verts.reserve(tris.size() * 3);
  std::vector<int> idx(tris.size());
  for (size_t i = 0; i < tris.size(); ++i) {
    verts.insert(verts.end(), {tris[i].x, tris[i].y, tris[i].z});
    idx[i] = static_cast<int>(i);
  }
  const int nverts = static_cast<int>(tris.size());
  const int ntris = nverts / 3;

  const rcConfig cfg = recastConfig(settings, verts, nverts);

  rcContext ctx(false);
  rcHeightfield* hf = rcAllocHeightfield();
  rcCompactHeightfield* chf = rcAllocCompactHeightfield();
  rcContourSet* cset = rcAllocContourSet();
  rcPolyMesh* pmesh = rcAllocPolyMesh();
  rcPolyMeshDetail* dmesh = rcAllocPolyMeshDetail();
  bool ok = hf && chf && cset && pmesh && dmesh &&
            rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
  std::vector<unsigned char> areas(static_cast<size_t>(ntris), 0);
  if (ok) {
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nverts, idx.data(), ntris, areas.data());
    ok = rcRasterizeTriangles(&ctx, verts.data(), nverts, idx.data(), areas.data(), ntris, *hf, cfg.walkableClimb);
  }
  if (ok) {
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);
    ok = rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf) &&
         rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf) && rcBuildDistanceField(&ctx, *chf) &&
         rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea) &&
         rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset) &&
         rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh) &&
         rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh);
  }
  unsigned char* data = nullptr;
  int dataSize = 0;
  if (ok && pmesh->npolys > 0) {
    ok = detourData(*pmesh, *dmesh, cfg, settings, data, dataSize);
  } else {
    ok = false;
  }
  rcFreeHeightField(hf);
  rcFreeCompactHeightfield(chf);
  rcFreeContourSet(cset);
  rcFreePolyMesh(pmesh);
  rcFreePolyMeshDetail(dmesh);
  if (ok) {
    cachedData_.assign(data, data + dataSize);
    cachedFrom_ = std::move(tris);
    ok = install(data, dataSize);
  }
  buildMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  ++version_;
  current_ = ok;
  if (!ok) engine_.log().error("navigation: the scene has no walkable surface for a navigation mesh");
  return ok;
}

bool Navigation::nearest(Vec3 p, Vec3& onMesh) const {
  dtPolyRef ref;
  return impl_->nearestRef(p, ref, onMesh);
}

bool Navigation::findPath(Vec3 from, Vec3 to, std::vector<Vec3>& corners) const {
  corners.clear();
  dtPolyRef a, b;
  Vec3 pa, pb;
  if (!impl_->nearestRef(from, a, pa) || !impl_->nearestRef(to, b, pb)) return false;
  constexpr int kMax = kMaxCorners;
  dtPolyRef polys[kMax];
  int n = 0;
  if (dtStatusFailed(impl_->query->findPath(a, b, &pa.x, &pb.x, &impl_->filter, polys, &n, kMax)) || n == 0)
    return false;
  Vec3 end = pb;
  if (polys[n - 1] != b) {
    // Partial path: head for the closest reachable point.
    impl_->query->closestPointOnPoly(polys[n - 1], &pb.x, &end.x, nullptr);
  }
  float pts[kMax * 3];
  int count = 0;
  impl_->query->findStraightPath(&pa.x, &end.x, polys, n, pts, nullptr, nullptr, &count, kMax);
  for (int i = 0; i < count; ++i) corners.push_back({pts[i * 3], pts[i * 3 + 1], pts[i * 3 + 2]});
  return !corners.empty();
}

Vec3 Navigation::moveAlong(Vec3 from, Vec3 to) const {
  NavPlace none;
  return moveAlong(none, from, to);
}

Vec3 Navigation::moveAlong(NavPlace& place, Vec3 from, Vec3 to) const {
  dtPolyRef ref = 0;
  Vec3 start = from;
  const bool known = place.poly && place.meshVersion == version_ && place.at == from && impl_->query &&
                     impl_->query->isValidPolyRef(static_cast<dtPolyRef>(place.poly), &impl_->filter);
  if (known) ref = static_cast<dtPolyRef>(place.poly);
  place.poly = 0;
  if (!known && !impl_->nearestRef(from, ref, start)) return from;
  float result[3];
  dtPolyRef visited[32];
  int nvisited = 0;
  const dtStatus status =
      impl_->query->moveAlongSurface(ref, &start.x, &to.x, &impl_->filter, result, visited, &nvisited, 32);
  if (dtStatusFailed(status)) return from;
  Vec3 out{result[0], result[1], result[2]};
  if (nvisited > 0) {
    float h;
    if (dtStatusSucceed(impl_->query->getPolyHeight(visited[nvisited - 1], result, &h))) out.y = h;
    // A move cut short by the visited buffer may not list the polygon it ended on.
    if (!dtStatusDetail(status, DT_BUFFER_TOO_SMALL)) {
      place.poly = visited[nvisited - 1];
      place.at = out;
      place.meshVersion = version_;
    }
  }
  return out;
}

// ---- The agent ---------------------------------------------------------------------

// The navigation extension must exist before the scene's load completes, so it builds then.
void NavMeshAgent::awake() {
  navigationOf(engine());
  // Room for the longest path now, so that no query in play grows the list.
  corners_.reserve(Navigation::kMaxCorners);
}

bool NavMeshAgent::setDestination(Vec3 target) {
  Navigation& nav = navigationOf(engine());
  nav.ensureBuilt();
  if (!nav.ready()) return false;
  // The same target again (a patrol sets it every frame) keeps the path it has, as long as the
  // mesh is the same and nothing but the agent itself has moved the agent.
  if (hasPath_ && target == lastTarget_ && meshVersion_ == nav.version() && object().position() == placedAt_) {
    measure();
    return true;
  }
  lastTarget_ = target;
  meshVersion_ = nav.version();
  Vec3 onMesh;
  if (!nav.nearest(target, onMesh)) return false;
  destination_ = onMesh;
  hasPath_ = nav.findPath(object().position(), onMesh, corners_);
  placedAt_ = object().position();
  next_ = corners_.size() > 1 ? 1 : 0;
  measure();
  return hasPath_;
}

void NavMeshAgent::resetPath() {
  corners_.clear();
  next_ = 0;
  hasPath_ = false;
  remainingDistance_ = 0;
}

void NavMeshAgent::warp(Vec3 p) {
  Vec3 onMesh = p;
  navigationOf(engine()).nearest(p, onMesh);
  object().setPosition(onMesh);
  resetPath();
}

void NavMeshAgent::measure() {
  if (!hasPath_ || corners_.empty()) {
    remainingDistance_ = 0;
    return;
  }
  Vec3 at = object().position();
  float d = 0;
  for (size_t i = next_; i < corners_.size(); ++i) {
    d += glm::distance(Vec3(at.x, 0, at.z), Vec3(corners_[i].x, 0, corners_[i].z));
    at = corners_[i];
  }
  // A step that ends at the stopping distance can leave a sliver above it in single precision;
  // without this an agent would stand there for good, its next step too small to take.
  if (d > stoppingDistance && d - stoppingDistance < 1e-3f) d = stoppingDistance;
  remainingDistance_ = d;
}

void NavMeshAgent::update() {
  if (!hasPath_ || corners_.empty()) return;
  const float dt = engine().deltaTime();
  if (!isStopped && dt > 0 && remainingDistance_ > stoppingDistance) {
    Navigation& nav = navigationOf(engine());
    float budget = speed * dt;
    // Never overshoot the stopping distance.
    budget = std::min(budget, remainingDistance_ - stoppingDistance);
    Vec3 pos = object().position();
    Vec3 heading{0};
    while (budget > 1e-6f && next_ < corners_.size()) {
      const Vec3 target = corners_[next_];
      Vec3 flat = target - pos;
      flat.y = 0;
      const float dist = glm::length(flat);
      if (dist < 1e-5f) {
        ++next_;
        continue;
      }
      const float stepLen = std::min(budget, dist);
      const Vec3 goal = pos + flat / dist * stepLen;
      heading = flat / dist;
      pos = nav.moveAlong(place_, pos, goal);
      budget -= stepLen;
      if (stepLen >= dist - 1e-5f) ++next_;
    }
    object().setPosition(pos);
    placedAt_ = object().position();
    if (updateRotation && glm::length(heading) > 0) {
      if (heading != facedHeading_) {
        facedHeading_ = heading;
        facing_ = lookRotation(heading);
      }
      const Quat want = facing_;
      const Quat now = object().rotation();
      // Already facing it: the turn below would give `want` itself.
      if (now == want) {
        object().setRotation(want);
      } else {
        const float angle = angleBetween(now, want);
        const float maxTurn = angularSpeed * dt;
        object().setRotation(angle <= maxTurn || angle < 1e-3f ? want : slerp(now, want, maxTurn / angle));
      }
    }
  }
  measure();
}


}  // namespace eng
