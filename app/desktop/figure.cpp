// The figures' skeletons and their poses. Angles are radians; a positive turn about x
// takes a bone that points up towards the front (+z), so a leg or an arm (pointing down) swings
// forward under a negative one.
#include "app/desktop/figure.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/gtc/matrix_transform.hpp>

#include "app/desktop/figure_surface.h"
#include "engine/media/animation.h"

namespace app {

bool figureKind(const std::string& mesh, FigureKind& out) {
  if (mesh == "humanoid") out = FigureKind::Player;
  else if (mesh == "monster") out = FigureKind::Monster;
  else if (mesh == "watcher") out = FigureKind::Watcher;
  else return false;
  return true;
}

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The player: about 1.95 m with its head (scaled 0.8 in the scene), shoulders at 0.82 of that.
constexpr FigureBuild kPlayer{0.10f, 0.0f, 0.12f, 0.52f, 0.50f, 0.12f, 0.29f, 0.78f, 0.42f, 0.40f, 0.80f, 0.0f, 0.0f};
// The monster: half as tall again as the player's body (scaled 1.1 upright in the scene), long
// legs, a long back bent forward, shoulders high, arms that hang to its knees and a skull
// thrust forward; its hips a little back, so that the hunched body is centred over its feet.
constexpr FigureBuild kMonster{0.18f, -0.06f, 0.11f, 0.58f, 0.52f, 0.16f, 0.34f, 0.84f, 0.64f, 0.60f, 0.9f, 0.06f, 0.32f};
// The watcher: stooped and narrow in its robe; its legs never show.
constexpr FigureBuild kWatcher{0.0f, 0.0f, 0.1f, 0.48f, 0.44f, 0.15f, 0.2f, 0.32f, 0.3f, 0.28f, 0.36f, 0.1f, 0.3f};

struct Joint {
  Bone parent;
  eng::Vec3 offset;  // from the parent's joint, at rest
};

std::array<Joint, kBoneCount> joints(const FigureBuild& b) {
  std::array<Joint, kBoneCount> j{};
  j[Pelvis] = {Pelvis, {0, b.hipY, b.hipZ}};
  j[Chest] = {Pelvis, {0, b.chestY, 0}};
  j[Head] = {Chest, {0, b.neckY, b.neckZ}};
  j[UpperArmL] = {Chest, {-b.shoulderX, b.shoulderY, 0}};
  j[ForearmL] = {UpperArmL, {0, -b.upperArm, 0}};
  j[UpperArmR] = {Chest, {b.shoulderX, b.shoulderY, 0}};
  j[ForearmR] = {UpperArmR, {0, -b.upperArm, 0}};
  j[ThighL] = {Pelvis, {-b.hipX, -0.02f, 0}};
  j[ShinL] = {ThighL, {0, -b.thigh, 0}};
  j[ThighR] = {Pelvis, {b.hipX, -0.02f, 0}};
  j[ShinR] = {ThighR, {0, -b.thigh, 0}};
  return j;
}

}  // namespace

const FigureBuild& figureBuild(FigureKind k) {
  switch (k) {
    case FigureKind::Monster: return kMonster;
    case FigureKind::Watcher: return kWatcher;
    case FigureKind::Player: break;
  }
  return kPlayer;
}

eng::Vec3 limbEnd(FigureKind kind, Bone b) {
  const FigureBuild& f = figureBuild(kind);
  switch (b) {
    case ShinL:
    case ShinR: return {0, -f.shin - 0.08f, 0};
    case ForearmL:
    case ForearmR: return {0, -f.forearm, 0};
    case UpperArmL:
    case UpperArmR: return {0, -f.upperArm, 0};
    case ThighL:
    case ThighR: return {0, -f.thigh, 0};
    default: return {0, 0, 0};
  }
}

std::vector<float> figureVertices(FigureKind kind) {
  const FigureSurface& s = figureSurface(kind);
  std::vector<float> v;
  v.reserve(s.indices.size() * kFigureStride);
  for (uint32_t i : s.indices) {
    const float* p = &s.vertices[static_cast<size_t>(i) * kSurfaceStride];
    const int bone = static_cast<int>(p[6]);  // the heaviest comes first
    const glm::mat4& inv = s.inverseBind[static_cast<size_t>(bone)];
    const eng::Vec3 q = eng::Vec3(inv * glm::vec4(p[0], p[1], p[2], 1));
    const eng::Vec3 n = glm::mat3(inv) * eng::Vec3(p[3], p[4], p[5]);
    v.insert(v.end(), {q.x, q.y, q.z, n.x, n.y, n.z, static_cast<float>(bone)});
  }
  return v;
}

namespace {

// How the player's gait moves the joints; still, walking and running are blended.
struct Gait {
  float hip, knee, kneeRest, arm, armRest, elbow, bob, lean, cadence;
};
Gait mix(const Gait& a, const Gait& b, float t) {
  auto m = [t](float x, float y) { return x + (y - x) * t; };
  return {m(a.hip, b.hip), m(a.knee, b.knee), m(a.kneeRest, b.kneeRest), m(a.arm, b.arm), m(a.armRest, b.armRest),
          m(a.elbow, b.elbow), m(a.bob, b.bob), m(a.lean, b.lean), m(a.cadence, b.cadence)};
}
// Still, walk, run.
constexpr Gait kPlayerGaits[3] = {{0, 0, 0.02f, 0, 0, 0.12f, 0, 0, 0.9f},
                                  {0.42f, 0.7f, 0.08f, 0.38f, 0, 0.3f, 0.03f, 0.05f, 0.9f},
                                  {0.8f, 1.4f, 0.25f, 0.85f, -0.1f, 1.4f, 0.07f, 0.3f, 1.35f}};
// Cycles a second of the monster's shamble and lope, and of the watcher's glide.
constexpr float kMonsterCadence[2] = {0.55f, 1.3f};
constexpr float kWatcherCadence[2] = {0.5f, 0.9f};

float cadence(FigureKind kind, float run) {
  switch (kind) {
    case FigureKind::Monster: return kMonsterCadence[0] + (kMonsterCadence[1] - kMonsterCadence[0]) * run;
    case FigureKind::Watcher: return kWatcherCadence[0] + (kWatcherCadence[1] - kWatcherCadence[0]) * run;
    case FigureKind::Player: break;
  }
  return mix(kPlayerGaits[1], kPlayerGaits[2], run).cadence;
}

float smooth(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

eng::Mat4 rot(float x, float y = 0, float z = 0) {
  eng::Mat4 m(1);
  if (y != 0) m = glm::rotate(m, y, eng::Vec3(0, 1, 0));
  if (x != 0) m = glm::rotate(m, x, eng::Vec3(1, 0, 0));
  if (z != 0) m = glm::rotate(m, z, eng::Vec3(0, 0, 1));
  return m;
}

using Turns = std::array<eng::Mat4, kBoneCount>;

// The player walks and runs like a person: opposite arm and leg swing together, evenly.
void playerGait(const FigureMotion& m, const FigureBuild& f, Turns& turn, eng::Vec3& root) {
  const Gait g = mix(mix(kPlayerGaits[0], kPlayerGaits[1], m.walk), kPlayerGaits[2], m.run * m.walk);
  const float s = std::sin(m.phase * 2 * kPi), c = std::cos(m.phase * 2 * kPi);
  const float breath = std::sin(static_cast<float>(m.clock) * 2 * kPi * 0.25f);
  const float moving = std::max(m.walk, m.run);
  root = {0, std::abs(c) * g.bob - g.bob * 0.5f, 0};
  turn[Pelvis] = rot(0, 0.08f * s * moving);
  turn[Chest] = rot(f.hunch + g.lean + 0.025f * breath * (1 - moving), -0.12f * s * moving);
  turn[Head] = rot(-f.hunch * 0.8f - g.lean * 0.6f);
  constexpr float spread = 0.07f;
  turn[UpperArmL] = rot(g.armRest + g.arm * s, 0, -spread);
  turn[UpperArmR] = rot(g.armRest - g.arm * s, 0, spread);
  turn[ForearmL] = rot(-g.elbow - 0.25f * g.elbow * std::max(0.0f, -s));
  turn[ForearmR] = rot(-g.elbow - 0.25f * g.elbow * std::max(0.0f, s));
  turn[ThighL] = rot(-g.hip * s - g.kneeRest * 0.5f);
  turn[ThighR] = rot(g.hip * s - g.kneeRest * 0.5f);
  turn[ShinL] = rot(g.kneeRest + g.knee * std::max(0.0f, c));
  turn[ShinR] = rot(g.kneeRest + g.knee * std::max(0.0f, -c));
}

// The monster shambles: the left leg strides, the right one drags stiff behind it, the hips
// drop and roll onto the dragging side, the back sways and the arms hang and swing together
// like weights. Chasing, it lopes, bent low, its legs bounding close in step and its arms
// clawing forward by turns.
void monsterGait(const FigureMotion& m, const FigureBuild& f, Turns& turn, eng::Vec3& root) {
  const float a = m.phase * 2 * kPi;
  const float s = std::sin(a), c = std::cos(a);
  const float breath = std::sin(static_cast<float>(m.clock) * 2 * kPi * 0.3f);
  const float w = m.walk * (1 - m.run), r = m.run * m.walk, still = 1 - std::max(m.walk, m.run);
  constexpr float kneeRest = 0.14f, spread = 0.12f;
  // Shamble.
  const float hipL = -0.5f * s, hipR = 0.22f * s - 0.08f;
  const float kneeL = 0.85f * std::max(0.0f, c), kneeR = 0.12f * std::max(0.0f, -c);
  const float roll = 0.12f * s, sway = -0.16f * s, dangle = 0.22f * std::sin(a - 1.2f);
  // Lope: the legs a third of a cycle apart, the arms half a cycle.
  const float s2 = std::sin(a - 2.1f), c2 = std::cos(a - 2.1f);
  root = {0, w * (-0.06f * std::max(0.0f, -s) + 0.02f) + r * (0.06f * std::abs(c) - 0.1f), 0};
  turn[Pelvis] = rot(0.12f * r, 0.06f * s * w, roll * w);
  turn[Chest] = rot(f.hunch + 0.03f * breath * still + 0.05f * w + 0.45f * r + 0.06f * c * r, 0.1f * c * w, sway * w);
  turn[Head] = rot(-f.hunch * 0.8f - 0.38f * r, 0.35f * std::sin(static_cast<float>(m.clock) * 0.6f) * still,
                   0.18f * std::sin(a - 0.8f) * w);
  turn[UpperArmL] = rot(0.05f + dangle * w + (-1.0f + 0.75f * s) * r, 0, -spread - 0.08f * s * w);
  turn[UpperArmR] = rot(0.05f + dangle * w + (-1.0f - 0.75f * s) * r, 0, spread - 0.08f * s * w);
  turn[ForearmL] = rot(-0.22f - 0.15f * std::max(0.0f, std::sin(a - 2.0f)) * w - 0.5f * std::max(0.0f, -s) * r);
  turn[ForearmR] = rot(-0.22f - 0.15f * std::max(0.0f, std::sin(a - 2.0f)) * w - 0.5f * std::max(0.0f, s) * r);
  turn[ThighL] = rot((hipL * w) + (-0.95f * s - 0.25f) * r - kneeRest * 0.5f);
  turn[ThighR] = rot((hipR * w) + (-0.95f * s2 - 0.25f) * r - kneeRest * 0.5f, 0, 0.06f * w);
  turn[ShinL] = rot(kneeRest + kneeL * w + (0.3f + 1.2f * std::max(0.0f, c)) * r);
  turn[ShinR] = rot(kneeRest + kneeR * w + (0.3f + 1.2f * std::max(0.0f, c2)) * r);
}

// The watcher glides: no step shows under the robe, which sways from the hips as it goes; its
// hooded head turns slowly while it stands and peers ahead while it moves.
void watcherGait(const FigureMotion& m, const FigureBuild& f, Turns& turn, eng::Vec3& root) {
  const float a = m.phase * 2 * kPi;
  const float s = std::sin(a);
  const float moving = std::max(m.walk, m.run), t = static_cast<float>(m.clock);
  root = {0, 0.015f * std::sin(t * 1.3f) + 0.02f * std::abs(s) * moving, 0};
  turn[Pelvis] = rot(-0.05f * moving, 0, 0.04f * s * moving);
  turn[Chest] = rot(f.hunch + 0.02f * std::sin(t * 0.8f) + 0.1f * m.run, 0, -0.03f * s * moving);
  turn[Head] = rot(-f.hunch * 0.8f, 0.6f * std::sin(t * 0.35f) * (1 - moving), 0.06f * std::sin(t * 0.5f));
  turn[UpperArmL] = rot(-0.25f - 0.1f * moving, 0, -0.12f);
  turn[UpperArmR] = rot(-0.25f - 0.1f * moving, 0, 0.12f);
  turn[ForearmL] = rot(-0.5f + 0.04f * s * moving);
  turn[ForearmR] = rot(-0.5f - 0.04f * s * moving);
  // The legs walk under the robe, small steps, for the skeleton's sake.
  turn[ThighL] = rot(-0.2f * s * moving);
  turn[ThighR] = rot(0.2f * s * moving);
}

}  // namespace

namespace {
void ease(FigureMotion& m, FigureKind kind, float walkTo, float runTo, float dt) {
  const float k = std::min(1.0f, dt * 6);
  m.walk += (walkTo - m.walk) * k;
  m.run += (runTo - m.run) * k;
  m.phase = std::fmod(m.phase + dt * cadence(kind, m.run), 1.0f);
}
}  // namespace

void FigureMotion::advance(FigureKind kind, const eng::Animator& a, double now) {
  // A large step (a pause, a level loaded again) is taken as one frame.
  const float dt = last < 0 ? 0.0f : static_cast<float>(std::clamp(now - last, 0.0, 0.1));
  last = now;
  clock += dt;
  float walkTo = 0, runTo = 0;
  const std::string& state = a.state();
  const bool acting = kind == FigureKind::Monster ? state == "kill" : kind == FigureKind::Player && state == "death";
  if (kind == FigureKind::Player) {
    const float speed = a.getFloat("Speed");
    walkTo = std::clamp(speed, 0.0f, 1.0f);
    runTo = speed > 0.05f && a.getBool("isSprinting") ? 1.0f : 0.0f;
  } else if (state == "patrol" || state == "chase") {
    walkTo = 1;
    runTo = state == "chase" ? 1.0f : 0.0f;
  }
  if (acting) walkTo = runTo = 0;
  action = acting ? std::max(0.0, now - a.stateSince()) : -1.0;
  ease(*this, kind, walkTo, runTo, dt);
}

void FigureMotion::advance(FigureKind kind, eng::Vec3 at, double now) {
  const float dt = last < 0 ? 0.0f : static_cast<float>(std::clamp(now - last, 0.0, 0.1));
  last = now;
  clock += dt;
  // Speed over the ground; a jump (a teleport, the first frame) reads as standing.
  const eng::Vec3 d = at - lastAt;
  const float moved = glm::length(eng::Vec2(d.x, d.z));
  const float speed = placed && dt > 0 && moved < 1.0f ? moved / dt : 0.0f;
  lastAt = at;
  placed = true;
  action = -1;
  ease(*this, kind, speed > 0.2f ? 1.0f : 0.0f, speed > 2.2f ? 1.0f : 0.0f, dt);
}

FigurePose FigureMotion::pose(FigureKind kind) const {
  const FigureBuild& f = figureBuild(kind);
  const bool monster = kind == FigureKind::Monster;

  Turns turn;
  turn.fill(eng::Mat4(1));
  eng::Vec3 root(0);
  switch (kind) {
    case FigureKind::Player: playerGait(*this, f, turn, root); break;
    case FigureKind::Monster: monsterGait(*this, f, turn, root); break;
    case FigureKind::Watcher: watcherGait(*this, f, turn, root); break;
  }

  if (action >= 0 && monster) {
    // The kill: it lunges, both arms thrown forward at the victim's height, then tears at it.
    const float t = static_cast<float>(action);
    const float k = smooth(0.0f, 0.35f, t);
    const float shake = t > 0.35f ? 0.12f * std::sin(t * 17.0f) : 0.0f;
    constexpr float spread = 0.12f;
    turn[Chest] = rot(f.hunch + 0.3f * k + shake * 0.5f, 0.1f * shake);
    turn[Head] = rot(-f.hunch * 0.3f + 0.25f * k);
    // Arms level in the world: they turn against the chest's own lean.
    const float reach = (1.45f + f.hunch + 0.3f) * k;
    turn[UpperArmL] = rot(-reach + shake, 0, -spread - 0.2f * k);
    turn[UpperArmR] = rot(-reach - shake, 0, spread + 0.2f * k);
    turn[ForearmL] = rot(-0.35f * k - shake);
    turn[ForearmR] = rot(-0.35f * k + shake);
    turn[ThighL] = rot(-0.35f * k, 0, -0.1f * k);
    turn[ThighR] = rot(0.25f * k, 0, 0.1f * k);
    turn[ShinL] = rot(0.45f * k);
    turn[ShinR] = rot(0.2f * k);
    root.y -= 0.08f * k;
  } else if (action >= 0) {
    // The death: the knees give, then the body pitches forward onto them.
    const float t = static_cast<float>(action);
    const float k = smooth(0.0f, 0.6f, t), fall = smooth(0.5f, 1.3f, t);
    turn[Pelvis] = rot(0.5f * fall);
    turn[Chest] = rot(0.3f * k + 0.4f * fall);
    turn[ThighL] = rot(-1.3f * k - 0.4f * fall, 0, -0.1f * k);
    turn[ThighR] = rot(-1.2f * k - 0.4f * fall, 0, 0.1f * k);
    turn[ShinL] = rot(2.1f * k);
    turn[ShinR] = rot(2.0f * k);
    turn[UpperArmL] = rot(0.2f * k - 0.7f * fall, 0, -0.3f * k);
    turn[UpperArmR] = rot(0.2f * k - 0.7f * fall, 0, 0.3f * k);
    root.y -= (f.thigh + f.shin) * 0.55f * k + 0.15f * fall;
  }

  const auto j = joints(f);
  FigurePose out;
  for (int b = 0; b < kBoneCount; ++b) {
    const eng::Mat4 parent = b == Pelvis ? eng::Mat4(1) : out[static_cast<size_t>(j[static_cast<size_t>(b)].parent)];
    const eng::Vec3 offset = j[static_cast<size_t>(b)].offset + (b == Pelvis ? root : eng::Vec3(0));
    out[static_cast<size_t>(b)] = glm::translate(parent, offset) * turn[static_cast<size_t>(b)];
  }
  return out;
}

}  // namespace app
