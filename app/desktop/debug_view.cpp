// The debug view's outlines, gathered from the physics colliders, the navigation mesh and the
// threats' patrol points and agents.
#include "app/desktop/debug_view.h"

#include "app/desktop/gl.h"

#include <algorithm>
#include <cmath>

#include "engine/media/render.h"
#include "engine/media/vcam.h"
#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"
#include "threats/enemy_ai.h"
#include "threats/monster.h"

namespace app {

namespace {

// Turns the loaded scene into coloured line segments and draws them with OpenGL. The gathering
// half appends pairs of LineVertex to one caller-owned vector, and the shape helpers reduce each
// outline to straight segments. The drawing half uploads that same vector as it stands, so both
// halves depend on the LineVertex layout and on an even vertex count. LinePass::init has to
// succeed before LinePass::draw has a program and buffers to work with.
constexpr int kCircleSegments = 24;
constexpr float kPi = 3.14159265358979f;

struct Lines {
  std::vector<LineVertex>& out;
  void add(eng::Vec3 a, eng::Vec3 b, const float* c) {
    out.push_back({a.x, a.y, a.z, c[0], c[1], c[2]});
    out.push_back({b.x, b.y, b.z, c[0], c[1], c[2]});
  }
  // A circle around `centre` in the plane of the unit vectors `u` and `v`; `from`..`to` in
  // turns (0..1 is the whole circle).
  void arc(eng::Vec3 centre, eng::Vec3 u, eng::Vec3 v, float radius, const float* c, float from = 0, float to = 1) {
    // The segment count scales with the part of the turn drawn: a full circle gets 24, half a turn
    // 12. The minimum of 2 also keeps the division by `n` below from dividing by zero when the
    // span is empty.
    const int n = std::max(2, static_cast<int>(std::ceil(kCircleSegments * (to - from))));
    auto at = [&](int i) {
      const float t = (from + (to - from) * static_cast<float>(i) / static_cast<float>(n)) * 2 * kPi;
      return centre + (u * std::cos(t) + v * std::sin(t)) * radius;
    };
    for (int i = 0; i < n; ++i) add(at(i), at(i + 1), c);
  }
};

// The first three columns of the matrix are the object's axes in world space, so their lengths are
// its scale along x, y and z. Lengths carry no sign, so a mirrored axis reads as positive.
eng::Vec3 scaleOf(const eng::Mat4& m) {
  return {glm::length(eng::Vec3(m[0])), glm::length(eng::Vec3(m[1])), glm::length(eng::Vec3(m[2]))};
}

void box(Lines& l, const eng::BoxCollider& b, const float* c) {
  const eng::Mat4 m = b.object().localToWorld();
  eng::Vec3 corner[8];
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of the index choose the side on x, y and z: corner 5 (binary 101) is +x, -y,
    // +z. Linking only from a corner whose bit is clear gives each of the 12 edges once.
    const eng::Vec3 s((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
    corner[i] = eng::Vec3(m * glm::vec4(b.center.get() + s * b.size.get(), 1));
  }
  // Corners that differ in one bit share an edge.
  for (int i = 0; i < 8; ++i)
    for (int bit : {1, 2, 4})
      if (!(i & bit)) l.add(corner[i], corner[i | bit], c);
}

// The three rings follow the world axes, so they do not turn with the object.
void sphere(Lines& l, eng::Vec3 centre, float radius, const float* c) {
  const eng::Vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  l.arc(centre, x, z, radius, c);
  l.arc(centre, x, y, radius, c);
  l.arc(centre, z, y, radius, c);
}

// A capsule along the object's Y axis: `height` is the total, caps included.
void capsule(Lines& l, const eng::Collider& col, float radius, float height, const float* c) {
  const eng::Mat4 m = col.object().localToWorld();
  const eng::Vec3 s = scaleOf(m);
  // The wider of the two sideways scales applies to both, which keeps the cross-section round
  // under uneven scaling.
  const float r = radius * std::max(s.x, s.z);
  // Distance from the centre to each cap's centre. At scale 1, height 2 and radius 0.5 give 0.5; a
  // height below the diameter clamps to 0 and the outline becomes a sphere.
  const float half = std::max(height * s.y * 0.5f - r, 0.0f);
  const eng::Vec3 centre = col.worldCenter();
  const eng::Vec3 up = glm::normalize(eng::Vec3(m[1]));
  const eng::Vec3 u = glm::normalize(eng::Vec3(m[0])), v = glm::normalize(eng::Vec3(m[2]));
  const eng::Vec3 top = centre + up * half, bottom = centre - up * half;
  l.arc(top, u, v, r, c);
  l.arc(bottom, u, v, r, c);
  for (const eng::Vec3 side : {u, -u, v, -v}) l.add(top + side * r, bottom + side * r, c);
  for (const eng::Vec3 side : {u, v}) {
    // The first half turn runs from `side` over `up` to the opposite side, a dome; the second
    // half, used for the bottom, passes through minus `up`.
    l.arc(top, side, up, r, c, 0, 0.5f);
    l.arc(bottom, side, up, r, c, 0.5f, 1);
  }
}

// A patrol point: an upright cross a metre tall; the route joins the points in order.
void route(Lines& l, const std::vector<eng::Ref<eng::GameObject>>& points, bool closed) {
  const eng::GameObject* prev = nullptr;
  const eng::GameObject* firstPoint = nullptr;
  for (const auto& ref : points) {
    const eng::GameObject* p = ref.get();
    // An empty reference is skipped without resetting `prev`, so the route joins the points on
    // either side of it.
    if (!p) continue;
    const eng::Vec3 at = p->position();
    l.add(at, at + eng::Vec3(0, 1, 0), debug_colour::kPatrol);
    l.add(at + eng::Vec3(-0.25f, 0.5f, 0), at + eng::Vec3(0.25f, 0.5f, 0), debug_colour::kPatrol);
    l.add(at + eng::Vec3(0, 0.5f, -0.25f), at + eng::Vec3(0, 0.5f, 0.25f), debug_colour::kPatrol);
    if (prev) l.add(prev->position(), at, debug_colour::kPatrol);
    if (!firstPoint) firstPoint = p;
    prev = p;
  }
  // With a single point, `prev` equals `firstPoint` and no zero-length closing segment is added.
  if (closed && prev && prev != firstPoint) l.add(prev->position(), firstPoint->position(), debug_colour::kPatrol);
}

}  // namespace

void DebugLines::gather(eng::Engine& e, std::vector<LineVertex>& lines) {
  lines.clear();
  Lines l{lines};
  Scratch& s = scratch_;
  s.colliders.clear();
  s.monsters.clear();
  s.enemies.clear();
  s.agents.clear();
  s.mesh.clear();

  // The grid, under the player (or the origin) at its feet, on whole metres.
  eng::Vec3 ground(0);
  if (eng::GameObject* p = e.findWithTag("Player")) ground = p->position();
  // Rounding x and z keeps the lines fixed on whole metres while the player walks: at x = 3.4 the
  // grid spans -12 to 18. The height is not rounded, only raised a centimetre above the feet.
  const float gx = std::round(ground.x), gz = std::round(ground.z), gy = ground.y + 0.01f;
  const float n = static_cast<float>(kGridHalfSize);
  for (int i = -kGridHalfSize; i <= kGridHalfSize; ++i) {
    const float f = static_cast<float>(i);
    l.add({gx + f, gy, gz - n}, {gx + f, gy, gz + n}, debug_colour::kGrid);
    l.add({gx - n, gy, gz + f}, {gx + n, gy, gz + f}, debug_colour::kGrid);
  }

  // A scene without agents has not needed its mesh yet: the view builds it to show it.
  eng::Navigation& nav = eng::navigationOf(e);
  nav.ensureBuilt();
  nav.outline(s.mesh);
  // Points come in pairs, one segment each; writing the test as `i + 1` avoids unsigned underflow
  // on an empty list and ignores an unpaired last point.
  for (size_t i = 0; i + 1 < s.mesh.size(); i += 2) {
    // Lifted a little so that it shows over the floor it lies on.
    const eng::Vec3 lift(0, 0.03f, 0);
    l.add(s.mesh[i] + lift, s.mesh[i + 1] + lift, debug_colour::kNavMesh);
  }

  // Monsters must be collected before the collider loop, which compares each collider with their
  // `trigSphere` to pick the notice colour.
  e.findObjectsOfType(s.monsters);
  e.findObjectsOfType(s.colliders);
  for (const eng::Collider* c : s.colliders) {
    if (!c->isActiveAndEnabled()) continue;
    const bool notice = std::any_of(s.monsters.begin(), s.monsters.end(),
                                    [c](const Monster* m) { return m->trigSphere.get() == c; });
    // Notice is tested first, so a monster's sphere keeps its own colour even when it is also a
    // trigger.
    const float* colour = notice ? debug_colour::kNotice : c->isTrigger ? debug_colour::kTrigger : debug_colour::kSolid;
    if (auto* b = dynamic_cast<const eng::BoxCollider*>(c)) {
      box(l, *b, colour);
    } else if (auto* sp = dynamic_cast<const eng::SphereCollider*>(c)) {
      const eng::Vec3 sc = scaleOf(sp->object().localToWorld());
      // The largest axis scale sets the radius, so an unevenly scaled object still shows a round
      // sphere.
      sphere(l, sp->worldCenter(), sp->radius * std::max({sc.x, sc.y, sc.z}), colour);
    } else if (auto* cc = dynamic_cast<const eng::CharacterController*>(c)) {
      capsule(l, *cc, cc->radius, cc->height, debug_colour::kMover);
    } else if (auto* cap = dynamic_cast<const eng::CapsuleCollider*>(c)) {
      capsule(l, *cap, cap->radius, cap->height, colour);
    }
  }

  for (const Monster* m : s.monsters) route(l, m->destinations, false);
  e.findObjectsOfType(s.enemies);
  for (const enemyAI* en : s.enemies) route(l, en->waypoints, true);

  e.findObjectsOfType(s.agents);
  for (const eng::NavMeshAgent* a : s.agents) {
    if (!a->isActiveAndEnabled()) continue;
    eng::Vec3 from = a->object().position();
    for (const eng::Vec3& corner : a->cornersAhead()) {
      l.add(from + eng::Vec3(0, 0.05f, 0), corner + eng::Vec3(0, 0.05f, 0), debug_colour::kPath);
      // The unlifted corner is carried on, so the 0.05 lift does not add up along the path.
      from = corner;
    }
  }
}

namespace {

const char* kLineVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aColor;
uniform mat4 uViewProj;
out vec3 vColor;
void main() {
  vColor = aColor;
  gl_Position = uViewProj * vec4(aPos, 1.0);
})";

const char* kLineFragment = R"(
in vec3 vColor;
out vec4 fragColor;
void main() { fragColor = vec4(vColor, 1.0); })";

bool compileShader(GLuint s, const std::string& src, std::string& error) {
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok) return true;
  char log[1024];
  glGetShaderInfoLog(s, sizeof log, nullptr, log);
  error = std::string("debug lines: ") + log;
  return false;
}

}  // namespace

bool LinePass::init(bool gles, std::string& error) {
  // GLSL needs the version directive before anything else, so it is prepended here and the shader
  // bodies carry none.
  const std::string head = gles ? "#version 300 es\nprecision highp float;\n" : "#version 330 core\n";
  const GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
  // The vertex shader's failure skips the fragment shader, so `error` keeps the first message.
  const bool compiled = compileShader(v, head + kLineVertex, error) && compileShader(f, head + kLineFragment, error);
  if (compiled) {
    program_ = glCreateProgram();
    glAttachShader(program_, v);
    glAttachShader(program_, f);
    glLinkProgram(program_);
  }
  // Once attached, a shader lives on until the program lets go of it, so both can be released here
  // whether or not compiling worked.
  glDeleteShader(v);
  glDeleteShader(f);
  if (!compiled) return false;
  GLint ok = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &ok);
  if (!ok) {
    error = "debug lines: the shader does not link";
    return false;
  }
  uViewProj_ = glGetUniformLocation(program_, "uViewProj");
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  constexpr GLsizei stride = sizeof(LineVertex);
  // The pointer calls record the buffer bound at that moment, so `vbo_` has to be bound first.
  // Locations 0 and 1 match the vertex shader's inputs.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(LineVertex, r)));
  glEnableVertexAttribArray(1);
  glBindVertexArray(0);
  return true;
}

void LinePass::draw(const eng::Mat4& viewProj, const std::vector<LineVertex>& lines, int width, int height) {
  if (!program_ || lines.empty()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glUseProgram(program_);
  glUniformMatrix4fv(uViewProj_, 1, GL_FALSE, &viewProj[0][0]);
  glBindVertexArray(vao_);
  // The vertex array does not restore the GL_ARRAY_BUFFER binding, which the uploads below write
  // through.
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  const auto bytes = static_cast<GLsizeiptr>(lines.size() * sizeof(LineVertex));
  // Capacity counts vertices and starts at 0, so the first non-empty draw allocates the store.
  // After a smaller upload old vertices remain past the end, but the draw count leaves them out.
  if (lines.size() > capacity_) {
    // Grows to what the view needs and stays: a steady view uploads into the same store.
    glBufferData(GL_ARRAY_BUFFER, bytes, lines.data(), GL_DYNAMIC_DRAW);
    capacity_ = lines.size();
  } else {
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, lines.data());
  }
  glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(lines.size()));
  glBindVertexArray(0);
  glUseProgram(0);
}

const std::string& liveCameraName(eng::Engine& e) {
  // Static, so that the returned reference outlives the call.
  static const std::string none = "none";
  eng::Camera* main = eng::Camera::main(e);
  if (!main) return none;
  // A brain with no live virtual camera falls through to the main camera's name.
  if (auto* brain = main->object().getComponent<eng::CameraBrain>())
    if (const eng::VirtualCamera* live = brain->live()) return live->object().name();
  return main->object().name();
}

}  // namespace app
