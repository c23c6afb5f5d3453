// The figures' smooth surfaces: closed and facing out, weights that sum to one and stay within
// a limb and its neighbours, joints that bend without tearing, the proportions the level needs
// (the monster towering over the player as the scene places them), eyes that catch a light,
// and the cache that keeps one surface per figure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "app/desktop/figure_surface.h"
#include "engine/media/render.h"
#include "engine/scene/scene_file.h"

namespace {

using app::FigureKind;
using app::FigureSurface;
using app::kSurfaceStride;

const float* vertex(const FigureSurface& s, uint32_t i) { return &s.vertices[static_cast<size_t>(i) * kSurfaceStride]; }
eng::Vec3 posOf(const FigureSurface& s, uint32_t i) { return {vertex(s, i)[0], vertex(s, i)[1], vertex(s, i)[2]}; }

// Where a vertex lands under `pose`, skinned by its four weights.
eng::Vec3 skinned(const FigureSurface& s, const app::FigurePose& bones, uint32_t i) {
  const float* v = vertex(s, i);
  eng::Vec3 out(0);
  for (int k = 0; k < 4; ++k) out += v[10 + k] * eng::Vec3(bones[static_cast<size_t>(v[6 + k])] * glm::vec4(v[0], v[1], v[2], 1));
  return out;
}

struct Named {
  const char* name;
  const FigureSurface* surface;
};
std::vector<Named> allSurfaces() {
  return {{"player", &app::figureSurface(FigureKind::Player)},
          {"monster", &app::figureSurface(FigureKind::Monster)},
          {"watcher", &app::figureSurface(FigureKind::Watcher)},
          {"head", &app::headSurface()}};
}

TEST(FigureSurface, IsClosedWithEveryFaceTurnedOutwards) {
  for (const auto& [name, s] : allSurfaces()) {
    ASSERT_GT(s->solidsFrom, 3000u) << name;
    ASSERT_EQ(s->indices.size() % 3, 0u) << name;
    // Each directed edge of the extracted surface once, and its reverse in the neighbour.
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (size_t t = 0; t < s->solidsFrom; t += 3)
      for (size_t c = 0; c < 3; ++c) ++edges[{s->indices[t + c], s->indices[t + (c + 1) % 3]}];
    size_t open = 0, shared = 0;
    for (const auto& [e, n] : edges) {
      if (!edges.contains({e.second, e.first})) ++open;
      if (n > 1) ++shared;
    }
    EXPECT_EQ(open, 0u) << name << ": no hole";
    // Surface nets may pinch where two parts nearly touch; a handful in tens of thousands.
    EXPECT_LT(shared, edges.size() / 1000) << name;
    // Wound the way the field's normal points, out of the body.
    size_t against = 0;
    for (size_t t = 0; t < s->solidsFrom; t += 3) {
      const eng::Vec3 a = posOf(*s, s->indices[t]), b = posOf(*s, s->indices[t + 1]), c = posOf(*s, s->indices[t + 2]);
      const float* n = vertex(*s, s->indices[t]);
      if (glm::dot(glm::cross(b - a, c - a), eng::Vec3(n[3], n[4], n[5])) < 0) ++against;
    }
    EXPECT_LT(against, s->solidsFrom / 3 / 100) << name;
  }
}

TEST(FigureSurface, WeightsSumToOneAndStayWithinALimbAndItsNeighbours) {
  // Bones two steps apart at most may share a vertex: a hand never follows the hip it hangs by.
  const auto steps = [](int a, int b) {
    const int parent[app::kBoneCount] = {-1, app::Pelvis, app::Chest, app::Chest, app::UpperArmL, app::Chest, app::UpperArmR,
                                         app::Pelvis, app::ThighL, app::Pelvis, app::ThighR};
    auto chain = [&](int x) {
      std::vector<int> c;
      for (; x >= 0; x = parent[x]) c.push_back(x);
      return c;
    };
    const auto ca = chain(a), cb = chain(b);
    for (size_t i = 0; i < ca.size(); ++i)
      for (size_t j = 0; j < cb.size(); ++j)
        if (ca[i] == cb[j]) return static_cast<int>(i + j);
    return 99;
  };
  for (const FigureKind kind : {FigureKind::Player, FigureKind::Monster, FigureKind::Watcher}) {
    const FigureSurface& s = app::figureSurface(kind);
    size_t farApart = 0;
    for (uint32_t i = 0; i < s.vertices.size() / kSurfaceStride; ++i) {
      const float* v = vertex(s, i);
      float sum = 0;
      for (int k = 0; k < 4; ++k) {
        ASSERT_GE(v[6 + k], 0);
        ASSERT_LT(v[6 + k], app::kBoneCount);
        ASSERT_GE(v[10 + k], 0);
        sum += v[10 + k];
      }
      ASSERT_NEAR(sum, 1.0f, 1e-4f);
      for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
          if (v[10 + a] > 0.1f && v[10 + b] > 0.1f && steps(static_cast<int>(v[6 + a]), static_cast<int>(v[6 + b])) > 2) ++farApart;
    }
    EXPECT_EQ(farApart, 0u) << static_cast<int>(kind);
  }
}

// Bent at the elbow and the knee by 90 degrees, the skin stretches over the joint but no
// triangle is torn open: the weights blend across the joint instead of splitting it.
TEST(FigureSurface, AJointBendsWithoutTearingTheSkin) {
  for (const FigureKind kind : {FigureKind::Player, FigureKind::Monster}) {
    const FigureSurface& s = app::figureSurface(kind);
    const app::FigurePose rest = app::FigureMotion{}.pose(kind);
    app::FigurePose bent = rest;
    const eng::Mat4 turn = glm::rotate(eng::Mat4(1), -1.57f, eng::Vec3(1, 0, 0));
    // A bone's turn carries its children along.
    const auto bend = [&](app::Bone b, std::initializer_list<app::Bone> after) {
      const eng::Mat4 about = rest[b] * turn * glm::inverse(rest[b]);
      bent[b] = about * bent[b];
      for (app::Bone c : after) bent[c] = about * bent[c];
    };
    bend(app::ForearmL, {});
    bend(app::ShinR, {});
    const app::FigurePose bones = app::skinMatrices(s, bent), still = app::skinMatrices(s, rest);
    float worst = 0;
    for (size_t t = 0; t < s.solidsFrom; t += 3)
      for (size_t c = 0; c < 3; ++c) {
        const uint32_t a = s.indices[t + c], b = s.indices[t + (c + 1) % 3];
        const float before = glm::distance(posOf(s, a), posOf(s, b));
        EXPECT_LT(glm::distance(skinned(s, still, a), posOf(s, a)), 1e-4f) << "at rest the skin stays where it was built";
        if (before > 1e-4f) worst = std::max(worst, glm::distance(skinned(s, bones, a), skinned(s, bones, b)) / before);
      }
    EXPECT_LT(worst, 4.0f) << static_cast<int>(kind) << ": the longest stretch of an edge";
  }
}

// In the scene's frames (the player's body scaled 0.8 with its head object, the monster's
// 0.9 x 1.1 x 0.9): the monster at least a quarter taller than the player, within the
// agent's radius across; the player's soles on the floor.
TEST(FigureSurface, TheMonsterTowersOverThePlayerAsTheLevelPlacesThem) {
  eng::Json level;
  ASSERT_TRUE(eng::readJsonFile(HE_SOURCE_DIR "/scenes/level1.json", level).ok());
  const auto child = [&](const char* root, const char* name) {
    for (const auto& o : level["objects"])
      if (o["name"] == root)
        for (const auto& c : o["children"])
          if (c["name"] == name) return c;
    ADD_FAILURE() << root << "/" << name;
    return eng::Json{};
  };
  const auto extent = [](const FigureSurface& s, int axis, bool top) {
    float m = top ? -1e9f : 1e9f;
    for (size_t i = 0; i < s.vertices.size(); i += kSurfaceStride) m = top ? std::max(m, s.vertices[i + axis]) : std::min(m, s.vertices[i + axis]);
    return m;
  };
  const eng::Json model = child("Player", "Model"), body = child("Monster", "Body");
  eng::Json head;
  for (const auto& c : model["children"])
    if (c["name"] == "Head") head = c;
  ASSERT_EQ(head["components"][0]["mesh"], "head");
  const float ps = model["scale"][1], py = model["position"][1], hs = head["scale"][1], hy = head["position"][1];
  const FigureSurface &player = app::figureSurface(FigureKind::Player), &monster = app::figureSurface(FigureKind::Monster);
  const float playerFeet = py + ps * extent(player, 1, false);
  const float playerTop = py + ps * (hy + hs * extent(app::headSurface(), 1, true));
  const float ms = body["scale"][1], my = body["position"][1];
  const float monsterFeet = my + ms * extent(monster, 1, false), monsterTop = my + ms * extent(monster, 1, true);
  EXPECT_NEAR(playerFeet, 0.0f, 0.05f);
  EXPECT_GT(playerTop - playerFeet, 1.75f);
  EXPECT_GE(monsterTop - monsterFeet, 1.25f * (playerTop - playerFeet)) << monsterTop - monsterFeet << " m vs " << playerTop - playerFeet;
  // The neck reaches up into the head object and ends inside it.
  EXPECT_GT(extent(player, 1, true), hy - hs * 0.5f);
  EXPECT_LT(extent(player, 1, true), hy);
  // Across, at rest, the monster keeps within the capsule that cameras keep out of.
  const float radius = 0.5f, mx = body["scale"][0];
  for (int axis : {0, 2})
    for (bool top : {false, true}) EXPECT_LT(std::abs(extent(monster, axis, top)) * mx, radius + 0.02f) << axis << top;
}

// Seen edge on at knee height, the player's and the monster's legs stand apart; the watcher's
// robe fills the gap between them.
TEST(FigureSurface, TheWatchersRobeHidesItsLegs) {
  struct Case {
    FigureKind kind;
    bool gap;
  };
  for (const Case c : {Case{FigureKind::Player, true}, Case{FigureKind::Monster, true}, Case{FigureKind::Watcher, false}}) {
    const FigureSurface& s = app::figureSurface(c.kind);
    bool nearMiddle = false;
    for (size_t i = 0; i < s.vertices.size(); i += kSurfaceStride)
      if (std::abs(s.vertices[i + 1] + 0.5f) < 0.03f && std::abs(s.vertices[i]) < 0.03f) nearMiddle = true;
    EXPECT_EQ(nearMiddle, !c.gap) << static_cast<int>(c.kind);
  }
}

// Only eyes throw a light back: the monster's two, in front of its skull; no cloth or skin.
TEST(FigureSurface, TheMonstersEyesShineAndNothingElseDoes) {
  const FigureSurface& m = app::figureSurface(FigureKind::Monster);
  const app::FigurePose rest = app::FigureMotion{}.pose(FigureKind::Monster);
  const eng::Vec3 head(rest[app::Head][3]);
  int left = 0, right = 0;
  for (uint32_t i = 0; i < m.vertices.size() / kSurfaceStride; ++i) {
    const float* v = vertex(m, i);
    if (v[17] <= 0) continue;
    EXPECT_EQ(v[6], static_cast<float>(app::Head));
    EXPECT_GT(v[2], head.z + 0.05f) << "in front";
    EXPECT_NEAR(v[1], head.y + 0.13f, 0.05f);
    (v[0] < 0 ? left : right)++;
  }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
  for (const FigureKind kind : {FigureKind::Player, FigureKind::Watcher}) {
    const FigureSurface& s = app::figureSurface(kind);
    for (size_t i = 0; i < s.vertices.size(); i += kSurfaceStride) ASSERT_EQ(s.vertices[i + 17], 0.0f) << static_cast<int>(kind);
  }
}

TEST(FigureSurface, IsBuiltOncePerFigureAndKept) {
  const FigureSurface* first = &app::figureSurface(FigureKind::Monster);
  EXPECT_EQ(first, &app::figureSurface(FigureKind::Monster));
  EXPECT_NE(first, &app::figureSurface(FigureKind::Player));
  // The same build each time: a surface is made from data, not from chance.
  const FigureSurface again = app::buildFigureSurface(FigureKind::Monster);
  EXPECT_EQ(again.vertices, first->vertices);
  EXPECT_EQ(again.indices, first->indices);
}

}  // namespace

namespace {

// Cameras keep out of a character up to the top of its figure, as the engine knows it: each
// figure's surface (and the player's head) stays under that top, and reaches within 3 cm of it.
TEST(FigureSurface, EachFigureReachesUpToTheTopCamerasKeepOutOf) {
  struct Case {
    const char* mesh;
    const FigureSurface* surface;
  };
  for (const Case c : {Case{"humanoid", &app::figureSurface(FigureKind::Player)},
                       Case{"monster", &app::figureSurface(FigureKind::Monster)},
                       Case{"watcher", &app::figureSurface(FigureKind::Watcher)}, Case{"head", &app::headSurface()}}) {
    float top = -1e9f;
    for (size_t i = 1; i < c.surface->vertices.size(); i += kSurfaceStride) top = std::max(top, c.surface->vertices[i]);
    EXPECT_LE(top, eng::figureTop(c.mesh)) << c.mesh;
    EXPECT_GT(top, eng::figureTop(c.mesh) - 0.03f) << c.mesh;
  }
  EXPECT_EQ(eng::figureTop("box"), 0.0f);
}

}  // namespace
