// Figures from parts on a skeleton, and their poses. Angles are radians; a positive turn about x
// takes a bone that points up towards the front (+z), so a leg or an arm (pointing down) swings
// forward under a negative one.
#include "app/desktop/figure.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/media/animation.h"

namespace app {

bool figureKind(const std::string& mesh, FigureKind& out) {
  if (mesh == "humanoid") out = FigureKind::Player;
  else if (mesh == "monster") out = FigureKind::Monster;
  else return false;
  return true;
}

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Joint layout and limb lengths of one figure, in the renderer's frame units.
struct Build {
  float hipY;         // the pelvis joint above the frame's origin
  float hipX;         // half the distance between the hip joints
  float thigh, shin;  // leg segments; the foot's sole is below the shin's end
  float chestY;       // chest joint above the pelvis
  float shoulderX, shoulderY;  // from the chest joint
  float upperArm, forearm;
  float neckY, neckZ;  // head joint from the chest joint
  float torsoW, torsoD;
  float limb;          // thickness of arms; legs are a little thicker
  float hunch;         // the chest's lean at rest
};

// The player: about 1.95 m with its head (scaled 0.8 in the scene), shoulders at 0.82 of that.
constexpr Build kPlayer{0.10f, 0.12f, 0.52f, 0.50f, 0.12f, 0.29f, 0.78f, 0.42f, 0.40f, 0.80f, 0.0f,
                        0.56f, 0.30f, 0.15f, 0.0f};
// The monster: taller and bony, shoulders high and broad, arms to its knees, a small skull
// thrust forward from a hunched back.
constexpr Build kMonster{0.10f, 0.12f, 0.50f, 0.50f, 0.12f, 0.38f, 0.72f, 0.52f, 0.52f, 0.76f, 0.10f,
                         0.70f, 0.32f, 0.16f, 0.32f};

const Build& buildOf(FigureKind k) { return k == FigureKind::Monster ? kMonster : kPlayer; }

struct Joint {
  Bone parent;
  eng::Vec3 offset;  // from the parent's joint, at rest
};

std::array<Joint, kBoneCount> joints(const Build& b) {
  std::array<Joint, kBoneCount> j{};
  j[Pelvis] = {Pelvis, {0, b.hipY, 0}};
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

// Primitive parts, written straight into the vertex list with their bone.
struct Writer {
  std::vector<float>& v;
  int bone = 0;
  eng::Mat4 at{1};  // the part's placement in its bone's frame
  void vertex(eng::Vec3 p, eng::Vec3 n) {
    const eng::Vec3 q = eng::Vec3(at * glm::vec4(p, 1));
    const eng::Vec3 m = glm::normalize(glm::mat3(glm::transpose(glm::inverse(glm::mat3(at)))) * n);
    v.insert(v.end(), {q.x, q.y, q.z, m.x, m.y, m.z, static_cast<float>(bone)});
  }
  // A unit sphere (radius 0.5), its middle band stretched to `stretch` times the height: a
  // capsule when above 1.
  void sphere(int slices, int stacks, float stretch) {
    auto point = [&](int i, int j) {
      const float th = static_cast<float>(i) / static_cast<float>(slices) * 2 * kPi;
      const float ph = static_cast<float>(j) / static_cast<float>(stacks) * kPi;
      const eng::Vec3 n{std::sin(ph) * std::cos(th), std::cos(ph), std::sin(ph) * std::sin(th)};
      const float lift = (stretch - 1) * 0.5f * (n.y > 0 ? 1.0f : n.y < 0 ? -1.0f : 0.0f);
      return std::pair{eng::Vec3(n.x * 0.5f, n.y * 0.5f + lift, n.z * 0.5f), n};
    };
    for (int i = 0; i < slices; ++i)
      for (int j = 0; j < stacks; ++j) {
        auto a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
        for (auto& p : {a, c, b, a, d, c}) vertex(p.first, p.second);
      }
  }
  void box() {
    const eng::Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& n : normals) {
      const eng::Vec3 u = std::abs(n.y) > 0.5f ? eng::Vec3(1, 0, 0) : eng::Vec3(0, 1, 0);
      const eng::Vec3 w = glm::cross(n, u);
      const eng::Vec3 c = n * 0.5f;
      const eng::Vec3 q[4] = {c - u * 0.5f - w * 0.5f, c + u * 0.5f - w * 0.5f, c + u * 0.5f + w * 0.5f, c - u * 0.5f + w * 0.5f};
      for (int i : {0, 1, 2, 0, 2, 3}) vertex(q[i], n);
    }
  }
  // Places the next part: centred at `c`, scaled by `s`, turned by `tiltX` about x.
  Writer& on(int b, eng::Vec3 c, eng::Vec3 s, float tiltX = 0) {
    bone = b;
    at = glm::scale(glm::rotate(glm::translate(eng::Mat4(1), c), tiltX, eng::Vec3(1, 0, 0)), s);
    return *this;
  }
};

// A limb segment hanging from its joint: a capsule of `len` and thickness `t`.
void limb(Writer& w, int bone, float len, float t, float taper = 1) {
  w.on(bone, {0, -len * 0.5f, 0}, {t * taper, len * 0.5f + t * 0.25f, t}).sphere(8, 6, 2.0f * len / (len + t * 0.5f));
}

}  // namespace

eng::Vec3 limbEnd(FigureKind kind, Bone b) {
  const Build& f = buildOf(kind);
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
  const Build& f = buildOf(kind);
  const bool monster = kind == FigureKind::Monster;
  std::vector<float> v;
  Writer w{v};
  // Pelvis and torso: a rounded hip block, and a chest wider at the shoulders than at the waist.
  w.on(Pelvis, {0, -0.02f, 0}, {f.torsoW * 0.8f, 0.24f, f.torsoD * 0.9f}).sphere(10, 6, 1.3f);
  w.on(Chest, {0, f.shoulderY * 0.45f, 0}, {f.torsoW * 0.72f, f.shoulderY * 0.32f, f.torsoD * 0.85f}).sphere(10, 6, 1.6f);
  w.on(Chest, {0, f.shoulderY - 0.08f, 0}, {f.shoulderX * 2 + f.limb * 0.6f, 0.2f, f.torsoD}).sphere(10, 6, 1.2f);
  // Neck and head; the player's head is its own object above the neck.
  w.on(Head, {0, 0.08f, 0}, {0.13f, 0.1f, 0.13f}).sphere(8, 6, 2.2f);
  if (monster) {
    // A long, narrow skull with a jutting jaw and deep-set brow.
    w.on(Head, {0, 0.24f, 0.04f}, {0.24f, 0.3f, 0.3f}).sphere(10, 8, 1.25f);
    w.on(Head, {0, 0.12f, 0.12f}, {0.17f, 0.12f, 0.2f}, 0.3f).box();
    w.on(Head, {0, 0.3f, 0.17f}, {0.22f, 0.05f, 0.06f}).box();
    // Bony ridges down the hunched back.
    for (int i = 0; i < 4; ++i)
      w.on(Chest, {0, 0.2f + 0.16f * static_cast<float>(i), -f.torsoD * 0.45f}, {0.06f, 0.08f, 0.08f}).box();
  }
  // Arms and legs; the monster's hands end in claws, the player's in fists.
  for (int side = 0; side < 2; ++side) {
    const int upper = side ? UpperArmR : UpperArmL, fore = side ? ForearmR : ForearmL;
    const int thigh = side ? ThighR : ThighL, shin = side ? ShinR : ShinL;
    w.on(upper, {0, 0, 0}, eng::Vec3(f.limb * 1.25f)).sphere(8, 4, 1.0f);
    limb(w, upper, f.upperArm, f.limb);
    limb(w, fore, f.forearm * 0.85f, f.limb * 0.85f);
    if (monster) {
      w.on(fore, {0, -f.forearm * 0.9f, 0.01f}, {0.1f, 0.12f, 0.07f}).box();
      for (int c = -1; c <= 1; ++c)
        w.on(fore, {0.035f * static_cast<float>(c), -f.forearm - 0.07f, 0.03f}, {0.022f, 0.16f, 0.022f}, 0.35f).box();
    } else {
      w.on(fore, {0, -f.forearm * 0.92f, 0}, {0.1f, 0.13f, 0.1f}).sphere(8, 4, 1.0f);
    }
    limb(w, thigh, f.thigh, f.limb * 1.35f, 1.0f);
    limb(w, shin, f.shin, f.limb * 1.1f);
    // The foot: its sole at the shin's end less a little, reaching forward.
    w.on(shin, {0, -f.shin - 0.04f, 0.06f}, {f.limb * 1.05f, 0.08f, monster ? 0.3f : 0.26f}).box();
  }
  return v;
}

namespace {

// How a gait moves the joints; still, walking and running are blended.
struct Gait {
  float hip, knee, kneeRest, arm, armRest, elbow, bob, lean, cadence;
};
Gait mix(const Gait& a, const Gait& b, float t) {
  auto m = [t](float x, float y) { return x + (y - x) * t; };
  return {m(a.hip, b.hip), m(a.knee, b.knee), m(a.kneeRest, b.kneeRest), m(a.arm, b.arm), m(a.armRest, b.armRest),
          m(a.elbow, b.elbow), m(a.bob, b.bob), m(a.lean, b.lean), m(a.cadence, b.cadence)};
}
// Still, walk, run for each figure.
constexpr Gait kPlayerGaits[3] = {{0, 0, 0.02f, 0, 0, 0.12f, 0, 0, 0.9f},
                                  {0.42f, 0.7f, 0.08f, 0.38f, 0, 0.3f, 0.03f, 0.05f, 0.9f},
                                  {0.8f, 1.4f, 0.25f, 0.85f, -0.1f, 1.4f, 0.07f, 0.3f, 1.35f}};
// The monster shambles, arms dangling, and when it chases lopes with its arms reaching ahead.
constexpr Gait kMonsterGaits[3] = {{0, 0, 0.12f, 0, 0.05f, 0.2f, 0, 0, 0.7f},
                                   {0.36f, 0.6f, 0.15f, 0.16f, 0.05f, 0.3f, 0.04f, 0.05f, 0.7f},
                                   {0.85f, 1.3f, 0.3f, 0.45f, -0.9f, 0.6f, 0.09f, 0.35f, 1.25f}};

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

}  // namespace

void FigureMotion::advance(FigureKind kind, const eng::Animator& a, double now) {
  // A large step (a pause, a level loaded again) is taken as one frame.
  const float dt = last < 0 ? 0.0f : static_cast<float>(std::clamp(now - last, 0.0, 0.1));
  last = now;
  clock += dt;
  float walkTo = 0, runTo = 0;
  const std::string& state = a.state();
  const bool acting = kind == FigureKind::Monster ? state == "kill" : state == "death";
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
  const float ease = std::min(1.0f, dt * 6);
  walk += (walkTo - walk) * ease;
  run += (runTo - run) * ease;
  const Gait* g = kind == FigureKind::Monster ? kMonsterGaits : kPlayerGaits;
  phase = std::fmod(phase + dt * mix(g[1], g[2], run).cadence, 1.0f);
}

FigurePose FigureMotion::pose(FigureKind kind) const {
  const Build& f = buildOf(kind);
  const bool monster = kind == FigureKind::Monster;
  const Gait* table = monster ? kMonsterGaits : kPlayerGaits;
  const Gait g = mix(mix(table[0], table[1], walk), table[2], run * walk);
  const float s = std::sin(phase * 2 * kPi), c = std::cos(phase * 2 * kPi);
  const float breath = std::sin(static_cast<float>(clock) * 2 * kPi * (monster ? 0.3f : 0.25f));
  const float moving = std::max(walk, run);

  std::array<eng::Mat4, kBoneCount> turn;
  turn.fill(eng::Mat4(1));
  eng::Vec3 root(0, std::abs(c) * g.bob - g.bob * 0.5f, 0);
  turn[Pelvis] = rot(0, 0.08f * s * moving);
  turn[Chest] = rot(f.hunch + g.lean + 0.025f * breath * (1 - moving), -0.12f * s * moving);
  turn[Head] = rot(-f.hunch * 0.8f - g.lean * 0.6f, monster ? 0.35f * std::sin(static_cast<float>(clock) * 0.6f) * (1 - moving) : 0);
  const float spread = monster ? 0.14f : 0.07f;
  turn[UpperArmL] = rot(g.armRest + g.arm * s, 0, -spread);
  turn[UpperArmR] = rot(g.armRest - g.arm * s, 0, spread);
  turn[ForearmL] = rot(-g.elbow - 0.25f * g.elbow * std::max(0.0f, -s));
  turn[ForearmR] = rot(-g.elbow - 0.25f * g.elbow * std::max(0.0f, s));
  turn[ThighL] = rot(-g.hip * s - g.kneeRest * 0.5f);
  turn[ThighR] = rot(g.hip * s - g.kneeRest * 0.5f);
  turn[ShinL] = rot(g.kneeRest + g.knee * std::max(0.0f, c));
  turn[ShinR] = rot(g.kneeRest + g.knee * std::max(0.0f, -c));

  if (action >= 0 && monster) {
    // The kill: it lunges, both arms thrown forward at the victim's height, then tears at it.
    const float t = static_cast<float>(action);
    const float k = smooth(0.0f, 0.35f, t);
    const float shake = t > 0.35f ? 0.12f * std::sin(t * 17.0f) : 0.0f;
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
