// Props from boxes, rings and flat blots in the unit box. A prop's front, where it has one,
// faces +z. The laid-out ones draw their pieces from a small generator seeded by their layout.
#include "app/desktop/props.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "engine/core/math.h"

namespace app {

namespace {

struct Parts {
  std::vector<float> v;
  float glow = 1;  // the share of the emission the next vertices take
  void vertex(eng::Vec3 p, eng::Vec3 n) { v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z, glow}); }
  // An axis-aligned box from corner `lo` to corner `hi`.
  void box(eng::Vec3 lo, eng::Vec3 hi) {
    const eng::Vec3 c = (lo + hi) * 0.5f, h = (hi - lo) * 0.5f;
    const eng::Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& n : normals) {
      const eng::Vec3 u = std::abs(n.y) > 0.5f ? eng::Vec3(1, 0, 0) : eng::Vec3(0, 1, 0);
      const eng::Vec3 w = glm::cross(n, u);
      const eng::Vec3 q[4] = {n - u - w, n + u - w, n + u + w, n - u + w};
      for (int i : {0, 1, 2, 0, 2, 3}) {
        vertex(c + q[i] * h, n);
      }
    }
  }
  // A box of half extents `h` about `c`, turned by `yaw` radians about y.
  void turnedBox(eng::Vec3 c, eng::Vec3 h, float yaw) {
    const float cs = std::cos(yaw), sn = std::sin(yaw);
    auto turn = [&](eng::Vec3 p) { return eng::Vec3(p.x * cs + p.z * sn, p.y, -p.x * sn + p.z * cs); };
    const size_t from = v.size();
    box(-h, h);
    for (size_t i = from; i < v.size(); i += kPropStride) {
      const eng::Vec3 p = turn({v[i], v[i + 1], v[i + 2]}) + c, n = turn({v[i + 3], v[i + 4], v[i + 5]});
      v[i] = p.x, v[i + 1] = p.y, v[i + 2] = p.z, v[i + 3] = n.x, v[i + 4] = n.y, v[i + 5] = n.z;
    }
  }
  // A tube along x from x0 to x1 about (y, z) with radius r, its side only (both faces draw).
  void tubeX(float x0, float x1, float y, float z, float r, int sides = 12) {
    for (int i = 0; i < sides; ++i) {
      const float a0 = 6.2831853f * static_cast<float>(i) / static_cast<float>(sides);
      const float a1 = 6.2831853f * static_cast<float>(i + 1) / static_cast<float>(sides);
      const eng::Vec3 n0(0, std::cos(a0), std::sin(a0)), n1(0, std::cos(a1), std::sin(a1));
      const eng::Vec3 p00(x0, y + n0.y * r, z + n0.z * r), p01(x0, y + n1.y * r, z + n1.z * r);
      const eng::Vec3 p10(x1, y + n0.y * r, z + n0.z * r), p11(x1, y + n1.y * r, z + n1.z * r);
      vertex(p00, n0), vertex(p10, n0), vertex(p11, n1);
      vertex(p00, n0), vertex(p11, n1), vertex(p01, n1);
    }
  }
  // A ring about the y axis between heights y0 (radius r0) and y1 (radius r1): a lamp's shade.
  void coneY(float y0, float r0, float y1, float r1, int sides = 16) {
    const float slope = (r0 - r1) / std::max(y1 - y0, 1e-4f);
    for (int i = 0; i < sides; ++i) {
      const float a0 = 6.2831853f * static_cast<float>(i) / static_cast<float>(sides);
      const float a1 = 6.2831853f * static_cast<float>(i + 1) / static_cast<float>(sides);
      const eng::Vec3 d0(std::cos(a0), 0, std::sin(a0)), d1(std::cos(a1), 0, std::sin(a1));
      const eng::Vec3 n0 = glm::normalize(d0 + eng::Vec3(0, slope, 0)), n1 = glm::normalize(d1 + eng::Vec3(0, slope, 0));
      const eng::Vec3 b0 = d0 * r0 + eng::Vec3(0, y0, 0), b1 = d1 * r0 + eng::Vec3(0, y0, 0);
      const eng::Vec3 t0 = d0 * r1 + eng::Vec3(0, y1, 0), t1 = d1 * r1 + eng::Vec3(0, y1, 0);
      vertex(b0, n0), vertex(t1, n1), vertex(b1, n1);
      vertex(b0, n0), vertex(t0, n0), vertex(t1, n1);
    }
  }
  // A flat blot in the plane y = h (normal up, or down when `down`): a fan of `sides` points
  // whose radii are given, about (x, z).
  void blot(float x, float z, float h, const std::vector<float>& radii, bool down) {
    const size_t k = radii.size();
    const eng::Vec3 n(0, down ? -1.0f : 1.0f, 0);
    for (size_t i = 0; i < k; ++i) {
      const float a0 = 6.2831853f * static_cast<float>(i) / static_cast<float>(k);
      const float a1 = 6.2831853f * static_cast<float>(i + 1) / static_cast<float>(k);
      const float r0 = radii[i], r1 = radii[(i + 1) % k];
      vertex({x, h, z}, n);
      vertex({x + std::cos(a0) * r0, h, z + std::sin(a0) * r0}, n);
      vertex({x + std::cos(a1) * r1, h, z + std::sin(a1) * r1}, n);
    }
  }
  // A flat four-sided shape in the plane z = d, corners in order, facing +z (or -z when `back`).
  void quadZ(eng::Vec3 a, eng::Vec3 b, eng::Vec3 c, eng::Vec3 e, bool back) {
    const eng::Vec3 n(0, 0, back ? -1.0f : 1.0f);
    for (const eng::Vec3& p : {a, b, c, a, c, e}) vertex(p, n);
  }
  // The same box on the front (+z) and, mirrored, on the back.
  void bothFaces(eng::Vec3 lo, eng::Vec3 hi) {
    box(lo, hi);
    box({lo.x, lo.y, -hi.z}, {hi.x, hi.y, -lo.z});
  }
};

// A steel locker: two doors with a gap between them, vent slats and handles, a plinth and a cap.
void locker(Parts& p) {
  p.box({-0.5f, -0.47f, -0.5f}, {0.5f, 0.47f, 0.38f});
  p.box({-0.47f, -0.5f, -0.47f}, {0.47f, -0.47f, 0.36f});
  p.box({-0.5f, 0.47f, -0.5f}, {0.5f, 0.5f, 0.44f});
  for (float side : {-1.0f, 1.0f}) {
    auto span = [side](float a, float b) { return std::pair{std::min(a * side, b * side), std::max(a * side, b * side)}; };
    const auto [d0, d1] = span(0.015f, 0.48f);
    p.box({d0, -0.45f, 0.38f}, {d1, 0.45f, 0.43f});
    // Vent slats high and low on each door, a handle by the gap between the doors.
    const auto [v0, v1] = span(0.12f, 0.38f);
    for (int s = 0; s < 6; ++s) {
      const float y = 0.22f + 0.03f * static_cast<float>(s);
      p.box({v0, y, 0.43f}, {v1, y + 0.012f, 0.47f});
      p.box({v0, -0.4f + 0.03f * static_cast<float>(s), 0.43f}, {v1, -0.388f + 0.03f * static_cast<float>(s), 0.47f});
    }
    const auto [h0, h1] = span(0.05f, 0.09f);
    p.box({h0, -0.08f, 0.43f}, {h1, 0.1f, 0.5f});
  }
}

// An office desk: its top on four legs, a pedestal of three drawers on the right, a modesty
// panel at the back.
void desk(Parts& p) {
  p.box({-0.5f, 0.42f, -0.5f}, {0.5f, 0.5f, 0.5f});
  for (float x : {-0.46f, 0.46f})
    for (float z : {-0.44f, 0.44f}) p.box({x - 0.02f, -0.5f, z - 0.03f}, {x + 0.02f, 0.42f, z + 0.03f});
  p.box({0.16f, -0.48f, -0.42f}, {0.44f, 0.42f, 0.4f});
  for (int d = 0; d < 3; ++d) {
    const float top = 0.38f - 0.3f * static_cast<float>(d), bottom = top - 0.27f;
    p.box({0.17f, bottom, 0.4f}, {0.43f, top, 0.44f});
    p.box({0.25f, top - 0.09f, 0.44f}, {0.35f, top - 0.05f, 0.48f});
  }
  p.box({-0.44f, -0.1f, -0.43f}, {0.16f, 0.42f, -0.41f});
}

// A chair facing -z: seat, four legs, and its back at +z.
void chair(Parts& p) {
  p.box({-0.5f, -0.02f, -0.5f}, {0.5f, 0.06f, 0.42f});
  for (float x : {-0.42f, 0.42f})
    for (float z : {-0.42f, 0.42f}) p.box({x - 0.04f, -0.5f, z - 0.04f}, {x + 0.04f, -0.02f, z + 0.04f});
  for (float x : {-0.42f, 0.42f}) p.box({x - 0.04f, 0.06f, 0.42f}, {x + 0.04f, 0.5f, 0.5f});
  p.box({-0.42f, 0.2f, 0.43f}, {0.42f, 0.47f, 0.49f});
}

// Open shelving: corner posts, five boards, rows of files and boxes of uneven heights and gaps.
void shelf(Parts& p) {
  for (float x : {-0.48f, 0.48f})
    for (float z : {-0.48f, 0.48f}) p.box({x - 0.02f, -0.5f, z - 0.02f}, {x + 0.02f, 0.5f, z + 0.02f});
  const float boards[5] = {-0.47f, -0.2f, 0.07f, 0.34f, 0.47f};
  for (float y : boards) p.box({-0.49f, y - 0.015f, -0.49f}, {0.49f, y + 0.015f, 0.49f});
  unsigned seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<float>((seed >> 16) & 0x7fff) / 32767.0f;
  };
  for (int b = 0; b < 4; ++b) {
    const float base = boards[b] + 0.015f, room = boards[b + 1] - 0.015f - base;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        if (next() < 0.3f) continue;  // gaps where something was taken
        const float x = -0.45f + 0.23f * static_cast<float>(i), z = -0.45f + 0.23f * static_cast<float>(j);
        const float h = room * (0.55f + 0.4f * next());
        p.box({x, base, z}, {x + 0.19f, base + h, z + 0.19f});
      }
  }
}

// A door leaf: raised panels and a lever handle on both faces, a kick plate at the foot.
void door(Parts& p) {
  p.box({-0.5f, -0.5f, -0.25f}, {0.5f, 0.5f, 0.25f});
  p.bothFaces({-0.38f, 0.06f, 0.25f}, {0.38f, 0.42f, 0.38f});
  p.bothFaces({-0.38f, -0.38f, 0.25f}, {0.38f, -0.06f, 0.38f});
  p.bothFaces({-0.46f, -0.5f, 0.25f}, {0.46f, -0.44f, 0.32f});
  p.bothFaces({0.36f, -0.05f, 0.25f}, {0.42f, 0.01f, 0.4f});
  p.bothFaces({0.22f, -0.04f, 0.4f}, {0.42f, 0.0f, 0.5f});
}

// A keypad: a plate with a display and twelve raised keys in four rows, on both faces.
void keypad(Parts& p) {
  p.box({-0.5f, -0.5f, -0.3f}, {0.5f, 0.5f, 0.3f});
  p.bothFaces({-0.36f, 0.24f, 0.3f}, {0.36f, 0.42f, 0.38f});
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) {
      const float x = -0.36f + 0.26f * static_cast<float>(c), y = 0.06f - 0.14f * static_cast<float>(r);
      p.bothFaces({x, y - 0.1f, 0.3f}, {x + 0.2f, y, 0.5f});
    }
}

// The lift's cage on its platform: corner posts, rails round the top, handrails on two sides,
// a floor grating and a control box with its button on one post.
void liftcage(Parts& p) {
  for (float x : {-0.48f, 0.48f})
    for (float z : {-0.48f, 0.48f}) p.box({x - 0.02f, -0.5f, z - 0.02f}, {x + 0.02f, 0.5f, z + 0.02f});
  p.box({-0.5f, 0.47f, -0.5f}, {0.5f, 0.5f, -0.46f});
  p.box({-0.5f, 0.47f, 0.46f}, {0.5f, 0.5f, 0.5f});
  p.box({-0.5f, 0.47f, -0.5f}, {-0.46f, 0.5f, 0.5f});
  p.box({0.46f, 0.47f, -0.5f}, {0.5f, 0.5f, 0.5f});
  for (float x : {-0.48f, 0.48f}) {
    p.box({x - 0.012f, -0.14f, -0.48f}, {x + 0.012f, -0.12f, 0.48f});
    p.box({x - 0.012f, -0.32f, -0.48f}, {x + 0.012f, -0.30f, 0.48f});
  }
  for (int i = 0; i < 9; ++i) {
    const float z = -0.44f + 0.11f * static_cast<float>(i);
    p.box({-0.46f, -0.5f, z}, {0.46f, -0.49f, z + 0.04f});
  }
  p.box({0.38f, -0.1f, 0.38f}, {0.46f, 0.02f, 0.46f});
  p.box({0.36f, -0.05f, 0.4f}, {0.38f, -0.02f, 0.44f});
}

// A door's casing: two jambs and a head round the opening, stop beads inside it, plinth blocks
// at the foot and a worn threshold plate. The opening is the middle 0.88 of the width and the
// lower 0.92 of the height; the depth is the wall's with a lip on each face.
void doorframe(Parts& p) {
  for (float side : {-1.0f, 1.0f}) {
    auto span = [side](float a, float b) { return std::pair{std::min(a * side, b * side), std::max(a * side, b * side)}; };
    const auto [j0, j1] = span(0.44f, 0.5f);
    p.box({j0, -0.5f, -0.5f}, {j1, 0.42f, 0.5f});
    const auto [b0, b1] = span(0.425f, 0.44f);
    p.box({b0, -0.5f, -0.06f}, {b1, 0.42f, 0.06f});
    const auto [k0, k1] = span(0.435f, 0.5f);
    p.box({k0, -0.5f, -0.5f}, {k1, -0.42f, 0.5f});
  }
  p.box({-0.5f, 0.42f, -0.5f}, {0.5f, 0.5f, 0.5f});
  p.box({-0.44f, 0.405f, -0.06f}, {0.44f, 0.42f, 0.06f});
  p.box({-0.44f, -0.5f, -0.3f}, {0.44f, -0.49f, 0.3f});
}

// A run of three pipes along x under the ceiling: straps hanging from the top, a flange and
// a valve wheel on the largest.
void pipes(Parts& p) {
  struct Pipe {
    float y, z, r;
  };
  const Pipe run[3] = {{0.05f, -0.2f, 0.27f}, {0.12f, 0.26f, 0.2f}, {-0.36f, 0.1f, 0.13f}};
  for (const Pipe& q : run) p.tubeX(-0.5f, 0.5f, q.y, q.z, q.r);
  for (int i = 0; i < 6; ++i) {
    const float x = -0.42f + 0.168f * static_cast<float>(i);
    p.box({x - 0.006f, run[0].y + run[0].r, -0.3f}, {x + 0.006f, 0.5f, -0.14f});
    p.box({x - 0.006f, run[1].y + run[1].r, 0.2f}, {x + 0.006f, 0.5f, 0.32f});
    p.box({x - 0.006f, run[2].y + run[2].r, 0.06f}, {x + 0.006f, 0.5f, 0.14f});
    p.box({x - 0.008f, run[0].y - run[0].r - 0.03f, -0.5f}, {x + 0.008f, run[0].y - run[0].r, 0.06f});
  }
  for (float x : {-0.17f, 0.31f}) p.tubeX(x - 0.004f, x + 0.004f, run[0].y, run[0].z, run[0].r + 0.03f);
  // A valve collar on the middle pipe, with its wheel's spokes.
  p.tubeX(0.07f, 0.078f, run[1].y, run[1].z, run[1].r + 0.04f);
  p.box({0.07f, run[1].y - 0.005f, run[1].z - run[1].r - 0.04f}, {0.078f, run[1].y + 0.005f, run[1].z + run[1].r + 0.04f});
  p.box({0.07f, run[1].y - run[1].r - 0.04f, run[1].z - 0.005f}, {0.078f, run[1].y + run[1].r + 0.04f, run[1].z + 0.005f});
}

// A slatted crate: corner posts, three slats on each side, a lid of boards and cross braces.
void crate(Parts& p) {
  for (float x : {-0.45f, 0.45f})
    for (float z : {-0.45f, 0.45f}) p.box({x - 0.05f, -0.5f, z - 0.05f}, {x + 0.05f, 0.5f, z + 0.05f});
  for (int s = 0; s < 3; ++s) {
    const float y = -0.46f + 0.33f * static_cast<float>(s);
    p.box({-0.42f, y, 0.4f}, {0.42f, y + 0.26f, 0.46f});
    p.box({-0.42f, y, -0.46f}, {0.42f, y + 0.26f, -0.4f});
    p.box({0.4f, y, -0.42f}, {0.46f, y + 0.26f, 0.42f});
    p.box({-0.46f, y, -0.42f}, {-0.4f, y + 0.26f, 0.42f});
  }
  for (int b = 0; b < 4; ++b) {
    const float x = -0.45f + 0.23f * static_cast<float>(b);
    p.box({x, 0.44f, -0.46f}, {x + 0.2f, 0.49f, 0.46f});
  }
  p.box({-0.42f, -0.04f, 0.46f}, {0.42f, 0.04f, 0.49f});
  p.box({-0.05f, -0.42f, 0.46f}, {0.05f, 0.42f, 0.49f});
}

// A filing cabinet: a steel carcass with four drawers, each with a handle and a label slot.
void cabinet(Parts& p) {
  p.box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.42f});
  for (int d = 0; d < 4; ++d) {
    const float top = 0.48f - 0.245f * static_cast<float>(d), bottom = top - 0.225f;
    p.box({-0.46f, bottom, 0.42f}, {0.46f, top, 0.46f});
    p.box({-0.16f, top - 0.13f, 0.46f}, {0.16f, top - 0.1f, 0.5f});
    p.box({-0.12f, top - 0.07f, 0.46f}, {0.12f, top - 0.03f, 0.475f});
  }
}

// A ceiling lamp: a round plate, a short rod, an enamel shade and the bulb under it. Only
// the bulb takes the material's emission, so the fixture stays a dark shape round its glow.
void lamp(Parts& p) {
  p.glow = 0;
  p.box({-0.2f, 0.44f, -0.2f}, {0.2f, 0.5f, 0.2f});
  p.box({-0.025f, 0.12f, -0.025f}, {0.025f, 0.44f, 0.025f});
  p.coneY(-0.3f, 0.5f, 0.12f, 0.12f);
  p.tubeX(-0.03f, 0.03f, 0.12f, 0, 0.12f);
  p.glow = 1;
  p.coneY(-0.5f, 0.001f, -0.38f, 0.16f, 10);
  p.coneY(-0.38f, 0.16f, -0.16f, 0.1f, 10);
}

// A small deterministic generator for the laid-out props.
struct Draw {
  uint32_t s;
  explicit Draw(int seed) : s(static_cast<uint32_t>(seed) * 2654435761u + 12345u) {}
  float next() {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
  }
  float in(float a, float b) { return a + (b - a) * next(); }
};

// Rubble and litter on the floor: broken blocks (the first reaches the top of the box),
// planks and scattered sheets, none past the box's sides.
void debris(Parts& p, const PropParams& q) {
  Draw d(q.seed);
  for (int i = 0; i < q.pieces; ++i) {
    const float kind = i == 0 ? 0 : d.next();
    eng::Vec3 h;
    if (kind < 0.45f) h = {d.in(0.04f, 0.14f), i == 0 ? 0.5f : d.in(0.08f, 0.3f), d.in(0.04f, 0.14f)};
    else if (kind < 0.7f) h = {d.in(0.2f, 0.4f), d.in(0.02f, 0.05f), d.in(0.025f, 0.05f)};
    else h = {d.in(0.06f, 0.1f), 0.01f, d.in(0.08f, 0.12f)};
    const float reach = std::hypot(h.x, h.z);
    const float x = d.in(-0.5f + reach, 0.5f - reach), z = d.in(-0.5f + reach, 0.5f - reach);
    p.turnedBox({x, -0.5f + h.y, z}, h, d.in(0, 3.14159f));
  }
}

// A stain on the floor: overlapping blots of ragged outline, thin as the box's height (they
// are drawn translucent, so where blots overlap the stain is darker).
void stain(Parts& p, const PropParams& q) {
  Draw d(q.seed);
  std::vector<float> radii(14);
  for (int i = 0; i < q.pieces; ++i) {
    const float r = i == 0 ? 0.3f : d.in(0.05f, 0.2f);
    const float x = i == 0 ? d.in(-0.1f, 0.1f) : d.in(-0.45f + r, 0.45f - r);
    const float z = i == 0 ? d.in(-0.1f, 0.1f) : d.in(-0.45f + r, 0.45f - r);
    for (float& rr : radii) rr = r * d.in(0.7f, 1.2f);
    p.blot(x, z, 0.5f, radii, false);
    p.blot(x, z, -0.5f, radii, true);
  }
}

// Grime on a wall (the box's front face): dark streaks running down from the top, narrowing as
// they go, over a damp band along the foot.
void grime(Parts& p, const PropParams& q) {
  Draw d(q.seed);
  for (float z : {0.5f, -0.5f}) {
    const bool back = z < 0;
    p.quadZ({-0.5f, -0.5f, z}, {0.5f, -0.5f, z}, {0.5f, -0.3f, z}, {-0.5f, -0.34f, z}, back);
  }
  for (int i = 0; i < q.pieces; ++i) {
    const float w = d.in(0.01f, 0.05f), x = d.in(-0.5f + w, 0.5f - w), bottom = d.in(-0.4f, 0.3f);
    for (float z : {0.5f, -0.5f})
      p.quadZ({x - w * 0.3f, bottom, z}, {x + w * 0.3f, bottom, z}, {x + w, 0.5f, z}, {x - w, 0.5f, z}, z < 0);
  }
}

// Block letters of five by seven cells, a row a string from the top.
const char* glyph(char c) {
  switch (c) {
    case 'A': return ".###.#...##...#######...##...##...#";
    case 'B': return "####.#...##...#####.#...##...#####.";
    case 'C': return ".###.#...##....#....#....#...#.###.";
    case 'D': return "####.#...##...##...##...##...#####.";
    case 'E': return "######....#....####.#....#....#####";
    case 'F': return "######....#....####.#....#....#....";
    case 'G': return ".###.#...##....#.####...##...#.####";
    case 'H': return "#...##...##...#######...##...##...#";
    case 'I': return ".###...#....#....#....#....#...###.";
    case 'J': return "..###...#....#....#....#.#..#..##..";
    case 'K': return "#...##..#.#.#..##...#.#..#..#.#...#";
    case 'L': return "#....#....#....#....#....#....#####";
    case 'M': return "#...###.###.#.##...##...##...##...#";
    case 'N': return "#...###..##.#.##..###...##...##...#";
    case 'O': return ".###.#...##...##...##...##...#.###.";
    case 'P': return "####.#...##...#####.#....#....#....";
    case 'Q': return ".###.#...##...##...##.#.##..#..##.#";
    case 'R': return "####.#...##...#####.#.#..#..#.#...#";
    case 'S': return ".#####....#.....###.....#....#####.";
    case 'T': return "#####..#....#....#....#....#....#..";
    case 'U': return "#...##...##...##...##...##...#.###.";
    case 'V': return "#...##...##...##...##...#.#.#...#..";
    case 'W': return "#...##...##...##.#.##.#.##.#.#.#.#.";
    case 'X': return "#...##...#.#.#...#...#.#.#...##...#";
    case 'Y': return "#...##...#.#.#...#....#....#....#..";
    case 'Z': return "#####....#...#...#...#...#....#####";
    case '0': return ".###.#...##..###.#.###..##...#.###.";
    case '1': return "..#...##....#....#....#....#...###.";
    case '2': return ".###.#...#....#...#...#...#...#####";
    case '3': return "#####...#...#.....#.....##...#.###.";
    case '4': return "...#...##..#.#.#..#.#####...#....#.";
    case '5': return "######....####.....#....##...#.###.";
    case '6': return "..##..#...#....####.#...##...#.###.";
    case '7': return "#####....#...#...#...#....#....#...";
    case '8': return ".###.#...##...#.###.#...##...#.###.";
    case '9': return ".###.#...##...#.####....#...#..##..";
    case '-': return "................###................";
    case '>': return ".#.....#.....#.....#...#...#...#...";
    case '<': return "...#...#...#...#.....#.....#.....#.";
    case '.': return "..............................##...";
    case '/': return "....#....#...#...#...#...#....#....";
    default: return nullptr;  // a space, or a character the letters do not have
  }
}

// Words in raised block letters across the box: the text's cells fill the width, its seven
// rows the height, the relief the depth.
void lettering(Parts& p, const PropParams& q) {
  const int n = static_cast<int>(q.text.size());
  if (n == 0) return;
  const int columns = 6 * n - 1;
  const float cw = 1.0f / static_cast<float>(columns), ch = 1.0f / 7.0f;
  for (int i = 0; i < n; ++i) {
    const char* g = glyph(q.text[static_cast<size_t>(i)]);
    if (!g || std::string_view(g).size() < 35) continue;
    for (int row = 0; row < 7; ++row) {
      // Cells lit side by side in a row make one box.
      for (int col = 0; col < 5;) {
        if (g[row * 5 + col] != '#') {
          ++col;
          continue;
        }
        int end = col;
        while (end < 5 && g[row * 5 + end] == '#') ++end;
        const float x0 = -0.5f + cw * static_cast<float>(6 * i + col), x1 = -0.5f + cw * static_cast<float>(6 * i + end);
        const float y1 = 0.5f - ch * static_cast<float>(row), y0 = y1 - ch;
        p.box({x0, y0, -0.5f}, {x1, y1, 0.5f});
        col = end;
      }
    }
  }
}

}  // namespace

std::vector<float> propVertices(const std::string& name, const PropParams& params) {
  Parts p;
  if (name == "locker") locker(p);
  else if (name == "desk") desk(p);
  else if (name == "chair") chair(p);
  else if (name == "shelf") shelf(p);
  else if (name == "door") door(p);
  else if (name == "keypad") keypad(p);
  else if (name == "liftcage") liftcage(p);
  else if (name == "doorframe") doorframe(p);
  else if (name == "pipes") pipes(p);
  else if (name == "crate") crate(p);
  else if (name == "cabinet") cabinet(p);
  else if (name == "lamp") lamp(p);
  else if (name == "debris") debris(p, params);
  else if (name == "stain") stain(p, params);
  else if (name == "grime") grime(p, params);
  else if (name == "lettering") lettering(p, params);
  return std::move(p.v);
}

}  // namespace app
