// Props from boxes in the unit box. A prop's front, where it has one, faces +z.
#include "app/desktop/props.h"

#include <algorithm>
#include <cmath>

#include "engine/core/math.h"

namespace app {

namespace {

struct Parts {
  std::vector<float> v;
  // An axis-aligned box from corner `lo` to corner `hi`.
  void box(eng::Vec3 lo, eng::Vec3 hi) {
    const eng::Vec3 c = (lo + hi) * 0.5f, h = (hi - lo) * 0.5f;
    const eng::Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& n : normals) {
      const eng::Vec3 u = std::abs(n.y) > 0.5f ? eng::Vec3(1, 0, 0) : eng::Vec3(0, 1, 0);
      const eng::Vec3 w = glm::cross(n, u);
      const eng::Vec3 q[4] = {n - u - w, n + u - w, n + u + w, n - u + w};
      for (int i : {0, 1, 2, 0, 2, 3}) {
        const eng::Vec3 p = c + q[i] * h;
        v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
      }
    }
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

}  // namespace

std::vector<float> propVertices(const std::string& name) {
  Parts p;
  if (name == "locker") locker(p);
  else if (name == "desk") desk(p);
  else if (name == "chair") chair(p);
  else if (name == "shelf") shelf(p);
  else if (name == "door") door(p);
  else if (name == "keypad") keypad(p);
  else if (name == "liftcage") liftcage(p);
  return std::move(p.v);
}

}  // namespace app
