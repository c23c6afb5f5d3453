// Forward rendering of the scene's renderers with the game's lights.
#include "app/desktop/renderer.h"

#include <epoxy/gl.h>

#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "engine/media/media.h"

namespace app {

namespace {

const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat4 uViewProj;
out vec3 vPos;
out vec3 vNormal;
void main() {
  vec4 w = uModel * vec4(aPos, 1.0);
  vPos = w.xyz;
  vNormal = normalize(mat3(transpose(inverse(uModel))) * aNormal);
  gl_Position = uViewProj * w;
})";

const char* kFragment = R"(#version 330 core
in vec3 vPos;
in vec3 vNormal;
out vec4 fragColor;
uniform vec4 uColor;
uniform vec3 uEmission;
uniform vec3 uEye;
uniform int uLightCount;
uniform vec4 uLightPos[16];    // xyz position, w range
uniform vec4 uLightColor[16];  // rgb colour times intensity, w: 1 spot
uniform vec4 uLightDir[16];    // xyz direction of a spot, w cos of its half angle
uniform vec3 uAmbient;
uniform vec3 uFogColor;
uniform float uFogDensity;
void main() {
  vec3 n = normalize(vNormal);
  vec3 light = uAmbient;
  for (int i = 0; i < uLightCount; ++i) {
    vec3 d = uLightPos[i].xyz - vPos;
    float dist = length(d);
    vec3 l = d / max(dist, 1e-4);
    float att = clamp(1.0 - dist / uLightPos[i].w, 0.0, 1.0);
    att *= att;
    float cone = 1.0;
    if (uLightColor[i].w > 0.5) {
      float c = dot(-l, normalize(uLightDir[i].xyz));
      cone = smoothstep(uLightDir[i].w, mix(uLightDir[i].w, 1.0, 0.3), c);
    }
    light += uLightColor[i].rgb * max(dot(n, l), 0.0) * att * cone;
  }
  vec3 c = uColor.rgb * light + uEmission;
  float f = exp(-uFogDensity * length(vPos - uEye));
  fragColor = vec4(mix(uFogColor, c, f), uColor.a);
})";

struct Mesh {
  GLuint vao = 0, vbo = 0;
  GLsizei count = 0;
};

void push(std::vector<float>& v, eng::Vec3 p, eng::Vec3 n) { v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z}); }

std::vector<float> boxVerts() {
  std::vector<float> v;
  const eng::Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const auto& n : normals) {
    const eng::Vec3 u = std::abs(n.y) > 0.5f ? eng::Vec3(1, 0, 0) : eng::Vec3(0, 1, 0);
    const eng::Vec3 w = glm::cross(n, u);
    const eng::Vec3 c = n * 0.5f;
    const eng::Vec3 q[4] = {c - u * 0.5f - w * 0.5f, c + u * 0.5f - w * 0.5f, c + u * 0.5f + w * 0.5f, c - u * 0.5f + w * 0.5f};
    for (int i : {0, 1, 2, 0, 2, 3}) push(v, q[i], n);
  }
  return v;
}

std::vector<float> sphereVerts(int slices, int stacks, float stretch) {
  std::vector<float> v;
  auto at = [&](int i, int j) {
    const float th = static_cast<float>(i) / static_cast<float>(slices) * 2 * std::numbers::pi_v<float>;
    const float ph = static_cast<float>(j) / static_cast<float>(stacks) * std::numbers::pi_v<float>;
    const eng::Vec3 n{std::sin(ph) * std::cos(th), std::cos(ph), std::sin(ph) * std::sin(th)};
    return std::pair{eng::Vec3(n.x * 0.5f, n.y * 0.5f * stretch, n.z * 0.5f), n};
  };
  for (int i = 0; i < slices; ++i)
    for (int j = 0; j < stacks; ++j) {
      auto a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      for (auto& p : {a, c, b, a, d, c}) push(v, p.first, p.second);
    }
  return v;
}

std::vector<float> cylinderVerts(int slices) {
  std::vector<float> v;
  for (int i = 0; i < slices; ++i) {
    const float a0 = static_cast<float>(i) / static_cast<float>(slices) * 2 * std::numbers::pi_v<float>;
    const float a1 = static_cast<float>(i + 1) / static_cast<float>(slices) * 2 * std::numbers::pi_v<float>;
    const eng::Vec3 n0{std::cos(a0), 0, std::sin(a0)}, n1{std::cos(a1), 0, std::sin(a1)};
    const eng::Vec3 b0 = n0 * 0.5f + eng::Vec3(0, -0.5f, 0), b1 = n1 * 0.5f + eng::Vec3(0, -0.5f, 0);
    const eng::Vec3 t0 = b0 + eng::Vec3(0, 1, 0), t1 = b1 + eng::Vec3(0, 1, 0);
    push(v, b0, n0), push(v, t1, n1), push(v, b1, n1), push(v, b0, n0), push(v, t0, n0), push(v, t1, n1);
    push(v, {0, 0.5f, 0}, {0, 1, 0}), push(v, t1, {0, 1, 0}), push(v, t0, {0, 1, 0});
    push(v, {0, -0.5f, 0}, {0, -1, 0}), push(v, b0, {0, -1, 0}), push(v, b1, {0, -1, 0});
  }
  return v;
}

std::vector<float> planeVerts() {
  std::vector<float> v;
  const eng::Vec3 q[4] = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
  for (int i : {0, 2, 1, 0, 3, 2}) push(v, q[i], {0, 1, 0});
  return v;
}

GLuint compile(GLenum type, const char* src, std::string& error) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    error = log;
  }
  return s;
}

}  // namespace

struct Target {
  GLuint fbo = 0, color = 0, depth = 0;
  int w = 0, h = 0;
};

struct Renderer3D::Impl {
  GLuint program = 0;
  std::map<uint64_t, Target> targets;
  void drawScene(eng::Engine& e, eng::Camera* cam, int width, int height);
  std::map<std::string, Mesh> meshes;
  GLint uModel, uViewProj, uColor, uEmission, uEye, uLightCount, uLightPos, uLightColor, uLightDir, uAmbient, uFogColor,
      uFogDensity;

  Mesh make(const std::vector<float>& v) {
    Mesh m;
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(1);
    m.count = static_cast<GLsizei>(v.size() / 6);
    return m;
  }
};

Renderer3D::Renderer3D() : impl_(std::make_unique<Impl>()) {}
Renderer3D::~Renderer3D() = default;

bool Renderer3D::init(std::string& error) {
  Impl& m = *impl_;
  GLuint vs = compile(GL_VERTEX_SHADER, kVertex, error);
  GLuint fs = compile(GL_FRAGMENT_SHADER, kFragment, error);
  if (!error.empty()) return false;
  m.program = glCreateProgram();
  glAttachShader(m.program, vs);
  glAttachShader(m.program, fs);
  glLinkProgram(m.program);
  GLint ok = 0;
  glGetProgramiv(m.program, GL_LINK_STATUS, &ok);
  if (!ok) {
    error = "shader link failed";
    return false;
  }
  for (auto [name, ptr] : std::initializer_list<std::pair<const char*, GLint*>>{
           {"uModel", &m.uModel}, {"uViewProj", &m.uViewProj}, {"uColor", &m.uColor}, {"uEmission", &m.uEmission},
           {"uEye", &m.uEye}, {"uLightCount", &m.uLightCount}, {"uLightPos", &m.uLightPos},
           {"uLightColor", &m.uLightColor}, {"uLightDir", &m.uLightDir}, {"uAmbient", &m.uAmbient},
           {"uFogColor", &m.uFogColor}, {"uFogDensity", &m.uFogDensity}})
    *ptr = glGetUniformLocation(m.program, name);
  m.meshes["box"] = m.make(boxVerts());
  m.meshes["quad"] = m.meshes["box"];
  m.meshes["plane"] = m.make(planeVerts());
  m.meshes["sphere"] = m.make(sphereVerts(20, 12, 1.0f));
  m.meshes["capsule"] = m.make(sphereVerts(20, 12, 2.0f));
  m.meshes["cylinder"] = m.make(cylinderVerts(20));
  return true;
}

void Renderer3D::draw(eng::Engine& e, int width, int height) { impl_->drawScene(e, eng::Camera::main(e), width, height); }

unsigned Renderer3D::textureOf(uint64_t id) const {
  auto it = impl_->targets.find(id);
  return it == impl_->targets.end() ? 0u : it->second.color;
}

void Renderer3D::renderTargets(eng::Engine& e) {
  std::vector<eng::Camera*> cams;
  e.findObjectsOfType(cams);
  for (eng::Camera* c : cams) {
    if (!c->isActiveAndEnabled() || !c->targetTexture) continue;
    const auto& rt = *c->targetTexture;
    const int w = std::clamp(rt.width, 1, 4096), h = std::clamp(rt.height, 1, 4096);
    Target& t = impl_->targets[rt.id];
    if (!t.fbo || t.w != w || t.h != h) {
      if (t.fbo) {
        glDeleteFramebuffers(1, &t.fbo);
        glDeleteTextures(1, &t.color);
        glDeleteRenderbuffers(1, &t.depth);
      }
      t.w = w;
      t.h = h;
      glGenFramebuffers(1, &t.fbo);
      glGenTextures(1, &t.color);
      glBindTexture(GL_TEXTURE_2D, t.color);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glGenRenderbuffers(1, &t.depth);
      glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
      glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    impl_->drawScene(e, c, w, h);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Renderer3D::Impl::drawScene(eng::Engine& e, eng::Camera* cam, int width, int height) {
  Impl& m = *this;
  const eng::Color bg = cam ? cam->background : eng::Color{0, 0, 0, 1};
  glViewport(0, 0, width, height);
  glClearColor(bg.r, bg.g, bg.b, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!cam) return;
  const eng::GameObject& co = cam->object();
  const eng::Vec3 eye = co.position();
  const eng::Mat4 view = glm::lookAtLH(eye, eye + co.forward(), co.up());
  const float aspect = static_cast<float>(width) / static_cast<float>(std::max(height, 1));
  const float os = cam->orthographicSize;
  const eng::Mat4 proj = cam->orthographic
                             ? glm::orthoLH_NO(-os * aspect, os * aspect, -os, os, cam->nearClip, cam->farClip)
                             : glm::perspectiveLH_NO(glm::radians(cam->fieldOfView), aspect, cam->nearClip, cam->farClip);
  const eng::Mat4 viewProj = proj * view;

  // Lights: the enabled ones on active objects, nearest first.
  std::vector<eng::Light*> lights;
  e.findObjectsOfType(lights);
  std::erase_if(lights, [](eng::Light* l) { return !l->isActiveAndEnabled() || l->intensity <= 0; });
  std::sort(lights.begin(), lights.end(), [&](eng::Light* a, eng::Light* b) {
    return glm::distance(a->object().position(), eye) < glm::distance(b->object().position(), eye);
  });
  if (lights.size() > 16) lights.resize(16);
  std::vector<float> pos, col, dir;
  for (eng::Light* l : lights) {
    const eng::Vec3 p = l->object().position(), d = l->object().forward();
    pos.insert(pos.end(), {p.x, p.y, p.z, std::max(l->range, 0.1f)});
    col.insert(col.end(), {l->color.r * l->intensity, l->color.g * l->intensity, l->color.b * l->intensity,
                           l->type == eng::LightType::Spot ? 1.0f : 0.0f});
    dir.insert(dir.end(), {d.x, d.y, d.z, std::cos(glm::radians(l->spotAngle * 0.5f))});
  }

  glEnable(GL_DEPTH_TEST);
  // No face culling: the primitives are drawn from both sides, whatever the handedness of the view.
  glUseProgram(m.program);
  glUniformMatrix4fv(m.uViewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
  glUniform3f(m.uEye, eye.x, eye.y, eye.z);
  glUniform1i(m.uLightCount, static_cast<GLint>(lights.size()));
  if (!lights.empty()) {
    glUniform4fv(m.uLightPos, static_cast<GLsizei>(lights.size()), pos.data());
    glUniform4fv(m.uLightColor, static_cast<GLsizei>(lights.size()), col.data());
    glUniform4fv(m.uLightDir, static_cast<GLsizei>(lights.size()), dir.data());
  }
  // A camera drawing into a texture is the map: lit evenly and without fog, so it reads.
  const bool map = cam->targetTexture != nullptr;
  glUniform3f(m.uAmbient, map ? 0.55f : 0.035f, map ? 0.55f : 0.035f, map ? 0.6f : 0.045f);
  glUniform3f(m.uFogColor, bg.r, bg.g, bg.b);
  glUniform1f(m.uFogDensity, map ? 0.0f : 0.06f);

  std::vector<eng::Renderer*> renderers;
  e.findObjectsOfType(renderers);
  auto drawRenderer = [&](eng::Renderer* r, float alpha) {
    auto it = m.meshes.find(r->mesh);
    if (it == m.meshes.end()) return;
    const eng::Material mat = r->materials.empty() ? eng::Material{"Default", {0.8f, 0.8f, 0.8f, 1}} : r->materials[0];
    const eng::Mat4 model = r->object().localToWorld();
    glUniformMatrix4fv(m.uModel, 1, GL_FALSE, glm::value_ptr(model));
    glUniform4f(m.uColor, mat.color.r, mat.color.g, mat.color.b, mat.color.a * alpha);
    glUniform3f(m.uEmission, mat.emission.r * alpha, mat.emission.g * alpha, mat.emission.b * alpha);
    glBindVertexArray(it->second.vao);
    glDrawArrays(GL_TRIANGLES, 0, it->second.count);
  };
  // Opaque first; models the live camera fades (the player's body when the camera is close)
  // are blended over them afterwards, without writing depth, and skipped once invisible. The
  // map camera shows them opaque.
  std::vector<eng::Renderer*> faded;
  for (eng::Renderer* r : renderers) {
    if (!r->isActiveAndEnabled() || !cam->draws(r->object().layer())) continue;
    if (!map && r->fade < 1) {
      if (r->fade > 0.01f) faded.push_back(r);
      continue;
    }
    drawRenderer(r, 1);
  }
  if (!faded.empty()) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (eng::Renderer* r : faded) drawRenderer(r, r->fade);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  // Particle systems while they play: small glowing specks thrown out from their object.
  std::vector<eng::ParticleSystem*> systems;
  e.findObjectsOfType(systems);
  for (eng::ParticleSystem* p : systems) {
    if (!p->isActiveAndEnabled() || !p->isPlaying() || !cam->draws(p->object().layer())) continue;
    const eng::Vec3 at = p->object().position();
    const float t = static_cast<float>(p->time());
    glUniform4f(m.uColor, p->color.r, p->color.g, p->color.b, 1);
    glUniform3f(m.uEmission, p->color.r * 0.6f, p->color.g * 0.6f, p->color.b * 0.6f);
    glBindVertexArray(m.meshes["box"].vao);
    for (int i = 0; i < 24; ++i) {
      const float a = static_cast<float>(i) * 2.39996f, u = std::fmod(static_cast<float>(i) * 0.618f, 1.0f);
      const eng::Vec3 d{std::cos(a) * u, 0.6f + u, std::sin(a) * u};
      const eng::Vec3 q = at + d * t * 1.5f + eng::Vec3(0, -2.0f * t * t, 0);
      const eng::Mat4 model = glm::scale(glm::translate(eng::Mat4(1), q), eng::Vec3(0.06f));
      glUniformMatrix4fv(m.uModel, 1, GL_FALSE, glm::value_ptr(model));
      glDrawArrays(GL_TRIANGLES, 0, m.meshes["box"].count);
    }
  }
  glBindVertexArray(0);
  glDisable(GL_DEPTH_TEST);
}

}  // namespace app
