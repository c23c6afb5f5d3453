// The figures' smooth bodies. Each figure's body plan is a list of shapes on its bones (rounded
// cones for limbs, ellipsoids for torso, skull and hands), placed by the rest pose. Their smooth
// union is sampled on a grid; surface nets put one vertex in every cell the surface crosses and
// a quad across every crossed grid edge; the vertices are pulled onto the surface and take the
// field's gradient as their normal. Weights come from each bone's nearest shape, limited to the
// bone and its neighbours in the skeleton, and are then smoothed over the mesh. Small hard parts
// (claws, eyes) are added as plain geometry on one bone.
#include "app/desktop/figure_surface.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>

#include <glm/gtc/matrix_transform.hpp>

namespace app {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

using eng::Vec3;
using eng::Vec4;

struct Shape {
  int bone = 0;
  bool ellipsoid = false;
  Vec3 a{0}, b{0};  // a rounded cone from a (radius ra) to b (radius rb), figure frame
  float ra = 0, rb = 0;
  Vec3 centre{0}, radii{1};  // an ellipsoid: its centre and its radii along its own axes
  glm::mat3 toLocal{1};      // figure frame to the ellipsoid's axes
  Vec4 tint{1, 1, 1, 0};
  float blend = 0;    // its own fillet with what came before, when wider than the plan's
  Vec3 lo{0}, hi{0};  // bounds
};

float distance(const Shape& s, Vec3 p) {
  if (s.ellipsoid) {
    const Vec3 q = s.toLocal * (p - s.centre);
    const float k0 = glm::length(q / s.radii), k1 = glm::length(q / (s.radii * s.radii));
    if (k1 < 1e-6f) return -std::min({s.radii.x, s.radii.y, s.radii.z});
    return k0 * (k0 - 1) / k1;
  }
  const Vec3 ab = s.b - s.a;
  const float len2 = glm::dot(ab, ab);
  const float t = len2 > 0 ? std::clamp(glm::dot(p - s.a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  return glm::length(p - (s.a + ab * t)) - (s.ra + (s.rb - s.ra) * t);
}

float boundsDistance(const Shape& s, Vec3 p) {
  const Vec3 d = glm::max(glm::max(s.lo - p, p - s.hi), Vec3(0));
  return glm::length(d);
}

// The smooth minimum: joins two distances with a fillet of about `k`.
float smoothMin(float a, float b, float k) {
  const float h = std::max(k - std::abs(a - b), 0.0f) / k;
  return std::min(a, b) - h * h * k * 0.25f;
}

// A plain part drawn as it is, on one bone: a triangle list in the figure's frame.
struct Solid {
  int bone;
  std::vector<Vec3> pos, nrm;
  Vec4 tint;
};

// A figure's plan: its shapes and solids in the figure's frame, placed by the rest pose.
class Plan {
 public:
  explicit Plan(const FigurePose& rest, float blend) : rest_(rest), blend_(blend) {}

  // A rounded cone along a bone, from `a` to `b` in the bone's frame.
  void cone(int bone, Vec3 a, Vec3 b, float ra, float rb, Vec4 tint) {
    Shape s;
    s.bone = bone;
    s.a = at(bone, a);
    s.b = at(bone, b);
    s.ra = ra;
    s.rb = rb;
    s.tint = tint;
    s.blend = blend_;
    const float r = std::max(ra, rb);
    s.lo = glm::min(s.a, s.b) - Vec3(r);
    s.hi = glm::max(s.a, s.b) + Vec3(r);
    shapes.push_back(s);
  }
  // An ellipsoid centred at `c` in the bone's frame, with radii `r`, turned by `tiltX` (radians) about x.
  void blob(int bone, Vec3 c, Vec3 r, Vec4 tint, float tiltX = 0, float blend = 0) {
    Shape s;
    s.blend = std::max(blend, blend_);
    widest_ = std::max(widest_, s.blend);
    s.bone = bone;
    s.ellipsoid = true;
    s.centre = at(bone, c);
    s.radii = r;
    const glm::mat3 axes = glm::mat3(rest_[static_cast<size_t>(bone)]) * glm::mat3(glm::rotate(eng::Mat4(1), tiltX, Vec3(1, 0, 0)));
    s.toLocal = glm::transpose(axes);
    s.tint = tint;
    const float m = std::max({r.x, r.y, r.z});
    s.lo = s.centre - Vec3(m);
    s.hi = s.centre + Vec3(m);
    shapes.push_back(s);
  }
  // A pointed cone (a claw, a tooth) from a base of radius `r` at `a` to a tip at `b`.
  void spike(int bone, Vec3 a, Vec3 b, float r, Vec4 tint, int sides = 6) {
    Solid s{bone, {}, {}, tint};
    const Vec3 pa = at(bone, a), pb = at(bone, b);
    const Vec3 axis = glm::normalize(pb - pa);
    const Vec3 u = glm::normalize(glm::cross(axis, std::abs(axis.y) > 0.9f ? Vec3(1, 0, 0) : Vec3(0, 1, 0)));
    const Vec3 w = glm::cross(axis, u);
    const float slope = r / glm::length(pb - pa);
    for (int i = 0; i < sides; ++i) {
      const float t0 = 2 * kPi * static_cast<float>(i) / static_cast<float>(sides);
      const float t1 = 2 * kPi * static_cast<float>(i + 1) / static_cast<float>(sides);
      const Vec3 d0 = u * std::cos(t0) + w * std::sin(t0), d1 = u * std::cos(t1) + w * std::sin(t1);
      const Vec3 n0 = glm::normalize(d0 + axis * slope), n1 = glm::normalize(d1 + axis * slope);
      s.pos.insert(s.pos.end(), {pa + d0 * r, pa + d1 * r, pb});
      s.nrm.insert(s.nrm.end(), {n0, n1, glm::normalize(n0 + n1)});
      s.pos.insert(s.pos.end(), {pa + d1 * r, pa + d0 * r, pa});
      s.nrm.insert(s.nrm.end(), {-axis, -axis, -axis});
    }
    solids.push_back(std::move(s));
  }
  // A small sphere (an eye) centred at `c` in the bone's frame.
  void ball(int bone, Vec3 c, float r, Vec4 tint) {
    Solid s{bone, {}, {}, tint};
    const Vec3 pc = at(bone, c);
    constexpr int kSlices = 10, kStacks = 6;
    auto n = [](int i, int j) {
      const float th = 2 * kPi * static_cast<float>(i) / kSlices, ph = kPi * static_cast<float>(j) / kStacks;
      return Vec3(std::sin(ph) * std::cos(th), std::cos(ph), std::sin(ph) * std::sin(th));
    };
    for (int i = 0; i < kSlices; ++i)
      for (int j = 0; j < kStacks; ++j) {
        const Vec3 q[4] = {n(i, j), n(i + 1, j), n(i + 1, j + 1), n(i, j + 1)};
        for (int k : {0, 2, 1, 0, 3, 2}) {
          s.pos.push_back(pc + q[k] * r);
          s.nrm.push_back(q[k]);
        }
      }
    solids.push_back(std::move(s));
  }

  float field(Vec3 p) const {
    float d = 1e9f;
    for (const Shape& s : shapes) {
      if (boundsDistance(s, p) > d + s.blend) continue;
      d = smoothMin(d, distance(s, p), s.blend);
    }
    return d;
  }
  // The field from the shapes `only` (those that can reach the point).
  float field(Vec3 p, const std::vector<int>& only) const {
    float d = 1e9f;
    for (int i : only) d = smoothMin(d, distance(shapes[static_cast<size_t>(i)], p), shapes[static_cast<size_t>(i)].blend);
    return d;
  }
  /// The widest fillet of any shape.
  float blend() const { return widest_; }
  Vec3 gradient(Vec3 p, float e, const std::vector<int>& only) const {
    const Vec3 g(field(p + Vec3(e, 0, 0), only) - field(p - Vec3(e, 0, 0), only), field(p + Vec3(0, e, 0), only) - field(p - Vec3(0, e, 0), only),
                 field(p + Vec3(0, 0, e), only) - field(p - Vec3(0, 0, e), only));
    const float l = glm::length(g);
    return l > 1e-9f ? g / l : Vec3(0, 1, 0);
  }

  std::vector<Shape> shapes;
  std::vector<Solid> solids;

 private:
  Vec3 at(int bone, Vec3 p) const { return Vec3(rest_[static_cast<size_t>(bone)] * glm::vec4(p, 1)); }
  const FigurePose& rest_;
  float blend_, widest_ = blend_;
};

// The skeleton's neighbours: a bone, its parent and its children may share a vertex.
bool adjacent(int a, int b) {
  if (a == b) return true;
  auto parent = [](int x) -> int {
    switch (x) {
      case Chest: return Pelvis;
      case Head: return Chest;
      case UpperArmL:
      case UpperArmR: return Chest;
      case ForearmL: return UpperArmL;
      case ForearmR: return UpperArmR;
      case ThighL:
      case ThighR: return Pelvis;
      case ShinL: return ThighL;
      case ShinR: return ThighR;
      default: return -1;
    }
  };
  return parent(a) == b || parent(b) == a;
}

// The plan's field sampled on a grid: n.x x n.y x n.z points from `lo`, `cell` apart.
struct FieldGrid {
  Vec3 lo{0};
  float cell = 0;
  glm::ivec3 n{0};
  std::vector<float> f;

  size_t idx(int i, int j, int k) const { return static_cast<size_t>(i + n.x * (j + n.y * k)); }
  Vec3 point(int i, int j, int k) const {
    return lo + Vec3(static_cast<float>(i), static_cast<float>(j), static_cast<float>(k)) * cell;
  }
};

// Samples the field over the box [lo, hi]. In blocks of 4 x 4 x 4 samples: a block whose
// centre lies well away from the surface takes the centre's value throughout (only its sign
// matters there); the rest is sampled exactly, from the shapes that can reach the block.
FieldGrid sampleField(const Plan& plan, Vec3 lo, Vec3 hi, float cell) {
  FieldGrid g;
  g.lo = lo;
  g.cell = cell;
  g.n = glm::max(glm::ivec3(glm::ceil((hi - lo) / cell)) + 1, glm::ivec3(2));
  const glm::ivec3 n = g.n;
  g.f.resize(static_cast<size_t>(n.x) * static_cast<size_t>(n.y) * static_cast<size_t>(n.z));
  constexpr int kBlock = 4;
  const float reach = cell * (std::sqrt(3.0f) * 0.5f * static_cast<float>(kBlock - 1) + 2.0f);
  std::vector<int> near;
  for (int bk = 0; bk < n.z; bk += kBlock)
    for (int bj = 0; bj < n.y; bj += kBlock)
      for (int bi = 0; bi < n.x; bi += kBlock) {
        const int ei = std::min(bi + kBlock, n.x), ej = std::min(bj + kBlock, n.y), ek = std::min(bk + kBlock, n.z);
        const Vec3 c = (g.point(bi, bj, bk) + g.point(ei - 1, ej - 1, ek - 1)) * 0.5f;
        const float centre = plan.field(c);
        const bool far = std::abs(centre) > reach;
        // Near the surface, only the shapes that come within reach of the block's points.
        near.clear();
        if (!far)
          for (size_t sh = 0; sh < plan.shapes.size(); ++sh)
            if (distance(plan.shapes[sh], c) < centre + 2 * reach + plan.blend()) near.push_back(static_cast<int>(sh));
        for (int k = bk; k < ek; ++k)
          for (int j = bj; j < ej; ++j)
            for (int i = bi; i < ei; ++i) g.f[g.idx(i, j, k)] = far ? centre : plan.field(g.point(i, j, k), near);
      }
  return g;
}

constexpr int kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
constexpr int kEdge[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// One vertex per crossed cell, at the mean of its edges' crossings. `cellVertex` gets each
// cell's vertex, -1 where the surface does not cross it.
std::vector<Vec3> placeVertices(const FieldGrid& g, std::vector<int>& cellVertex) {
  const glm::ivec3 n = g.n;
  cellVertex.assign(g.f.size(), -1);
  std::vector<Vec3> pos;
  for (int k = 0; k + 1 < n.z; ++k)
    for (int j = 0; j + 1 < n.y; ++j)
      for (int i = 0; i + 1 < n.x; ++i) {
        float v[8];
        int inside = 0;
        for (int c = 0; c < 8; ++c) {
          v[c] = g.f[g.idx(i + kCorner[c][0], j + kCorner[c][1], k + kCorner[c][2])];
          inside += v[c] < 0 ? 1 : 0;
        }
        if (inside == 0 || inside == 8) continue;
        Vec3 sum(0);
        int crossings = 0;
        for (const auto& e : kEdge) {
          const float a = v[e[0]], b = v[e[1]];
          if ((a < 0) == (b < 0)) continue;
          const float t = a / (a - b);
          const Vec3 pa(kCorner[e[0]][0], kCorner[e[0]][1], kCorner[e[0]][2]), pb(kCorner[e[1]][0], kCorner[e[1]][1], kCorner[e[1]][2]);
          sum += pa + (pb - pa) * t;
          ++crossings;
        }
        cellVertex[g.idx(i, j, k)] = static_cast<int>(pos.size());
        pos.push_back(g.lo + (Vec3(static_cast<float>(i), static_cast<float>(j), static_cast<float>(k)) + sum / static_cast<float>(crossings)) * g.cell);
      }
  return pos;
}

// A quad across every crossed grid edge, joining the four cells around it, as two triangles.
std::vector<uint32_t> joinQuads(const FieldGrid& g, const std::vector<int>& cellVertex, const std::vector<Vec3>& pos) {
  const glm::ivec3 n = g.n;
  std::vector<uint32_t> tri;
  for (int k = 0; k < n.z; ++k)
    for (int j = 0; j < n.y; ++j)
      for (int i = 0; i < n.x; ++i) {
        const bool in = g.f[g.idx(i, j, k)] < 0;
        for (int axis = 0; axis < 3; ++axis) {
          glm::ivec3 e(0);
          e[axis] = 1;
          const glm::ivec3 q(i + e.x, j + e.y, k + e.z);
          if (q.x >= n.x || q.y >= n.y || q.z >= n.z) continue;
          if (in == (g.f[g.idx(q.x, q.y, q.z)] < 0)) continue;
          const int u = (axis + 1) % 3, w = (axis + 2) % 3;
          glm::ivec3 c(i, j, k);
          if (c[u] < 1 || c[w] < 1) continue;
          int quad[4];
          bool ok = true;
          for (int m = 0; m < 4; ++m) {
            glm::ivec3 cc = c;
            cc[u] -= (m == 0 || m == 3) ? 1 : 0;
            cc[w] -= (m == 0 || m == 1) ? 1 : 0;
            quad[m] = cellVertex[g.idx(cc.x, cc.y, cc.z)];
            ok = ok && quad[m] >= 0;
          }
          if (!ok) continue;
          // Wound so that the surface faces out of the solid (towards the outside corner).
          if (!in) std::swap(quad[1], quad[3]);
          const Vec3 p0 = pos[static_cast<size_t>(quad[0])], p1 = pos[static_cast<size_t>(quad[1])];
          const Vec3 p2 = pos[static_cast<size_t>(quad[2])], p3 = pos[static_cast<size_t>(quad[3])];
          // Split along the shorter diagonal.
          if (glm::distance(p0, p2) <= glm::distance(p1, p3))
            tri.insert(tri.end(), {static_cast<uint32_t>(quad[0]), static_cast<uint32_t>(quad[1]), static_cast<uint32_t>(quad[2]),
                                   static_cast<uint32_t>(quad[0]), static_cast<uint32_t>(quad[2]), static_cast<uint32_t>(quad[3])});
          else
            tri.insert(tri.end(), {static_cast<uint32_t>(quad[0]), static_cast<uint32_t>(quad[1]), static_cast<uint32_t>(quad[3]),
                                   static_cast<uint32_t>(quad[1]), static_cast<uint32_t>(quad[2]), static_cast<uint32_t>(quad[3])});
        }
      }
  return tri;
}

// Pulls each vertex onto the surface (two steps along the field's gradient) and returns the
// normals, the gradient there; only the shapes near a vertex are summed.
std::vector<Vec3> settleOnSurface(const Plan& plan, float cell, std::vector<Vec3>& pos) {
  std::vector<Vec3> nrm(pos.size());
  std::vector<int> near;
  for (size_t v = 0; v < pos.size(); ++v) {
    float nearest = 1e9f;
    for (const Shape& sh : plan.shapes) nearest = std::min(nearest, distance(sh, pos[v]));
    near.clear();
    for (size_t sh = 0; sh < plan.shapes.size(); ++sh)
      if (distance(plan.shapes[sh], pos[v]) < nearest + plan.blend() + 3 * cell) near.push_back(static_cast<int>(sh));
    for (int it = 0; it < 2; ++it) pos[v] -= plan.gradient(pos[v], cell * 0.5f, near) * plan.field(pos[v], near);
    nrm[v] = plan.gradient(pos[v], cell * 0.5f, near);
  }
  return nrm;
}

using BoneWeights = std::array<float, kBoneCount>;

// What each vertex takes from its nearest shapes.
struct Skin {
  std::vector<BoneWeights> weight;
  std::vector<Vec4> tint;  // the nearest shape's
  std::vector<int> home;   // the bone of the nearest shape
};

// Weights: each bone's nearest shape, near the nearest of all, on the nearest's bone or a
// neighbour of it. Unskinned, every vertex is on bone 0 alone.
Skin nearestWeights(const Plan& plan, const std::vector<Vec3>& pos, bool skinned) {
  Skin s;
  s.weight.resize(pos.size());
  s.tint.resize(pos.size());
  s.home.assign(pos.size(), 0);
  const float spread = 0.05f;
  for (size_t v = 0; v < pos.size(); ++v) {
    BoneWeights best;
    best.fill(1e9f);
    float nearest = 1e9f;
    int nearestBone = 0;
    for (const Shape& sh : plan.shapes) {
      const float d = distance(sh, pos[v]);
      best[static_cast<size_t>(sh.bone)] = std::min(best[static_cast<size_t>(sh.bone)], d);
      if (d < nearest) {
        nearest = d;
        nearestBone = sh.bone;
        s.tint[v] = sh.tint;
      }
    }
    s.home[v] = nearestBone;
    for (int b = 0; b < kBoneCount; ++b) {
      const float x = (best[static_cast<size_t>(b)] - nearest) / spread;
      s.weight[v][static_cast<size_t>(b)] = skinned && adjacent(b, nearestBone) && x < 3 ? std::exp(-x * x) : 0.0f;
    }
    if (!skinned) s.weight[v][0] = 1;
  }
  return s;
}

// Smooths the weights over the mesh in three rounds, so that a joint bends evenly.
void smoothWeights(const std::vector<uint32_t>& tri, Skin& s) {
  std::vector<BoneWeights>& weight = s.weight;
  std::vector<BoneWeights> sum(weight.size());
  std::vector<int> count(weight.size());
  for (int round = 0; round < 3; ++round) {
    for (auto& row : sum) row.fill(0);
    std::fill(count.begin(), count.end(), 0);
    for (size_t t = 0; t < tri.size(); t += 3)
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = tri[t + static_cast<size_t>(c)], a = tri[t + static_cast<size_t>((c + 1) % 3)], b = tri[t + static_cast<size_t>((c + 2) % 3)];
        for (int bone = 0; bone < kBoneCount; ++bone) sum[v][static_cast<size_t>(bone)] += weight[a][static_cast<size_t>(bone)] + weight[b][static_cast<size_t>(bone)];
        count[v] += 2;
      }
    for (size_t v = 0; v < weight.size(); ++v) {
      if (count[v] == 0) continue;
      float total = 0;
      for (float w : weight[v]) total += w;
      float nTotal = 0;
      for (float w : sum[v]) nTotal += w;
      if (total <= 0 || nTotal <= 0) continue;
      // Where two parts touch (a sleeve against a robe) the smoothing brings in none but the
      // home bone's neighbours.
      for (int bone = 0; bone < kBoneCount; ++bone)
        weight[v][static_cast<size_t>(bone)] = adjacent(bone, s.home[v]) ? 0.5f * weight[v][static_cast<size_t>(bone)] / total +
                                                                               0.5f * sum[v][static_cast<size_t>(bone)] / nTotal
                                                                         : 0.0f;
    }
  }
}

// Appends the vertices (each with its four heaviest bones, their weights summing to one) and
// the triangles to `out`.
void appendMesh(const std::vector<Vec3>& pos, const std::vector<Vec3>& nrm, const Skin& s, const std::vector<uint32_t>& tri,
                FigureSurface& out) {
  const uint32_t base = static_cast<uint32_t>(out.vertices.size() / kSurfaceStride);
  for (size_t v = 0; v < pos.size(); ++v) {
    const BoneWeights& weight = s.weight[v];
    std::array<int, kBoneCount> order;
    for (int b = 0; b < kBoneCount; ++b) order[static_cast<size_t>(b)] = b;
    std::partial_sort(order.begin(), order.begin() + 4, order.end(),
                      [&](int a, int b) { return weight[static_cast<size_t>(a)] > weight[static_cast<size_t>(b)]; });
    float total = 0;
    for (int m = 0; m < 4; ++m) total += weight[static_cast<size_t>(order[static_cast<size_t>(m)])];
    out.vertices.insert(out.vertices.end(), {pos[v].x, pos[v].y, pos[v].z, nrm[v].x, nrm[v].y, nrm[v].z});
    for (int m = 0; m < 4; ++m) out.vertices.push_back(static_cast<float>(order[static_cast<size_t>(m)]));
    for (int m = 0; m < 4; ++m)
      out.vertices.push_back(total > 0 ? weight[static_cast<size_t>(order[static_cast<size_t>(m)])] / total : (m == 0 ? 1.0f : 0.0f));
    out.vertices.insert(out.vertices.end(), {s.tint[v].x, s.tint[v].y, s.tint[v].z, s.tint[v].w});
  }
  for (uint32_t i : tri) out.indices.push_back(base + i);
}

// Surface nets over the plan's field in the box [lo, hi] with cells of `cell`; appends to `out`.
void extract(const Plan& plan, Vec3 lo, Vec3 hi, float cell, bool skinned, FigureSurface& out) {
  const FieldGrid grid = sampleField(plan, lo, hi, cell);
  std::vector<int> cellVertex;
  std::vector<Vec3> pos = placeVertices(grid, cellVertex);
  const std::vector<uint32_t> tri = joinQuads(grid, cellVertex, pos);
  const std::vector<Vec3> nrm = settleOnSurface(plan, cell, pos);
  Skin skin = nearestWeights(plan, pos, skinned);
  if (skinned) smoothWeights(tri, skin);
  appendMesh(pos, nrm, skin, tri, out);
}

void addSolids(const Plan& plan, FigureSurface& out) {
  for (const Solid& s : plan.solids)
    for (size_t i = 0; i < s.pos.size(); ++i) {
      out.indices.push_back(static_cast<uint32_t>(out.vertices.size() / kSurfaceStride));
      out.vertices.insert(out.vertices.end(), {s.pos[i].x, s.pos[i].y, s.pos[i].z, s.nrm[i].x, s.nrm[i].y, s.nrm[i].z,
                                               static_cast<float>(s.bone), 0, 0, 0, 1, 0, 0, 0, s.tint.x, s.tint.y, s.tint.z, s.tint.w});
    }
}

// Colours of cloth and skin; a figure's material colour multiplies them.
constexpr Vec4 kJacket{0.16f, 0.2f, 0.26f, 0}, kTrousers{0.24f, 0.27f, 0.34f, 0}, kShoes{0.08f, 0.07f, 0.06f, 0},
    kHands{0.78f, 0.58f, 0.47f, 0}, kCollar{0.55f, 0.52f, 0.46f, 0};

// The player: a person in a dark jacket with its collar up, trousers and shoes.
// Its head is an object of its own; the neck reaches up into it.
void playerPlan(Plan& p, const FigureBuild& f) {
  // The trunk's pieces flow into each other.
  p.blob(Pelvis, {0, -0.02f, 0}, {0.19f, 0.13f, 0.125f}, kTrousers);
  p.blob(Chest, {0, 0.14f, 0.0f}, {0.175f, 0.2f, 0.12f}, kJacket, 0, 0.12f);
  p.blob(Chest, {0, 0.43f, 0.01f}, {0.2f, 0.26f, 0.135f}, kJacket, 0, 0.12f);
  // Shoulders sloping from the collar down to the arms.
  for (float s : {-1.0f, 1.0f}) p.cone(Chest, {0, f.shoulderY + 0.0f, -0.01f}, {s * (f.shoulderX - 0.04f), f.shoulderY - 0.07f, 0}, 0.08f, 0.07f, kJacket);
  p.blob(Chest, {0, f.shoulderY - 0.01f, -0.01f}, {0.095f, 0.05f, 0.085f}, kCollar);
  p.cone(Head, {0, -0.1f, 0}, {0, 0.06f, 0.01f}, 0.055f, 0.05f, kCollar);
  for (int side = 0; side < 2; ++side) {
    const int upper = side ? UpperArmR : UpperArmL, fore = side ? ForearmR : ForearmL;
    const int thigh = side ? ThighR : ThighL, shin = side ? ShinR : ShinL;
    p.cone(upper, {0, 0, 0}, {0, -f.upperArm, 0}, 0.066f, 0.055f, kJacket);
    p.cone(fore, {0, 0, 0}, {0, -f.forearm + 0.09f, 0.0f}, 0.054f, 0.046f, kJacket);
    p.blob(fore, {0, -f.forearm + 0.03f, 0.005f}, {0.036f, 0.065f, 0.048f}, kHands);
    p.cone(thigh, {0, 0, 0}, {0, -f.thigh, 0}, 0.088f, 0.066f, kTrousers);
    p.cone(shin, {0, 0, 0}, {0, -f.shin + 0.02f, 0}, 0.064f, 0.056f, kTrousers);
    p.cone(shin, {0, -f.shin - 0.03f, -0.035f}, {0, -f.shin - 0.035f, 0.13f}, 0.05f, 0.045f, kShoes);
  }
}

constexpr Vec4 kFlesh{1, 1, 1, 0}, kBone{1.5f, 3.6f, 3.8f, 0}, kDark{0.45f, 0.4f, 0.4f, 0}, kEye{1.8f, 6.5f, 3.0f, 1};

// The monster: tall, gaunt, hunched; a narrow ribcage over a wasp waist, a ridged spine, long
// thin arms ending in long fingers and claws, knobbed knees and elbows, a long skull with a
// jutting jaw and two eyes that shine back in a light.
void monsterPlan(Plan& p, const FigureBuild& f) {
  p.blob(Pelvis, {0, -0.01f, 0}, {0.14f, 0.1f, 0.1f}, kFlesh);
  p.blob(Chest, {0, 0.1f, 0.0f}, {0.09f, 0.15f, 0.075f}, kFlesh, 0, 0.08f);
  p.blob(Chest, {0, 0.5f, 0.03f}, {0.2f, 0.28f, 0.15f}, kFlesh, 0, 0.08f);
  // Ribs standing out over the hollow belly.
  for (int i = 0; i < 4; ++i) {
    const float y = 0.36f + 0.07f * static_cast<float>(i);
    p.cone(Chest, {-0.17f, y + 0.04f, 0.06f}, {0, y - 0.02f, 0.165f}, 0.018f, 0.014f, kFlesh);
    p.cone(Chest, {0.17f, y + 0.04f, 0.06f}, {0, y - 0.02f, 0.165f}, 0.018f, 0.014f, kFlesh);
  }
  p.cone(Chest, {-f.shoulderX + 0.03f, f.shoulderY - 0.02f, 0}, {f.shoulderX - 0.03f, f.shoulderY - 0.02f, 0}, 0.06f, 0.06f, kFlesh);
  // The spine's knobs, standing out of the hunched back.
  for (int i = 0; i < 6; ++i) {
    const float y = 0.12f + 0.13f * static_cast<float>(i);
    p.blob(Chest, {0, y, -0.1f - 0.03f * std::sin(static_cast<float>(i) * 0.5f)}, {0.03f, 0.035f, 0.04f}, kDark);
  }
  // The shoulder blades, sharp under the skin.
  for (float s : {-1.0f, 1.0f}) p.blob(Chest, {0.1f * s, 0.62f, -0.09f}, {0.07f, 0.11f, 0.035f}, kFlesh, 0.2f);
  // Neck and skull.
  p.cone(Head, {0, -0.14f, -0.04f}, {0, 0.04f, 0.0f}, 0.045f, 0.04f, kFlesh);
  p.blob(Head, {0, 0.13f, 0.0f}, {0.095f, 0.13f, 0.13f}, kFlesh);
  p.blob(Head, {0, 0.04f, 0.09f}, {0.07f, 0.05f, 0.1f}, kFlesh, 0.35f);
  p.blob(Head, {0, 0.16f, 0.11f}, {0.09f, 0.025f, 0.035f}, kDark);
  p.ball(Head, {-0.042f, 0.13f, 0.125f}, 0.02f, kEye);
  p.ball(Head, {0.042f, 0.13f, 0.125f}, 0.02f, kEye);
  p.spike(Head, {-0.03f, 0.02f, 0.16f}, {-0.028f, -0.03f, 0.16f}, 0.007f, kBone, 4);
  p.spike(Head, {0.03f, 0.02f, 0.16f}, {0.028f, -0.03f, 0.16f}, 0.007f, kBone, 4);
  for (int side = 0; side < 2; ++side) {
    const float s = side ? 1.0f : -1.0f;
    const int upper = side ? UpperArmR : UpperArmL, fore = side ? ForearmR : ForearmL;
    const int thigh = side ? ThighR : ThighL, shin = side ? ShinR : ShinL;
    p.cone(upper, {0, 0, 0}, {0, -f.upperArm, 0}, 0.05f, 0.032f, kFlesh);
    p.blob(fore, {0, 0, 0}, {0.042f, 0.045f, 0.042f}, kDark);
    p.cone(fore, {0, 0, 0}, {0, -f.forearm, 0.0f}, 0.036f, 0.026f, kFlesh);
    // The hand: a long palm and three long fingers, each with a claw.
    p.blob(fore, {0, -f.forearm - 0.05f, 0.01f}, {0.03f, 0.065f, 0.04f}, kFlesh);
    for (int c = -1; c <= 1; ++c) {
      const float x = 0.022f * static_cast<float>(c);
      const Vec3 knuckle{x, -f.forearm - 0.1f, 0.02f}, tip{x * 1.3f, -f.forearm - 0.22f, 0.05f};
      p.cone(fore, knuckle, tip, 0.016f, 0.013f, kFlesh);
      p.spike(fore, tip, tip + Vec3(x * 0.4f, -0.1f, 0.045f), 0.011f, kBone);
    }
    p.spike(fore, {-0.03f * s, -f.forearm - 0.06f, 0.03f}, {-0.06f * s, -f.forearm - 0.15f, 0.08f}, 0.01f, kBone);
    p.cone(thigh, {0, 0, 0}, {0, -f.thigh, 0}, 0.07f, 0.042f, kFlesh);
    p.blob(shin, {0, 0, 0.01f}, {0.05f, 0.05f, 0.055f}, kDark);
    p.cone(shin, {0, 0, 0}, {0, -f.shin, 0}, 0.042f, 0.03f, kFlesh);
    // A long bony foot with clawed toes.
    p.cone(shin, {0, -f.shin - 0.035f, -0.05f}, {0, -f.shin - 0.045f, 0.17f}, 0.04f, 0.028f, kFlesh);
    for (int c = -1; c <= 1; ++c)
      p.spike(shin, {0.02f * static_cast<float>(c), -f.shin - 0.05f, 0.17f}, {0.026f * static_cast<float>(c), -f.shin - 0.075f, 0.24f}, 0.01f, kBone, 4);
  }
}

constexpr Vec4 kRobe{1, 1, 1, 0}, kHood{0.8f, 0.8f, 0.85f, 0}, kHollow{0.05f, 0.04f, 0.04f, 0}, kPale{3.6f, 3.4f, 3.0f, 0};

// The watcher: a stooped, hooded shape in a robe that sweeps the floor, no legs to be seen,
// sleeves hanging wide with pale bony hands; its red eye is an object of its own in the hood.
void watcherPlan(Plan& p, const FigureBuild& f) {
  p.cone(Pelvis, {0, 0.1f, 0}, {0, -0.7f, -0.03f}, 0.18f, 0.3f, kRobe);
  p.blob(Pelvis, {0, -0.91f, -0.02f}, {0.35f, 0.08f, 0.33f}, kRobe);
  p.blob(Chest, {0, 0.12f, 0}, {0.2f, 0.2f, 0.16f}, kRobe);
  p.cone(Chest, {-f.shoulderX + 0.05f, f.shoulderY - 0.02f, -0.02f}, {f.shoulderX - 0.05f, f.shoulderY - 0.02f, -0.02f}, 0.09f, 0.09f, kRobe);
  // The hood: a tall cowl with a dark hollow where a face would be.
  p.blob(Head, {0, 0.08f, -0.02f}, {0.16f, 0.2f, 0.17f}, kHood);
  p.blob(Head, {0, 0.24f, -0.08f}, {0.08f, 0.1f, 0.09f}, kHood, -0.6f);
  p.blob(Head, {0, 0.07f, 0.1f}, {0.1f, 0.12f, 0.06f}, kHollow);
  for (int side = 0; side < 2; ++side) {
    const int upper = side ? UpperArmR : UpperArmL, fore = side ? ForearmR : ForearmL;
    p.cone(upper, {0, 0, 0}, {0, -f.upperArm, 0}, 0.07f, 0.08f, kRobe);
    p.cone(fore, {0, 0, 0}, {0, -f.forearm, 0.0f}, 0.08f, 0.12f, kRobe);
    p.cone(fore, {0, -f.forearm + 0.02f, 0}, {0, -f.forearm - 0.12f, 0.02f}, 0.03f, 0.016f, kPale);
    for (int c = -1; c <= 1; ++c)
      p.cone(fore, {0.018f * static_cast<float>(c), -f.forearm - 0.1f, 0.02f}, {0.024f * static_cast<float>(c), -f.forearm - 0.2f, 0.04f}, 0.01f,
             0.006f, kPale);
  }
}

constexpr Vec4 kSkin{1, 1, 1, 0}, kHair{0.2f, 0.13f, 0.08f, 0}, kBrow{0.35f, 0.22f, 0.15f, 0}, kLip{0.85f, 0.6f, 0.58f, 0};

// The player's head in the unit sphere's frame, facing +z.
void headPlan(Plan& p) {
  p.blob(0, {0, 0.06f, 0.0f}, {0.2f, 0.26f, 0.245f}, kSkin);
  p.blob(0, {0, -0.1f, 0.06f}, {0.155f, 0.17f, 0.18f}, kSkin);
  p.blob(0, {0, -0.03f, 0.245f}, {0.032f, 0.06f, 0.05f}, kSkin, -0.3f);
  p.blob(0, {0, -0.16f, 0.215f}, {0.06f, 0.018f, 0.03f}, kLip);
  for (float s : {-1.0f, 1.0f}) {
    p.blob(0, {0.2f * s, 0.0f, -0.01f}, {0.03f, 0.07f, 0.05f}, kSkin);
    p.blob(0, {0.075f * s, 0.1f, 0.215f}, {0.055f, 0.014f, 0.03f}, kBrow);
    p.ball(0, {0.07f * s, 0.055f, 0.2f}, 0.024f, {0.2f, 0.2f, 0.22f, 0.3f});
  }
  // Short hair over the crown and the back of the head.
  p.blob(0, {0, 0.12f, -0.035f}, {0.215f, 0.245f, 0.255f}, kHair);
  p.cone(0, {0, -0.5f, -0.03f}, {0, -0.2f, -0.01f}, 0.135f, 0.13f, kSkin);
}

template <class Fill>
FigureSurface build(const FigurePose& rest, float blend, float cell, bool skinned, Fill fill) {
  const auto start = std::chrono::steady_clock::now();
  FigureSurface s;
  for (int b = 0; b < kBoneCount; ++b) s.inverseBind[static_cast<size_t>(b)] = glm::inverse(rest[static_cast<size_t>(b)]);
  Plan plan(rest, blend);
  fill(plan);
  Vec3 lo(1e9f), hi(-1e9f);
  for (const Shape& sh : plan.shapes) lo = glm::min(lo, sh.lo), hi = glm::max(hi, sh.hi);
  extract(plan, lo - Vec3(cell * 2), hi + Vec3(cell * 2), cell, skinned, s);
  s.solidsFrom = s.indices.size();
  addSolids(plan, s);
  s.buildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return s;
}

}  // namespace

FigureSurface buildFigureSurface(FigureKind kind) {
  const FigurePose rest = FigureMotion{}.pose(kind);
  const FigureBuild& f = figureBuild(kind);
  // Cells as coarse as each body allows (the monster's fingers are the thinnest parts): the
  // software rasteriser pays for every vertex in each pass that draws the figure.
  const float cell = kind == FigureKind::Monster ? 0.026f : kind == FigureKind::Watcher ? 0.036f : 0.03f;
  return build(rest, 0.04f, cell, true, [&](Plan& p) {
    switch (kind) {
      case FigureKind::Player: playerPlan(p, f); break;
      case FigureKind::Monster: monsterPlan(p, f); break;
      case FigureKind::Watcher: watcherPlan(p, f); break;
    }
  });
}

FigureSurface buildHeadSurface() {
  FigurePose identity;
  identity.fill(eng::Mat4(1));
  return build(identity, 0.06f, 0.036f, false, [](Plan& p) { headPlan(p); });
}

const FigureSurface& figureSurface(FigureKind kind) {
  static std::once_flag once[3];
  static FigureSurface surfaces[3];
  const size_t i = static_cast<size_t>(kind);
  std::call_once(once[i], [&] { surfaces[i] = buildFigureSurface(kind); });
  return surfaces[i];
}

const FigureSurface& headSurface() {
  static std::once_flag once;
  static FigureSurface head;
  std::call_once(once, [] { head = buildHeadSurface(); });
  return head;
}

FigurePose skinMatrices(const FigureSurface& s, const FigurePose& pose) {
  FigurePose out;
  for (size_t b = 0; b < out.size(); ++b) out[b] = pose[b] * s.inverseBind[b];
  return out;
}

}  // namespace app
