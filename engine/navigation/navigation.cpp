// Recast builds one tile of navigation mesh from the static colliders' triangles; Detour
// answers nearest-point, path and surface-move queries for the agents.
#include "engine/navigation/navigation.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <cmath>

#include "engine/core/describe.h"
#include "engine/physics/physics.h"
#include "engine/services/files.h"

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
    // The query holds a pointer to the mesh, so it goes first. Both calls accept null, and
    // resetting the pointers lets clear run again from the destructor.
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(mesh);
    query = nullptr;
    mesh = nullptr;
  }
  bool nearestRef(Vec3 p, dtPolyRef& ref, Vec3& out) const {
    if (!query) return false;
    // The small box is tried first, so the costly wide one is searched only for points far off the
    // mesh.
    for (const float* ext : {kSearch, kWideSearch}) {
      ref = 0;
      float q[3];
      // Detour reports success even when the box holds no polygon and leaves ref at 0, so both are
      // checked. `out` is written only on a hit.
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

// Expects clear to have run, since both pointers are overwritten here without freeing what they
// held.
bool Navigation::install(unsigned char* data, int size) {
  impl_->mesh = dtAllocNavMesh();
  impl_->query = dtAllocNavMeshQuery();
  // DT_TILE_FREE_DATA makes the mesh the owner of the buffer, to be released with dtFree, so the
  // data must come from Detour's allocator. The 4096 bounds the search nodes a path query can use.
  const bool ok = impl_->mesh && impl_->query && dtStatusSucceed(impl_->mesh->init(data, size, DT_TILE_FREE_DATA)) &&
                  dtStatusSucceed(impl_->query->init(impl_->mesh, 4096));
  if (!ok) {
    if (!impl_->mesh) dtFree(data);
    impl_->clear();
  }
  return ok;
}

bool Navigation::installCopy(const std::vector<unsigned char>& data) {
  auto* copy = static_cast<unsigned char*>(dtAlloc(static_cast<int>(data.size()), DT_ALLOC_PERM));
  if (!copy) return false;
  std::memcpy(copy, data.data(), data.size());
  return install(copy, static_cast<int>(data.size()));
}

void Navigation::keep(std::vector<Vec3> from, std::vector<unsigned char> data) {
  std::erase_if(baked_, [&](const Baked& b) { return b.from == from; });
  if (baked_.size() >= kKeptMeshes) baked_.erase(baked_.begin());
  baked_.push_back({std::move(from), std::move(data)});
}

namespace {

// A baked mesh file: this header, then the mesh data as Detour made it. The geometry hash
// covers the triangles and the build settings; the file is taken only when that hash, the
// triangle count and the data's own hash all agree (a stale or damaged file is built again).
struct BakedHeader {
  char magic[8] = {'H', 'E', 'N', 'A', 'V', 'M', 'S', 'H'};
  uint32_t format = 1;
  uint32_t triangleVertices = 0;
  uint64_t geometryHash = 0;
  uint64_t dataSize = 0;
  uint64_t dataHash = 0;
};
constexpr size_t kMaxBakedBytes = size_t{64} << 20;

uint64_t hashBytes(uint64_t h, const void* p, size_t n) {
  const auto* c = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    h ^= c[i];
    h *= 0x100000001b3ull;
  }
  return h;
}
constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;

uint64_t geometryHashOf(const std::vector<Vec3>& tris, const NavSettings& s) {
  uint64_t h = hashBytes(kHashStart, tris.data(), tris.size() * sizeof(Vec3));
  const float fields[] = {s.cellSize, s.cellHeight, s.agentHeight, s.agentRadius, s.agentMaxClimb, s.agentMaxSlope};
  return hashBytes(h, fields, sizeof fields);
}

std::string hex(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Whether mesh data read from a file is laid out as Detour made it: every section's size from
// the header's counts adds up to the data's size, and every index points inside its section.
// Detour's own loading trusts all of this; the data hash catches damage, this a file that was
// made to pass it.
bool wellFormed(const std::vector<unsigned char>& data) {
  if (data.size() < sizeof(dtMeshHeader)) return false;
  dtMeshHeader h;
  std::memcpy(&h, data.data(), sizeof h);
  constexpr int kMaxCount = 1 << 22;
  for (int n : {h.polyCount, h.vertCount, h.maxLinkCount, h.detailMeshCount, h.detailVertCount, h.detailTriCount,
                h.bvNodeCount})
    if (n < 0 || n > kMaxCount) return false;
  if (h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION || h.offMeshConCount != 0 ||
      h.detailMeshCount != h.polyCount || h.x != 0 || h.y != 0 || h.layer != 0)
    return false;
  const auto align = [](size_t n) { return (n + 3) & ~size_t{3}; };
  const size_t header = align(sizeof(dtMeshHeader));
  const size_t verts = align(sizeof(float) * 3 * static_cast<size_t>(h.vertCount));
  const size_t polys = align(sizeof(dtPoly) * static_cast<size_t>(h.polyCount));
  const size_t links = align(sizeof(dtLink) * static_cast<size_t>(h.maxLinkCount));
  const size_t details = align(sizeof(dtPolyDetail) * static_cast<size_t>(h.detailMeshCount));
  const size_t detailVerts = align(sizeof(float) * 3 * static_cast<size_t>(h.detailVertCount));
  const size_t detailTris = align(4 * static_cast<size_t>(h.detailTriCount));
  const size_t nodes = align(sizeof(dtBVNode) * static_cast<size_t>(h.bvNodeCount));
  if (header + verts + polys + links + details + detailVerts + detailTris + nodes != data.size()) return false;
  const unsigned char* at = data.data() + header + verts;
  for (int i = 0; i < h.polyCount; ++i) {
    dtPoly p;
    std::memcpy(&p, at + sizeof(dtPoly) * static_cast<size_t>(i), sizeof p);
    if (p.vertCount < 3 || p.vertCount > DT_VERTS_PER_POLYGON || p.getType() != DT_POLYTYPE_GROUND) return false;
    for (int j = 0; j < p.vertCount; ++j) {
      if (p.verts[j] >= h.vertCount) return false;
      const unsigned short n = p.neis[j];
      if (n != 0 && !(n & DT_EXT_LINK) && n - 1 >= h.polyCount) return false;
    }
  }
  at += polys + links;
  const unsigned char* tris = at + details + detailVerts;
  for (int i = 0; i < h.detailMeshCount; ++i) {
    dtPolyDetail d;
    std::memcpy(&d, at + sizeof(dtPolyDetail) * static_cast<size_t>(i), sizeof d);
    dtPoly p;
    std::memcpy(&p, data.data() + header + verts + sizeof(dtPoly) * static_cast<size_t>(i), sizeof p);
    if (size_t{d.vertBase} + d.vertCount > static_cast<size_t>(h.detailVertCount) ||
        size_t{d.triBase} + d.triCount > static_cast<size_t>(h.detailTriCount))
      return false;
    for (size_t t = d.triBase; t < size_t{d.triBase} + d.triCount; ++t)
      for (int k = 0; k < 3; ++k)
        if (tris[t * 4 + static_cast<size_t>(k)] >= p.vertCount + d.vertCount) return false;
  }
  const unsigned char* node = tris + detailTris;
  for (int i = 0; i < h.bvNodeCount; ++i) {
    dtBVNode b;
    std::memcpy(&b, node + sizeof(dtBVNode) * static_cast<size_t>(i), sizeof b);
    // A leaf names its polygon; an inner node, negated, how many nodes its subtree spans.
    if (b.i >= 0 ? b.i >= h.polyCount : -static_cast<int64_t>(b.i) > h.bvNodeCount - i) return false;
  }
  return true;
}

// The mesh data of a baked file that matches, or false.
bool readBaked(const std::string& path, uint32_t vertices, uint64_t geometry, std::vector<unsigned char>& out) {
  std::string bytes;
  if (!readRegularFile(path, kMaxBakedBytes, bytes).empty() || bytes.size() < sizeof(BakedHeader)) return false;
  BakedHeader h;
  std::memcpy(&h, bytes.data(), sizeof h);
  const BakedHeader want;
  if (std::memcmp(h.magic, want.magic, sizeof h.magic) != 0 || h.format != want.format || h.triangleVertices != vertices ||
      h.geometryHash != geometry || h.dataSize == 0 || h.dataSize != bytes.size() - sizeof h)
    return false;
  const char* data = bytes.data() + sizeof h;
  if (hashBytes(kHashStart, data, h.dataSize) != h.dataHash) return false;
  out.assign(data, data + h.dataSize);
  return wellFormed(out);
}

// Written beside its place and renamed over it, so that a reader (another run) never sees
// half a file; a folder that cannot be written leaves the mesh in memory only.
void writeBaked(const std::string& path, uint32_t vertices, uint64_t geometry, const std::vector<unsigned char>& data) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  BakedHeader h;
  h.triangleVertices = vertices;
  h.geometryHash = geometry;
  h.dataSize = data.size();
  h.dataHash = hashBytes(kHashStart, data.data(), data.size());
  const std::string temp = path + ".part-" + std::to_string(::getpid());
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) return;
    f.write(reinterpret_cast<const char*>(&h), sizeof h);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!f.flush()) {
      f.close();
      fs::remove(temp, ec);
      return;
    }
  }
  fs::rename(temp, path, ec);
  if (ec) fs::remove(temp, ec);
}

}  // namespace

std::string Navigation::cacheFolder() const {
  namespace fs = std::filesystem;
  if (engine_.hasSetting("navCache")) return engine_.setting("navCache");
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) return (fs::path(x) / "horror-escape" / "navmesh").string();
  if (const char* h = std::getenv("HOME"); h && *h) return (fs::path(h) / ".cache" / "horror-escape" / "navmesh").string();
  return {};
}

std::string Navigation::cacheFile(uint64_t geometryHash) const {
  const std::string folder = cacheFolder();
  if (folder.empty()) return {};
  // The files of every loaded scene that has one, in loading order; the build settings are in
  // the geometry hash, which the file holds and is checked against.
  uint64_t key = kHashStart;
  bool fromFiles = false;
  for (Scene* sc : engine_.scenes())
    if (sc && sc->sourceHash()) {
      const uint64_t h = sc->sourceHash();
      key = hashBytes(key, &h, sizeof h);
      fromFiles = true;
    }
  const std::string name = fromFiles ? "scene-" + hex(key) : "geometry-" + hex(geometryHash);
  return (std::filesystem::path(folder) / (name + ".navmesh")).string();
}

bool Navigation::installKept(const std::vector<Vec3>& tris, bool& ok) {
  for (size_t i = 0; i < baked_.size(); ++i)
    if (baked_[i].from == tris) {
      std::rotate(baked_.begin() + static_cast<std::ptrdiff_t>(i), baked_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  baked_.end());
      ok = installCopy(baked_.back().data);
      ++version_;
      current_ = ok;
      return true;
    }
  return false;
}

bool Navigation::rebuild() {
  const auto t0 = std::chrono::steady_clock::now();
  const auto finish = [&](bool ok, Source from) {
    buildMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    source_ = ok ? from : Source::None;
    return ok;
  };
  tried_ = true;
  std::vector<Collider*> statics;
  physicsOf(engine_).staticColliders(statics);
  std::vector<Vec3> tris;
  for (Collider* c : statics) PhysicsWorld::triangles(*c, tris);
  // The same geometry as the mesh in use was built from (a level loaded again) keeps that mesh.
  if (impl_->query && current_ && !baked_.empty() && tris == baked_.back().from) return finish(true, Source::Memory);
  impl_->clear();
  current_ = false;
  if (tris.empty()) return finish(false, Source::None);
  // A level loaded again after another scene: the mesh built from this geometry before.
  if (bool ok = false; installKept(tris, ok)) return finish(ok, Source::Memory);
  // Baked in an earlier run.
  const uint64_t geometry = geometryHashOf(tris, settings);
  const uint32_t vertices = static_cast<uint32_t>(tris.size());
  const std::string file = cacheFile(geometry);
  if (std::vector<unsigned char> data; !file.empty() && readBaked(file, vertices, geometry, data)) {
    if (installCopy(data)) {
      keep(std::move(tris), std::move(data));
      ++version_;
      current_ = true;
      return finish(true, Source::Disk);
    }
    impl_->clear();  // a file that passed its checks but that Detour refuses: built again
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
    std::vector<unsigned char> kept(data, data + dataSize);
    ok = install(data, dataSize);
    if (ok) {
      if (!file.empty()) writeBaked(file, vertices, geometry, kept);
      keep(std::move(tris), std::move(kept));
    }
  }
  ++version_;
  current_ = ok;
  if (!ok) engine_.log().error("navigation: the scene has no walkable surface for a navigation mesh");
  return finish(ok, Source::Built);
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
  // A goal that cannot be reached is still a success for Detour: the list then ends at the polygon
  // closest to it.
  if (dtStatusFailed(impl_->query->findPath(a, b, &pa.x, &pb.x, &impl_->filter, polys, &n, kMax)) || n == 0)
    return false;
  Vec3 end = pb;
  if (polys[n - 1] != b) {
    // Partial path: head for the closest reachable point.
    impl_->query->closestPointOnPoly(polys[n - 1], &pb.x, &end.x, nullptr);
  }
  float pts[kMax * 3];
  int count = 0;
  // The first corner is the start point itself. If the call fails, count can stay 0 and the empty
  // list makes the result false.
  impl_->query->findStraightPath(&pa.x, &end.x, polys, n, pts, nullptr, nullptr, &count, kMax);
  for (int i = 0; i < count; ++i) corners.push_back({pts[i * 3], pts[i * 3 + 1], pts[i * 3 + 2]});
  return !corners.empty();
}

Vec3 Navigation::moveAlong(Vec3 from, Vec3 to) const {
  // A fresh place has polygon 0, so this form searches for the starting polygon each time.
  NavPlace none;
  return moveAlong(none, from, to);
}

Vec3 Navigation::moveAlong(NavPlace& place, Vec3 from, Vec3 to) const {
  dtPolyRef ref = 0;
  Vec3 start = from;
  // The remembered polygon counts only if the caller starts from the exact point the last move
  // returned, on the same mesh version. Any outside shift of the position falls back to the
  // search.
  const bool known = place.poly && place.meshVersion == version_ && place.at == from && impl_->query &&
                     impl_->query->isValidPolyRef(static_cast<dtPolyRef>(place.poly), &impl_->filter);
  if (known) ref = static_cast<dtPolyRef>(place.poly);
  // Forgotten up front, so an early return below leaves no stale polygon behind.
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
    // moveAlongSurface does not fit its result to the surface height, so the height is read from
    // the last polygon visited.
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
  // The snapped point is the destination, while lastTarget_ keeps the raw request, since that is
  // what the next call compares.
  destination_ = onMesh;
  hasPath_ = nav.findPath(object().position(), onMesh, corners_);
  placedAt_ = object().position();
  // Corner 0 is where the agent already stands, so walking starts at corner 1 when there is one.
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
  // Starts as `p` because nearest writes nothing when it fails; the object is then placed at `p`
  // itself.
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
    // Height is ignored, as in update. From (0,0,0) through (3,5,4) to (3,5,10) the legs are 5 and
    // 6, so 11 remains.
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
    // One frame's travel can pass several corners: at speed 3.5 and 0.02 s the budget is 0.07, so
    // a corner 0.05 away leaves 0.02 for the next leg.
    while (budget > 1e-6f && next_ < corners_.size()) {
      const Vec3 target = corners_[next_];
      Vec3 flat = target - pos;
      flat.y = 0;
      const float dist = glm::length(flat);
      // Practically on the corner: skipping it also avoids dividing by a length near zero below.
      if (dist < 1e-5f) {
        ++next_;
        continue;
      }
      const float stepLen = std::min(budget, dist);
      const Vec3 goal = pos + flat / dist * stepLen;
      heading = flat / dist;
      pos = nav.moveAlong(place_, pos, goal);
      // Charged by the length asked for, even if a wall stopped the move short, so the loop still
      // ends.
      budget -= stepLen;
      if (stepLen >= dist - 1e-5f) ++next_;
    }
    object().setPosition(pos);
    // Read back from the object, so that setDestination compares with the position as the object
    // reports it.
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
        // Turns by a share of the remaining angle: at 360 degrees per second and 0.02 s the limit
        // is 7.2, so a 90 degree turn advances by 0.08 of the way.
        object().setRotation(angle <= maxTurn || angle < 1e-3f ? want : slerp(now, want, maxTurn / angle));
      }
    }
  }
  measure();
}

void NavMeshAgent::describe(TypeBuilder<NavMeshAgent>& b) {
  b.field("speed", &NavMeshAgent::speed).unit("metres per game second").min(0);
  b.field("angularSpeed", &NavMeshAgent::angularSpeed).unit("degrees per game second").min(0);
  b.field("stoppingDistance", &NavMeshAgent::stoppingDistance).unit("metres").min(0);
  b.field("updateRotation", &NavMeshAgent::updateRotation);
  b.field("isStopped", &NavMeshAgent::isStopped);
  b.field("radius", &NavMeshAgent::radius).unit("metres").min(0);
  b.field("height", &NavMeshAgent::height).unit("metres").min(0);
  b.state("destination", &NavMeshAgent::destination_);
  b.state("remainingDistance", &NavMeshAgent::remainingDistance_);
  b.state("hasPath", &NavMeshAgent::hasPath_);
}

// The type description of this file's component.
template const TypeInfo& typeOf<NavMeshAgent>();

}  // namespace eng
