// Forward rendering of the scene's renderers with the game's lights, on either GL context.
// One shader source per program; a header chooses the GLSL dialect and the quality level.
#include "app/desktop/renderer.h"

#include "app/desktop/gl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "app/desktop/figure.h"
#include "app/desktop/figure_surface.h"
#include "app/desktop/model_surface.h"
#include "app/desktop/props.h"
#include "app/desktop/surfaces.h"
#include "engine/media/media.h"
#include "threats/monster.h"

namespace app {

// Draws the scene as seen by a camera, at one of two quality levels that share their shader
// sources. For each view, drawScene collects the renderers, makes meshes for new models, poses the
// figures, picks the nearest lights, fills the shadow map when the high path has a spot to cast
// it, and then draws the opaque objects, the blended ones and the particles. The low path writes
// display colours straight to the bound framebuffer; the high path writes linear light to a
// smaller picture, which post() blooms, tone maps and scales up. Impl holds the GL objects and the
// lists reused from frame to frame. init must succeed, with a GL context current, before the
// drawing calls.
bool parseQuality(const std::string& text, Quality& out) {
  if (text == "low") out = Quality::Low;
  else if (text == "high") out = Quality::High;
  else return false;
  return true;
}

// The names are those parseQuality reads, so a setting written out with one comes back as the same
// value.
const char* qualityName(Quality q) { return q == Quality::High ? "high" : "low"; }

namespace {

// Must equal the size of the light arrays in kSceneFragment, where 16 is written out by hand:
// gatherLights cuts its list to this number, and a larger one would send lights the shader has no
// room for.
constexpr int kMaxLights = 16;
// Width and height in texels. drawScene derives uShadowTexel from it (1/512), which sets how far
// apart shadowAt takes its four samples, so a larger map gives sharper shadow edges too.
constexpr int kShadowSize = 512;
// The bloom buffers take the window's size divided by this, not the scene picture's: for a
// 1920x1080 window the scene is drawn at 1440x810 and the bloom at 480x270.
constexpr int kBloomDivisor = 4;

// The scene pass. HIGH adds linear lighting, surface detail, the flashlight's shadow and cookie,
// highlights and a denser fog; without it this is the plain display-space shading.
const char* kSceneVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in float aBone;
layout(location = 3) in vec4 aBones;
layout(location = 4) in vec4 aWeights;
layout(location = 5) in vec4 aTint;
layout(location = 6) in float aGlow;
uniform mat4 uModel;
uniform mat3 uNormalMat;
uniform float uGlowAll;
uniform mat4 uViewProj;
uniform mat4 uBones[11];
uniform int uSkinned;
out vec3 vPos;
out vec3 vNormal;
out vec4 vTint;
out float vGlow;
#if HIGH
uniform mat4 uShadowMat;
out vec4 vShadow;
#endif
void main() {
  // A vertex follows its one bone (1) or its four weighted bones (2).
  vec4 p = vec4(aPos, 1.0);
  vec3 n = aNormal;
  if (uSkinned == 1) {
    mat4 b = uBones[int(aBone + 0.5)];
    p = b * p;
    n = mat3(b) * n;
  } else if (uSkinned == 2) {
    mat4 b = uBones[int(aBones.x + 0.5)] * aWeights.x + uBones[int(aBones.y + 0.5)] * aWeights.y +
             uBones[int(aBones.z + 0.5)] * aWeights.z + uBones[int(aBones.w + 0.5)] * aWeights.w;
    p = b * p;
    n = mat3(b) * n;
  }
  vTint = aTint;
  vec4 w = uModel * p;
  vPos = w.xyz;
  vNormal = uNormalMat * n;
  vGlow = max(aGlow, uGlowAll);
#if HIGH
  vShadow = uShadowMat * w;
#endif
  gl_Position = uViewProj * w;
})";

// Each light fades with the square of its remaining range: at half its range it gives (1 - 0.5)^2
// = 0.25 of its colour, and at its range nothing, so the lists may drop lights that do not reach.
// A pattern texel holds relief in r and g, albedo in b and gloss in a, with about 0.5 meaning no
// change. The pattern is laid in world space by the axis the normal follows most, so scaling an
// object does not stretch it. Fog is mixed in before uOutScale, hence uFogColor is passed
// unscaled.
const char* kSceneFragment = R"(
in vec3 vPos;
in vec3 vNormal;
in vec4 vTint;  // rgb times the material's colour; a: how much of a spot an eye throws back
in float vGlow;
out vec4 fragColor;
uniform vec4 uColor;
uniform vec3 uEmission;
uniform vec3 uEye;
uniform int uLightCount;
uniform vec4 uLightPos[16];    // xyz position, w range
uniform vec4 uLightColor[16];  // rgb colour times intensity, w: 1 spot
uniform vec4 uLightDir[16];    // xyz direction of a spot, w cos of its half angle
uniform vec3 uAmbient;
uniform float uHalo;
uniform vec3 uFogColor;
uniform float uFogDensity;
uniform sampler2D uPattern;
uniform float uPatternScale;
uniform float uPatternOn;
// World-space coordinates of the pattern on the face the normal n points from.
vec2 patternUv(vec3 n) {
  vec3 an = abs(n);
  if (an.x > an.y && an.x > an.z) return vPos.zy;
  if (an.y > an.z) return vPos.xz;
  return vPos.xy;
}
#if HIGH
in vec4 vShadow;
uniform float uSpecular;
uniform sampler2DShadow uShadowMap;
uniform int uShadowLight;      // index of the light with the shadow map, -1 none
uniform float uShadowTexel;
uniform float uCookieScale;    // projected radius of the cone's edge, in shadow-map units
uniform float uOutScale;

float shadowAt(vec3 s) {
  float o = uShadowTexel * 0.9;
  float sum = texture(uShadowMap, vec3(s.xy + vec2(-o, -o * 0.4), s.z));
  sum += texture(uShadowMap, vec3(s.xy + vec2(o, o * 0.4), s.z));
  sum += texture(uShadowMap, vec3(s.xy + vec2(-o * 0.4, o), s.z));
  sum += texture(uShadowMap, vec3(s.xy + vec2(o * 0.4, -o), s.z));
  return sum * 0.25;
}

// The flashlight's lens: a hot centre, a faint bright ring and a dark one, a few smudges.
float cookie(vec2 p) {
  float r = length(p) / uCookieScale;
  float a = atan(p.y, p.x);
  float c = 0.88 + 0.22 * exp(-r * r * 10.0);
  c += 0.12 * exp(-pow((r - 0.62) / 0.07, 2.0));
  c -= 0.14 * exp(-pow((r - 0.8) / 0.05, 2.0));
  c *= 1.0 - 0.06 * sin(a * 5.0 + r * 11.0) * r;
  return c;
}
#endif
void main() {
  vec3 n = normalize(vNormal);
  vec3 v = normalize(uEye - vPos);
#if HIGH
  // Tints are display colours like the materials'; the linear path takes them linear.
  vec3 albedo = uColor.rgb * pow(vTint.rgb, vec3(2.2));
#else
  vec3 albedo = uColor.rgb * vTint.rgb;
#endif
#if HIGH
  if (dot(n, v) < 0.0) n = -n;
  float gloss = uSpecular;
  if (uPatternOn > 0.5) {
    vec3 an = abs(n);
    vec2 uv = patternUv(n);
    vec3 t;
    vec3 b;
    if (an.x > an.y && an.x > an.z) { t = vec3(0.0, 0.0, 1.0); b = vec3(0.0, 1.0, 0.0); }
    else if (an.y > an.z) { t = vec3(1.0, 0.0, 0.0); b = vec3(0.0, 0.0, 1.0); }
    else { t = vec3(1.0, 0.0, 0.0); b = vec3(0.0, 1.0, 0.0); }
    vec4 s = texture(uPattern, uv * uPatternScale);
    albedo *= s.b * 2.0;
    gloss *= s.a * 2.0;
    n = normalize(n + (s.r * 2.0 - 1.0) * t + (s.g * 2.0 - 1.0) * b);
  }
  vec3 highlight = vec3(0.0);
#else
  // The pattern's albedo only, one lookup: the same surfaces as high quality, without relief.
  if (uPatternOn > 0.5) albedo *= texture(uPattern, patternUv(n) * uPatternScale).b * 2.0;
  vec3 halo = vec3(0.0);
  vec3 ray = vPos - uEye;
  float rayLength = max(length(ray), 1e-4);
  ray /= rayLength;
#endif
  vec3 light = uAmbient;
  vec3 glint = vec3(0.0);
  for (int i = 0; i < uLightCount; ++i) {
    vec3 d = uLightPos[i].xyz - vPos;
    float dist = length(d);
    vec3 l = d / max(dist, 1e-4);
    float att = clamp(1.0 - dist / uLightPos[i].w, 0.0, 1.0);
    att *= att;
    float cone = 1.0;
    if (uLightColor[i].w > 0.5) {
      float c = dot(-l, normalize(uLightDir[i].xyz));
      // A hard rim: the beam ends within about a tenth of its half angle, so a lit cone stands
      // out from the dark around it; a little more light towards the middle.
      float rim = (1.0 - uLightDir[i].w) * 0.1;
      cone = smoothstep(uLightDir[i].w, uLightDir[i].w + rim, c) * (0.8 + 0.2 * smoothstep(uLightDir[i].w, 1.0, c));
#if HIGH
      if (i == uShadowLight && cone * att > 0.0) {
        vec3 s = vShadow.xyz / vShadow.w;
        cone *= shadowAt(s) * cookie(s.xy - 0.5);
      }
#endif
    }
    float lit = max(dot(n, l), 0.0) * att * cone;
    light += uLightColor[i].rgb * lit;
    // An eye in a spot's beam shines back along it, towards a viewer beside the lamp.
    if (vTint.a > 0.0 && uLightColor[i].w > 0.5)
      glint += uLightColor[i].rgb * (att * cone * vTint.a * (0.4 + 3.0 * pow(max(dot(v, l), 0.0), 12.0)));
#if !HIGH
    // A point light's small glow in the air round it, where the view passes close in front of
    // what is drawn (low quality has no bloom): a soft halo a few tens of centimetres wide.
    if (uHalo > 0.5 && uLightColor[i].w < 0.5) {
      vec3 toLight = uLightPos[i].xyz - uEye;
      float along = clamp(dot(toLight, ray), 0.0, rayLength);
      vec3 miss = toLight - ray * along;
      // In front of what is drawn only, and faded out as the view comes within a metre or two of
      // the lamp, where a halo would spread over a wide patch of the picture.
      float near = step(along + 0.05, rayLength) * smoothstep(1.2, 3.0, length(toLight));
      halo += uLightColor[i].rgb * (0.22 * near * exp(-dot(miss, miss) / 0.07));
    }
#endif
#if HIGH
    // Highlights from the flashlight only: it is what shows the surfaces' relief.
    if (i == uShadowLight) {
      vec3 h = normalize(l + v);
      highlight += uLightColor[i].rgb * (pow(max(dot(n, h), 0.0), 40.0) * lit);
    }
#endif
  }
  vec3 c = albedo * (light + glint * 2.0) + uEmission * vGlow;
#if HIGH
  c += highlight * gloss;
  float fd = length(vPos - uEye) * uFogDensity;
  float f = exp(-fd * fd);
  fragColor = vec4(mix(uFogColor, c, f) * uOutScale, uColor.a);
#else
  float f = exp(-uFogDensity * length(vPos - uEye));
  fragColor = vec4(mix(uFogColor, c, f) + halo, uColor.a);
#endif
})";

// Repeats the skinning of kSceneVertex without normals or tints. The two must place a vertex
// alike: a change to one only would part a figure from the shadow it casts.
const char* kDepthVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 2) in float aBone;
layout(location = 3) in vec4 aBones;
layout(location = 4) in vec4 aWeights;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat4 uBones[11];
uniform int uSkinned;
void main() {
  vec4 p = vec4(aPos, 1.0);
  if (uSkinned == 1) p = uBones[int(aBone + 0.5)] * p;
  else if (uSkinned == 2)
    p = (uBones[int(aBones.x + 0.5)] * aWeights.x + uBones[int(aBones.y + 0.5)] * aWeights.y +
         uBones[int(aBones.z + 0.5)] * aWeights.z + uBones[int(aBones.w + 0.5)] * aWeights.w) * p;
  gl_Position = uViewProj * (uModel * p);
})";

// The colour goes nowhere, since the shadow framebuffer has no colour buffer; the depth the
// rasteriser writes is the whole result.
const char* kDepthFragment = R"(
out vec4 fragColor;
void main() { fragColor = vec4(1.0); })";

// Post passes: one triangle over the screen.
const char* kPostVertex = R"(
out vec2 vUv;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  vUv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
})";

// The bright parts of the picture, at a quarter of its size.
const char* kBrightFragment = R"(
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uSrc;
uniform vec2 uTexel;
uniform float uInScale;
uniform float uThreshold;
void main() {
  vec3 c = texture(uSrc, vUv + uTexel * vec2(-1.0, -1.0)).rgb + texture(uSrc, vUv + uTexel * vec2(1.0, -1.0)).rgb +
           texture(uSrc, vUv + uTexel * vec2(-1.0, 1.0)).rgb + texture(uSrc, vUv + uTexel * vec2(1.0, 1.0)).rgb;
  c *= 0.25 / uInScale;
  float m = max(c.r, max(c.g, c.b));
  fragColor = vec4(c * (max(m - uThreshold, 0.0) / max(m, 1e-4)), 1.0);
})";

// A nine-texel blur in five lookups: an offset such as 1.385 lies between two texels, and the
// linear filter set by makeTarget blends them in the right shares. The weights add up to 0.227 + 2
// * 0.316 + 2 * 0.070 = 0.999, so repeated passes hardly darken the picture. uStep points along
// one axis, and post() runs it once for each.
const char* kBlurFragment = R"(
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uSrc;
uniform vec2 uStep;
void main() {
  vec3 c = texture(uSrc, vUv).rgb * 0.227;
  c += (texture(uSrc, vUv + uStep * 1.385).rgb + texture(uSrc, vUv - uStep * 1.385).rgb) * 0.316;
  c += (texture(uSrc, vUv + uStep * 3.231).rgb + texture(uSrc, vUv - uStep * 3.231).rgb) * 0.070;
  fragColor = vec4(c, 1.0);
})";

// Tone map, bloom, the monster's dread (waver, desaturation, noise), vignette, grain, sRGB.
const char* kCompositeFragment = R"(
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uScene;
uniform sampler2D uBloom;
uniform float uInScale;
uniform float uExposure;
uniform float uTime;
uniform float uDread;
uniform vec2 uRes;
float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }
void main() {
  vec2 uv = vUv;
  if (uDread > 0.0)
    uv += uDread * 0.0035 * vec2(sin(uv.y * 37.0 + uTime * 6.0), cos(uv.x * 29.0 + uTime * 4.3));
  vec3 c = texture(uScene, uv).rgb / uInScale + texture(uBloom, uv).rgb * 0.9;
  c *= uExposure;
  c = clamp((c * (2.51 * c + 0.03)) / (c * (2.43 * c + 0.59) + 0.14), 0.0, 1.0);
  float grey = dot(c, vec3(0.2126, 0.7152, 0.0722));
  c = mix(c, vec3(grey), uDread * 0.65);
  vec2 q = vUv - 0.5;
  c *= clamp(1.0 - dot(q, q) * (1.1 + uDread * 1.2), 0.0, 1.0);
  c = pow(c, vec3(1.0 / 2.2));
  vec2 px = floor(vUv * uRes);
  float g = hash(px + vec2(fract(uTime * 7.0) * 131.0, fract(uTime * 3.0) * 71.0)) - 0.5;
  c += g * (0.028 + uDread * 0.09);
  fragColor = vec4(c, 1.0);
})";

// Plain GL handles that are copied by value and not freed by the struct, so two entries may share
// one set of buffers, as "quad" and "box" do. `surface` is borrowed: what it points to must
// outlive the mesh, because skin() reads the bind pose from it at draw time.
struct Mesh {
  GLuint vao = 0, vbo = 0, ebo = 0;  // ebo: indexed (a figure's surface) when not 0
  GLsizei count = 0;
  bool glowMask = false;  // a prop: its vertices say which of them take the emission
  const FigureSurface* surface = nullptr;  // the weighted surface drawn, for its bind pose
};

void drawMesh(const Mesh& m) {
  glBindVertexArray(m.vao);
  // The null pointer is an offset of 0 into the index buffer, which the vertex array remembers; no
  // separate bind of the ebo is needed.
  if (m.ebo) glDrawElements(GL_TRIANGLES, m.count, GL_UNSIGNED_INT, nullptr);
  else glDrawArrays(GL_TRIANGLES, 0, m.count);
}

// Appends the 6 floats that Impl::make expects with its default stride.
void push(std::vector<float>& v, eng::Vec3 p, eng::Vec3 n) { v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z}); }

// A unit cube of 36 vertices. Corners are not shared between faces, so that each face keeps its
// own flat normal.
std::vector<float> boxVerts() {
  std::vector<float> v;
  const eng::Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const auto& n : normals) {
    // `u` must not be parallel to the normal, or the cross product below would be zero and the
    // face would collapse: the top and bottom take x, the sides y. For n = (1, 0, 0), u is y and w
    // is z, and the first corner is (0.5, -0.5, -0.5).
    const eng::Vec3 u = std::abs(n.y) > 0.5f ? eng::Vec3(1, 0, 0) : eng::Vec3(0, 1, 0);
    const eng::Vec3 w = glm::cross(n, u);
    const eng::Vec3 c = n * 0.5f;
    const eng::Vec3 q[4] = {c - u * 0.5f - w * 0.5f, c + u * 0.5f - w * 0.5f, c + u * 0.5f + w * 0.5f, c - u * 0.5f + w * 0.5f};
    for (int i : {0, 1, 2, 0, 2, 3}) push(v, q[i], n);
  }
  return v;
}

// A sphere of diameter 1 whose height is multiplied by `stretch`; 2 gives the capsule, an
// ellipsoid 2 high. `i` runs round the y axis and `j` from the top pole (0) to the bottom one
// (`stacks`). With 20 slices and 12 stacks it makes 20 * 12 * 6 = 1440 vertices.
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
      // At the poles two of the four corners meet, so one of the quad's two triangles has no area
      // and draws nothing; the other closes the cap.
      auto a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      for (auto& p : {a, c, b, a, d, c}) push(v, p.first, p.second);
    }
  return v;
}

// Twelve vertices per slice: two triangles for the side, then one for each cap. The rim's points
// are repeated with the cap's own normal, which keeps the edge sharp while the side is shaded
// round.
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

// A flat square 10 wide at y = 0, facing up. boundsRadius multiplies by 10 for this mesh, so the
// two sizes must change together.
std::vector<float> planeVerts() {
  std::vector<float> v;
  const eng::Vec3 q[4] = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
  for (int i : {0, 2, 1, 0, 3, 2}) push(v, q[i], {0, 1, 0});
  return v;
}

// The GLSL header of a context: its version line, and the precisions ES requires.
std::string header(bool gles, bool high) {
  // #version has to be the first line of a shader, so the source strings leave it out and link()
  // puts this header in front of them.
  std::string h = gles ? "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2DShadow;\n"
                       : "#version 330 core\n";
  // HIGH is defined in both cases, because GLSL does not take an undefined name in #if as 0.
  h += high ? "#define HIGH 1\n" : "#define HIGH 0\n";
  return h;
}

// Hands back the shader even when it failed to compile; the caller learns of the failure from
// `error`, which is left alone on success.
GLuint compile(GLenum type, const std::string& src, std::string& error) {
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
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

// A linked program with its uniforms looked up once by name.
struct Program {
  GLuint id = 0;
  // std::less<> lets operator[] search with a string_view without building a string for each
  // lookup.
  std::map<std::string, GLint, std::less<>> uniforms;
  GLint operator[](std::string_view name) const {
    auto it = uniforms.find(name);
    // GL ignores a set of uniform location -1. Callers may therefore set a uniform that a program
    // lacks or that its compiler dropped, such as uSpecular in the low program, without asking
    // first.
    return it == uniforms.end() ? -1 : it->second;
  }
  // The uniforms set per draw, looked up once.
  GLint uGlowAll = -1, uModel = -1, uNormalMat = -1, uColor = -1, uEmission = -1, uSpecular = -1, uPatternOn = -1, uPatternScale = -1, uLightCount = -1, uShadowLight = -1, uLightPos = -1, uLightColor = -1, uLightDir = -1, uSkinned = -1, uBones = -1;
  // Must run once `uniforms` is filled, at the end of link(). These members save a map search for
  // each object drawn; a new per-draw uniform needs a line here as well as its member, or it stays
  // at -1 and its sets are ignored.
  void cacheHot() {
    uGlowAll = (*this)["uGlowAll"];
    uSkinned = (*this)["uSkinned"];
    uBones = (*this)["uBones"];
    uModel = (*this)["uModel"];
    uNormalMat = (*this)["uNormalMat"];
    uColor = (*this)["uColor"];
    uEmission = (*this)["uEmission"];
    uSpecular = (*this)["uSpecular"];
    uPatternOn = (*this)["uPatternOn"];
    uPatternScale = (*this)["uPatternScale"];
    uLightCount = (*this)["uLightCount"];
    uShadowLight = (*this)["uShadowLight"];
    uLightPos = (*this)["uLightPos"];
    uLightColor = (*this)["uLightColor"];
    uLightDir = (*this)["uLightDir"];
  }
};

// `error` must be empty on entry, since its being filled is how a failed compile is noticed. On
// success the program is ready, with its uniforms looked up.
bool link(Program& p, const std::string& head, const char* vs, const char* fs, std::string& error) {
  GLuint v = compile(GL_VERTEX_SHADER, head + vs, error);
  if (!error.empty()) return false;
  GLuint f = compile(GL_FRAGMENT_SHADER, head + fs, error);
  if (!error.empty()) return false;
  p.id = glCreateProgram();
  glAttachShader(p.id, v);
  glAttachShader(p.id, f);
  glLinkProgram(p.id);
  // Deleting now only marks the shaders: GL keeps them while they are attached to the program and
  // frees them with it.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024];
    glGetProgramInfoLog(p.id, sizeof log, nullptr, log);
    error = std::string("shader link failed: ") + log;
    return false;
  }
  GLint count = 0;
  glGetProgramiv(p.id, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[128];
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(p.id, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
    std::string n = name;
    // GL reports an array as "uBones[0]"; cutting at the bracket stores it as "uBones", which
    // glGetUniformLocation accepts for the first element. The uploads then pass a count to fill
    // the rest.
    if (auto at = n.find('['); at != std::string::npos) n.resize(at);
    p.uniforms[n] = glGetUniformLocation(p.id, n.c_str());
  }
  p.cacheHot();
  return true;
}

// Designer colours are written as they look; the high path lights in linear space.
eng::Vec3 linear(const eng::Color& c) {
  // Negative parts are raised to 0 first, as pow of a negative base with exponent 2.2 gives NaN. A
  // channel of 0.5 becomes about 0.218. Values above 1 are kept, and alpha is not converted:
  // callers take it from the colour itself.
  return {std::pow(std::max(c.r, 0.0f), 2.2f), std::pow(std::max(c.g, 0.0f), 2.2f), std::pow(std::max(c.b, 0.0f), 2.2f)};
}

// Zero handles mean nothing is allocated. w and h record the size the buffers were made for, which
// callers compare with the size they want before asking makeTarget for new ones.
struct Target {
  GLuint fbo = 0, color = 0, depth = 0;
  int w = 0, h = 0;
};

// Works on an empty target too, and resets it to zero handles, so releasing twice does no harm.
void release(Target& t) {
  if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
  if (t.color) glDeleteTextures(1, &t.color);
  if (t.depth) glDeleteRenderbuffers(1, &t.depth);
  t = {};
}

// A colour texture (linear filtered, clamped) with an optional depth buffer, as one framebuffer.
void makeTarget(Target& t, int w, int h, GLenum internal, GLenum format, GLenum type, bool depth) {
  // A target that is already in use is freed first, so the same one can be resized by calling
  // again. Texture ids may change: whoever shows the picture should ask textureOf anew rather than
  // keep the id.
  release(t);
  t.w = w;
  t.h = h;
  glGenFramebuffers(1, &t.fbo);
  glGenTextures(1, &t.color);
  glBindTexture(GL_TEXTURE_2D, t.color);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, format, type, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The new framebuffer stays bound on return; callers bind the one they mean to draw into
  // afterwards.
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
  if (depth) {
    glGenRenderbuffers(1, &t.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
  }
}

// What one frame's scene pass needs to know of the lights.
struct LightSet {
  // Four floats per light in the same order in all three lists, laid out as uLightPos, uLightColor
  // and uLightDir read them: position and range, colour and spot flag, direction and cosine of the
  // half angle.
  std::vector<float> pos, col, dir;
  int count = 0;
  int shadowed = -1;  // index of the light that casts the shadow map
  eng::Mat4 shadowViewProj{1};
  // Half the shadow map's width would put the cone's edge on the map's border; gatherLights
  // computes a smaller value for the spot it picks.
  float cookieScale = 0.5f;
};

// The radius of a renderer's bounding sphere: the scaled unit primitive (the plane is 10 wide).
float boundsRadius(const eng::Mat4& model, const std::string& mesh) {
  // The lengths of the matrix's first three columns are the scales along the object's axes,
  // whatever its rotation. Half the length of that vector is half the box's diagonal: scales 3, 4
  // and 12 give 13, so a radius of 6.5.
  const eng::Vec3 axes(glm::length(eng::Vec3(model[0])), glm::length(eng::Vec3(model[1])), glm::length(eng::Vec3(model[2])));
  const bool tall = mesh == "capsule" || mesh == "humanoid" || mesh == "monster" || mesh == "watcher";
  // Errs on the large side: an unscaled plane gets 0.5 * 1.73 * 10 = 8.66, where its corners are
  // 7.07 from the centre. Too large a value only costs some drawing, while too small a one would
  // make objects vanish at the screen's edge or lose lights.
  return 0.5f * glm::length(axes) * (mesh == "plane" ? 10.0f : tall ? 2.0f : 1.0f);
}

}  // namespace

struct Renderer3D::Impl {
  bool gles = false;
  Quality quality = Quality::High;
  Program low, high, depth, bright, blur, composite;
  // Meshes by the name a renderer gives: primitives, figures and props from init, and the assets'
  // models from addModels. Pointers to entries stay valid as more are added, which std::map
  // guarantees and meshOf's callers rely on.
  std::map<std::string, Mesh> meshes;
  // Laid-out props by a hash of their name and PropLayout, made the first time one is drawn.
  std::map<uint64_t, Mesh> laidOut;
  const Mesh* meshOf(const eng::Renderer& r);
  // One per render texture, by its id; filled by renderTargets and read by textureOf.
  std::map<uint64_t, Target> targets;
  std::map<std::string, GLuint> patterns;
  // Has no attributes. The post passes make their triangle from gl_VertexID, yet a core profile
  // still wants a vertex array bound to draw.
  GLuint emptyVao = 0;
  // High quality's own buffers: the shadow map, the linear picture and two bloom halves.
  GLuint shadowFbo = 0, shadowTex = 0;
  Target hdr, bloomA, bloomB;
  GLenum hdrInternal = GL_RGBA16F, hdrType = GL_HALF_FLOAT;
  float hdrScale = 1;  // the linear picture is stored times this (a fraction when only 8 bits)
  // These lists are members rather than locals so that their memory is reused from frame to frame.
  // The pointers in them belong to the engine and are gathered afresh before use.
  std::vector<eng::Renderer*> renderers;
  std::vector<eng::Light*> lights;
  std::vector<eng::ParticleSystem*> systems;
  std::vector<eng::Camera*> cams;
  std::vector<Monster*> monsters;
  std::vector<eng::Renderer*> blended;

  // Vertices of 6 floats (position, normal), or 7: a figure's with its bone, or (`glowMask`) a
  // prop's with the share of the emission it takes.
  Mesh make(const std::vector<float>& v, int stride = 6, bool glowMask = false) {
    // Uploads the vertices once and records their layout in a vertex array, which is left bound.
    // Attributes not enabled here take GL's current value instead, which is how a mesh without a
    // tint gets the one set for attribute 5.
    Mesh m;
    const GLsizei bytes = static_cast<GLsizei>(stride * sizeof(float));
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, bytes, nullptr);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, bytes, reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(1);
    // Figures and props can have the same stride, and the seventh float means a bone in one and a
    // glow share in the other. The flag is therefore tested before the stride.
    if (glowMask) {
      glVertexAttribPointer(6, 1, GL_FLOAT, GL_FALSE, bytes, reinterpret_cast<void*>(6 * sizeof(float)));
      glEnableVertexAttribArray(6);
      m.glowMask = true;
    } else if (stride == kFigureStride) {
      glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, bytes, reinterpret_cast<void*>(6 * sizeof(float)));
      glEnableVertexAttribArray(2);
    }
    // Vertices, not floats: 252 floats at a stride of 7 are 36 vertices.
    m.count = static_cast<GLsizei>(v.size() / static_cast<size_t>(stride));
    return m;
  }
  // A smooth surface: indexed, with four bone weights and a tint per vertex.
  Mesh make(const FigureSurface& s) {
    Mesh m;
    const GLsizei bytes = static_cast<GLsizei>(kSurfaceStride * sizeof(float));
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ebo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(s.vertices.size() * sizeof(float)), s.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(s.indices.size() * sizeof(uint32_t)), s.indices.data(), GL_STATIC_DRAW);
    // Indexed by attribute location: position, normal, nothing at 2 (the single bone of the other
    // layout), bones, weights, tint. The offset grows by the sizes used, so the surface's vertices
    // must hold these 18 floats in this order.
    const int sizes[6] = {3, 3, 0, 4, 4, 4};
    size_t offset = 0;
    for (GLuint a = 0; a < 6; ++a) {
      if (!sizes[a]) continue;
      glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, bytes, reinterpret_cast<void*>(offset * sizeof(float)));
      glEnableVertexAttribArray(a);
      offset += static_cast<size_t>(sizes[a]);
    }
    // Unbound before other code binds an index buffer, as that binding would be stored in this
    // vertex array and replace its own.
    glBindVertexArray(0);
    m.count = static_cast<GLsizei>(s.indices.size());
    m.surface = &s;
    return m;
  }

  // The figures' motions, by renderer, and this frame's poses.
  std::map<const eng::Renderer*, FigureMotion> motions;
  // Having an entry here is what makes a renderer skinned: skin() draws those without one as
  // rigid. Refilled by poseFigures for each view drawn.
  std::map<const eng::Renderer*, FigurePose> poses;
  void poseFigures(eng::Engine& e);
  // Models of the assets (glTF files), made into meshes the first time a renderer draws one.
  std::map<std::string, std::unique_ptr<FigureSurface>> modelSurfaces;
  // Radii of the assets' models at scale 1, which outsideView prefers to the estimate of
  // boundsRadius.
  std::map<std::string, float> modelRadii;
  void addModels(eng::Engine& e);
  // Sets the program's skinning for `r` drawn with `mesh`: its bones when it is a figure, else
  // none; a weighted surface takes its bones relative to its bind pose.
  void skin(const Program& p, const eng::Renderer* r, const Mesh& mesh) {
    // Sets uSkinned in both cases, because a uniform keeps its value between draws and a crate
    // drawn after a figure would otherwise be bent by the figure's bones.
    auto it = poses.find(r);
    if (it == poses.end()) {
      glUniform1i(p.uSkinned, 0);
      return;
    }
    glUniform1i(p.uSkinned, mesh.surface ? 2 : 1);
    // A weighted surface's vertices are stored in the bind pose, so its matrices must first undo
    // that pose; one-bone vertices take the pose's matrices as they are.
    const FigurePose bones = mesh.surface ? skinMatrices(*mesh.surface, it->second) : it->second;
    // Sends kBoneCount matrices from consecutive memory. The count has to fit uBones[11], which
    // both vertex shaders declare with a fixed size.
    glUniformMatrix4fv(p.uBones, kBoneCount, GL_FALSE, glm::value_ptr(bones[0]));
  }

  // The view's six planes (inside: dot(plane, (p, 1)) >= 0), set by drawScene.
  std::array<glm::vec4, 6> viewPlanes{};
  // Tests a sphere round the object's origin against the six planes, so an object near a corner of
  // the view may be kept though it cannot be seen. A mesh name that is not known counts as outside
  // and is skipped.
  bool outsideView(const eng::Renderer* r) const {
    auto it = meshes.find(r->mesh);
    if (it == meshes.end()) return true;
    const eng::Mat4 model = r->object().localToWorld();
    const eng::Vec3 c(model[3]);
    auto m = modelRadii.find(r->mesh);
    const float radius = m == modelRadii.end() ? boundsRadius(model, r->mesh)
                                               : m->second * std::max({glm::length(eng::Vec3(model[0])), glm::length(eng::Vec3(model[1])),
                                                                       glm::length(eng::Vec3(model[2]))});
    // The planes are not normalised, so the radius is multiplied by the length of the plane's
    // normal instead. With a normal of length 2 and a radius of 1.5, the object is outside once
    // the plane's value at its centre is below -3.
    for (const glm::vec4& pl : viewPlanes)
      if (glm::dot(eng::Vec3(pl), c) + pl.w < -radius * glm::length(eng::Vec3(pl))) return true;
    return false;
  }
  void gatherLights(eng::Engine& e, eng::Vec3 eye, bool high, LightSet& out);
  void drawRenderers(eng::Engine& e, const eng::Camera& cam, const Program& p, bool high, const LightSet& ls);
  // The high path's lights per object: only those whose reach meets the object's bounds, the
  // shadowed one first.
  std::vector<float> objPos, objCol, objDir;
  void uploadLightsFor(const Program& p, const LightSet& ls, eng::Vec3 centre, float radius);
  void drawScene(eng::Engine& e, eng::Camera* cam, int width, int height, bool high);
  void shadowPass(const LightSet& ls);
  void post(eng::Engine& e, int width, int height);
  float dread(eng::Engine& e);
};

// Finds the mesh to draw for a renderer, or null when its name has none. A laid-out prop with a
// PropLayout gets a mesh of its own layout, built on first use; without that component it falls
// back to the default layout from init. Needs the GL context, as it may upload.
const Mesh* Renderer3D::Impl::meshOf(const eng::Renderer& r) {
  const eng::PropLayout* layout = nullptr;
  for (const char* name : eng::kLaidOutMeshes)
    if (r.mesh == name) {
      // Only the laid-out names pay for a component search; the others go straight to the lookup
      // by name.
      layout = r.object().getComponent<eng::PropLayout>();
      break;
    }
  if (layout) {
    // FNV-1a over the name, the numbers and the text: no allocation once the mesh is made.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::string_view bytes) {
      for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
      // Ends each field with a byte of its own, so that the same bytes divided differently, as
      // "ab" + "c" and "a" + "bc", do not hash alike.
      h = (h ^ 0xffu) * 1099511628211ull;
    };
    // All that shapes the mesh has to go into the hash. A new field of PropLayout left out here
    // would let two different layouts share the mesh made first.
    mix(r.mesh);
    mix(std::string_view(reinterpret_cast<const char*>(&layout->seed), sizeof layout->seed));
    mix(std::string_view(reinterpret_cast<const char*>(&layout->pieces), sizeof layout->pieces));
    mix(layout->text);
    auto it = laidOut.find(h);
    if (it == laidOut.end()) {
      const PropParams params{layout->seed, layout->pieces, layout->text};
      it = laidOut.emplace(h, make(propVertices(r.mesh, params), kPropStride, true)).first;
    }
    return &it->second;
  }
  auto it = meshes.find(r.mesh);
  return it == meshes.end() ? nullptr : &it->second;
}

Renderer3D::Renderer3D() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to destroy it, and that type is defined
// in this source.
Renderer3D::~Renderer3D() = default;

// Takes effect at the next draw(). The programs of both levels are linked in init, so switching
// needs no compiling; the high path's picture buffers are made when first needed.
void Renderer3D::setQuality(Quality q) { impl_->quality = q; }
Quality Renderer3D::quality() const { return impl_->quality; }

// Builds everything that does not depend on the window's size: programs, meshes, pattern textures
// and the shadow map. `error` must come in empty, as link() takes text in it for a failure. On
// false the renderer is only partly built and is not to be drawn with.
bool Renderer3D::init(bool gles, std::string& error) {
  Impl& m = *impl_;
  m.gles = gles;
  if (!link(m.low, header(gles, false), kSceneVertex, kSceneFragment, error) ||
      !link(m.high, header(gles, true), kSceneVertex, kSceneFragment, error) ||
      !link(m.depth, header(gles, false), kDepthVertex, kDepthFragment, error) ||
      !link(m.bright, header(gles, false), kPostVertex, kBrightFragment, error) ||
      !link(m.blur, header(gles, false), kPostVertex, kBlurFragment, error) ||
      !link(m.composite, header(gles, false), kPostVertex, kCompositeFragment, error))
    return false;
  m.meshes["box"] = m.make(boxVerts());
  // Shares the box's buffers: a quad is a box that its object's scale makes flat, so it has the
  // same bounds and can be seen from both sides.
  m.meshes["quad"] = m.meshes["box"];
  m.meshes["plane"] = m.make(planeVerts());
  m.meshes["sphere"] = m.make(sphereVerts(20, 12, 1.0f));
  m.meshes["capsule"] = m.make(sphereVerts(20, 12, 2.0f));
  m.meshes["cylinder"] = m.make(cylinderVerts(20));
  m.meshes["humanoid"] = m.make(figureSurface(FigureKind::Player));
  m.meshes["monster"] = m.make(figureSurface(FigureKind::Monster));
  m.meshes["watcher"] = m.make(figureSurface(FigureKind::Watcher));
  m.meshes["head"] = m.make(headSurface());
  // Meshes without a tint draw their material's colour as it is.
  glVertexAttrib4f(5, 1, 1, 1, 0);
  // The laid-out props are made here too, with default parameters. That gives meshOf something to
  // fall back on, and gives outsideView the name, without which it would reject the object before
  // its own layout is built.
  for (const char* name : kPropMeshes) m.meshes[name] = m.make(propVertices(name), kPropStride, true);
  glGenVertexArrays(1, &m.emptyVao);

  constexpr int kSurfaceSize = 256;
  for (const char* name : eng::kSurfacePatterns) {
    const std::vector<uint8_t> px = makeSurface(name, kSurfaceSize);
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // Stored as plain RGBA8, not sRGB: the channels hold relief, albedo and gloss factors centred
    // on the middle value, and a gamma decode on lookup would shift that middle.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSurfaceSize, kSurfaceSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    // The shader's coordinates are world positions times the pattern's scale and run far beyond
    // 0..1, so the texture has to repeat.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    m.patterns[name] = t;
  }

  // The shadow map: 24-bit depth compared in the sampler, filtered between texels.
  glGenTextures(1, &m.shadowTex);
  glBindTexture(GL_TEXTURE_2D, m.shadowTex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
               nullptr);
  // With the compare mode below, a linear filter averages the results of neighbouring comparisons,
  // not their depths. One lookup therefore returns a share of light between 0 and 1, and shadowAt
  // averages four of them.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glGenFramebuffers(1, &m.shadowFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, m.shadowFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, m.shadowTex, 0);
  const GLenum none = GL_NONE;
  // This framebuffer has no colour attachment; with drawing and reading of colour turned off,
  // desktop GL accepts it as complete.
  glDrawBuffers(1, &none);
  glReadBuffer(GL_NONE);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    error = "the shadow map framebuffer is incomplete";
    return false;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // ES renders to half floats only with the extension; without it the linear picture is kept in
  // 8 bits at a quarter of its value, which leaves headroom for the lamps' glow.
  if (gles && !glHasExtension("GL_EXT_color_buffer_float") &&
      !glHasExtension("GL_EXT_color_buffer_half_float")) {
    m.hdrInternal = GL_RGBA8;
    m.hdrType = GL_UNSIGNED_BYTE;
    // A channel can then hold light up to 4 before it is cut off at 1 in the buffer. The scene
    // shader multiplies by this value, while the bright pass and the composite divide by it, so
    // they must be given the same one.
    m.hdrScale = 0.25f;
  }
  return true;
}

// Left-handed, looking along the object's forward, with depth from -1 to 1 as GL expects;
// drawScene's planes and shadow bias depend on that range. The height is kept at 1 or more so that
// a minimised window does not divide by zero.
eng::Mat4 viewProjection(const eng::Camera& cam, int width, int height) {
  const eng::GameObject& co = cam.object();
  const eng::Vec3 eye = co.position();
  const eng::Mat4 view = glm::lookAtLH(eye, eye + co.forward(), co.up());
  const float aspect = static_cast<float>(width) / static_cast<float>(std::max(height, 1));
  // Half the height of the view: a size of 5 at 1280x720 shows 10 units from bottom to top and
  // about 17.8 across. The perspective's field of view is likewise the vertical one.
  const float os = cam.orthographicSize;
  const eng::Mat4 proj = cam.orthographic
                             ? glm::orthoLH_NO(-os * aspect, os * aspect, -os, os, cam.nearClip, cam.farClip)
                             : glm::perspectiveLH_NO(glm::radians(cam.fieldOfView), aspect, cam.nearClip, cam.farClip);
  return proj * view;
}

// The low path, and a scene without a camera, draw into whichever framebuffer is bound on entry.
// The high path binds its own picture and finishes in the window's framebuffer.
void Renderer3D::draw(eng::Engine& e, int width, int height) {
  Impl& m = *impl_;
  eng::Camera* cam = eng::Camera::main(e);
  if (m.quality == Quality::Low || !cam) {
    m.drawScene(e, cam, width, height, false);
    return;
  }
  // The lit picture is drawn at three quarters of the window's size in each direction and
  // scaled up by the composite: on a software rasteriser the scene pass costs by the pixel, and
  // the grain and bloom hide the softer edges.
  const int sw = std::max(width * 3 / 4, 1), sh = std::max(height * 3 / 4, 1);
  const int bw = std::max(width / kBloomDivisor, 1), bh = std::max(height / kBloomDivisor, 1);
  // The buffers are made again only when a size changes. On the first frame their sizes are 0,
  // which differs from the minimum of 1, so this also creates them.
  if (m.hdr.w != sw || m.hdr.h != sh || m.bloomA.w != bw || m.bloomA.h != bh) {
    makeTarget(m.hdr, sw, sh, m.hdrInternal, GL_RGBA, m.hdrType, true);
    makeTarget(m.bloomA, bw, bh, m.hdrInternal, GL_RGBA, m.hdrType, false);
    makeTarget(m.bloomB, bw, bh, m.hdrInternal, GL_RGBA, m.hdrType, false);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, m.hdr.fbo);
  m.drawScene(e, cam, sw, sh, true);
  m.post(e, width, height);
}

// 0, GL's name for no texture, until renderTargets has drawn into the render texture with this id.
unsigned Renderer3D::textureOf(uint64_t id) const {
  auto it = impl_->targets.find(id);
  return it == impl_->targets.end() ? 0u : it->second.color;
}

// Draws the cameras that have a target texture, each into its own buffer. It finishes with the
// window's framebuffer bound, which the low path of draw() then draws into, so it belongs before
// draw() in a frame.
void Renderer3D::renderTargets(eng::Engine& e) {
  impl_->cams.clear();
  e.findObjectsOfType(impl_->cams);
  for (eng::Camera* c : impl_->cams) {
    if (!c->isActiveAndEnabled() || !c->targetTexture) continue;
    const auto& rt = *c->targetTexture;
    const int w = std::clamp(rt.width, 1, 4096), h = std::clamp(rt.height, 1, 4096);
    Target& t = impl_->targets[rt.id];
    // Compared with the clamped size, so a texture asked for at 8000 wide is made once at 4096
    // rather than anew each frame.
    if (!t.fbo || t.w != w || t.h != h) makeTarget(t, w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    // The map reads best plain: the low path, whatever the quality.
    impl_->drawScene(e, c, w, h, false);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Fills `out` for one view. `out` must be fresh, with shadowed at -1, or no light would be chosen
// for the shadow. Colours are turned linear for the high path and left as written for the low one.
void Renderer3D::Impl::gatherLights(eng::Engine& e, eng::Vec3 eye, bool hq, LightSet& out) {
  // The enabled lights on active objects, nearest first.
  lights.clear();
  e.findObjectsOfType(lights);
  // Dark lights go before the list is cut, so they do not take a place from a lit one.
  std::erase_if(lights, [](eng::Light* l) { return !l->isActiveAndEnabled() || l->intensity <= 0; });
  // Nearest first decides two things: which lights survive when there are more than kMaxLights,
  // and which spot casts the shadow, the first in this order that qualifies.
  std::sort(lights.begin(), lights.end(), [&](eng::Light* a, eng::Light* b) {
    return glm::distance(a->object().position(), eye) < glm::distance(b->object().position(), eye);
  });
  if (lights.size() > kMaxLights) lights.resize(kMaxLights);
  out.pos.clear(), out.col.clear(), out.dir.clear();
  out.count = static_cast<int>(lights.size());
  for (size_t i = 0; i < lights.size(); ++i) {
    eng::Light* l = lights[i];
    const eng::Vec3 p = l->object().position(), d = l->object().forward();
    const eng::Vec3 c = hq ? linear(l->color) * l->intensity : eng::Vec3(l->color.r, l->color.g, l->color.b) * l->intensity;
    const bool spot = l->type == eng::LightType::Spot;
    // The shader divides by the range, hence the floor of 0.1.
    out.pos.insert(out.pos.end(), {p.x, p.y, p.z, std::max(l->range, 0.1f)});
    out.col.insert(out.col.end(), {c.x, c.y, c.z, spot ? 1.0f : 0.0f});
    // The shader compares cosines rather than angles: a spot angle of 60 degrees is stored as cos
    // 30 = 0.866, and a point is inside the cone when its own cosine is larger.
    out.dir.insert(out.dir.end(), {d.x, d.y, d.z, std::cos(glm::radians(l->spotAngle * 0.5f))});
    // The shadow goes to the nearest spot: the player's flashlight whenever it is on.
    if (hq && spot && out.shadowed < 0 && l->spotAngle < 150) {
      out.shadowed = static_cast<int>(i);
      const float half = glm::radians(l->spotAngle * 0.5f);
      // The map covers a tenth more than the cone's angle, so that the beam's edge and the samples
      // round it stay inside the map. A 50 degree spot gets a 55 degree projection.
      const float fov = std::min(half * 2.2f, glm::radians(170.0f));
      // A view matrix cannot be built with an up vector along the line of sight, so a light
      // pointing almost straight up or down takes x instead.
      const eng::Vec3 up = std::abs(d.y) > 0.95f ? eng::Vec3(1, 0, 0) : eng::Vec3(0, 1, 0);
      const eng::Mat4 view = glm::lookAtLH(p, p + d, up);
      // The far plane is the light's range, beyond which it lights nothing; at least 0.2 keeps it
      // past the near plane at 0.08.
      const eng::Mat4 proj = glm::perspectiveLH_NO(fov, 1.0f, 0.08f, std::max(l->range, 0.2f));
      out.shadowViewProj = proj * view;
      // Where the cone's edge falls in the map, as a distance from its centre: for 50 degrees, 0.5
      // * tan 25 / tan 27.5 = 0.448. cookie() divides by it, so its rings sit at the same share of
      // the beam for any angle.
      out.cookieScale = 0.5f * std::tan(half) / std::tan(fov * 0.5f);
    }
  }
}

// Draws depth only, from the chosen spot. Needs ls.shadowed >= 0 and the renderers and poses of
// this view. It leaves its own framebuffer and viewport set, and drawScene puts both back.
void Renderer3D::Impl::shadowPass(const LightSet& ls) {
  glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
  glViewport(0, 0, kShadowSize, kShadowSize);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_POLYGON_OFFSET_FILL);
  // Pushes the stored depth a little away from the light. Without it, rounding would make lit
  // surfaces shadow themselves in stripes.
  glPolygonOffset(2.0f, 4.0f);
  glUseProgram(depth.id);
  glUniformMatrix4fv(depth["uViewProj"], 1, GL_FALSE, glm::value_ptr(ls.shadowViewProj));
  const eng::Vec3 at{ls.pos[static_cast<size_t>(ls.shadowed) * 4], ls.pos[static_cast<size_t>(ls.shadowed) * 4 + 1],
                     ls.pos[static_cast<size_t>(ls.shadowed) * 4 + 2]};
  const float range = ls.pos[static_cast<size_t>(ls.shadowed) * 4 + 3];
  // The camera's view is not tested here: something behind the player can still throw its shadow
  // into the picture.
  for (eng::Renderer* r : renderers) {
    if (!r->isActiveAndEnabled()) continue;
    const Mesh* mesh = meshOf(*r);
    if (!mesh) continue;
    const eng::Mat4 model = r->object().localToWorld();
    // Objects out of the light's reach cast nothing.
    if (glm::distance(eng::Vec3(model[3]), at) > range + boundsRadius(model, r->mesh)) continue;
    // Glass and the like, with an alpha below 0.5, let the light through. The renderer's fade is
    // not looked at, so a body faded for the camera keeps its full shadow.
    if (!r->materials.empty() && r->materials[0].color.a < 0.5f) continue;
    glUniformMatrix4fv(depth["uModel"], 1, GL_FALSE, glm::value_ptr(model));
    skin(depth, r, *mesh);
    drawMesh(*mesh);
  }
  glDisable(GL_POLYGON_OFFSET_FILL);
}

// Replaces the light uniforms of program `p`, which must be in use, by the lights that reach a
// sphere. They stay in force until the next call, so what is drawn after an object needs a call of
// its own.
void Renderer3D::Impl::uploadLightsFor(const Program& p, const LightSet& ls, eng::Vec3 centre, float radius) {
  objPos.clear(), objCol.clear(), objDir.clear();
  int shadow = -1, count = 0;
  auto take = [&](int i) {
    const size_t k = static_cast<size_t>(i) * 4;
    const eng::Vec3 at(ls.pos[k], ls.pos[k + 1], ls.pos[k + 2]);
    // The light's sphere and the object's must touch: a range of 5 and a radius of 1 keep the
    // light up to a distance of 6.
    if (glm::distance(at, centre) > ls.pos[k + 3] + radius) return false;
    objPos.insert(objPos.end(), ls.pos.begin() + static_cast<long>(k), ls.pos.begin() + static_cast<long>(k + 4));
    objCol.insert(objCol.end(), ls.col.begin() + static_cast<long>(k), ls.col.begin() + static_cast<long>(k + 4));
    objDir.insert(objDir.end(), ls.dir.begin() + static_cast<long>(k), ls.dir.begin() + static_cast<long>(k + 4));
    ++count;
    return true;
  };
  // Taken first, the shadowed light gets index 0 in the object's own list, whatever its index in
  // `ls`. If it does not reach the object, uShadowLight stays at -1 and the shader skips the
  // shadow lookup.
  if (ls.shadowed >= 0 && take(ls.shadowed)) shadow = 0;
  for (int i = 0; i < ls.count; ++i)
    if (i != ls.shadowed) take(i);
  glUniform1i(p.uLightCount, count);
  glUniform1i(p.uShadowLight, shadow);
  if (count > 0) {
    glUniform4fv(p.uLightPos, count, objPos.data());
    glUniform4fv(p.uLightColor, count, objCol.data());
    glUniform4fv(p.uLightDir, count, objDir.data());
  }
}

// Draws opaque objects at once and holds translucent ones back in `blended`, so that those are
// laid over a finished picture and tested against its depth. Expects the program in use, with
// viewPlanes and poses set for this camera.
void Renderer3D::Impl::drawRenderers(eng::Engine& e, const eng::Camera& cam, const Program& p, bool hq,
                                     const LightSet& ls) {
  blended.clear();
  // The map camera shows faded models (the player's body near the camera) opaque.
  const bool map = cam.targetTexture != nullptr;
  auto drawOne = [&](eng::Renderer* r) {
    const float alpha = map ? 1.0f : r->fade;
    const Mesh* mesh = meshOf(*r);
    if (!mesh) return;
    const eng::Material& mat = r->materials.empty() ? *eng::mediaOf(e).material("Default") : r->materials[0];
    const eng::Mat4 model = r->object().localToWorld();
    // Normals need the inverse transpose, because props are stretched unevenly and the model
    // matrix itself would tilt their normals. The shader normalises the result.
    const glm::mat3 normalMat = glm::transpose(glm::inverse(glm::mat3(model)));
    glUniformMatrix4fv(p.uModel, 1, GL_FALSE, glm::value_ptr(model));
    glUniformMatrix3fv(p.uNormalMat, 1, GL_FALSE, glm::value_ptr(normalMat));
    skin(p, r, *mesh);
    // The shader takes the larger of this and the vertex's share. At 0 a prop's own mask decides;
    // at 1 the whole mesh glows, as other meshes carry no mask.
    glUniform1f(p.uGlowAll, mesh->glowMask ? 0.0f : 1.0f);
    if (hq) uploadLightsFor(p, ls, eng::Vec3(model[3]), boundsRadius(model, r->mesh));
    // A lamp's glow follows its own light: flickering dims it, switching the light off darkens it.
    float glow = 1;
    // Only an object with a Light component is affected; others keep their full emission. A light
    // at intensity 0.4 dims the glow to 0.4, one above 1.5 counts as 1.5, and a light switched off
    // leaves 0.15.
    if (const eng::Light* l = r->object().getComponent<eng::Light>()) glow = l->isActiveAndEnabled() ? std::clamp(l->intensity, 0.0f, 1.5f) : 0.15f;
    if (hq) {
      const eng::Vec3 c = linear(mat.color), em = linear(mat.emission) * glow * 2.0f;
      glUniform4f(p.uColor, c.x, c.y, c.z, mat.color.a * alpha);
      glUniform3f(p.uEmission, em.x * alpha, em.y * alpha, em.z * alpha);
      glUniform1f(p.uSpecular, mat.specular);
    } else {
      glUniform4f(p.uColor, mat.color.r, mat.color.g, mat.color.b, mat.color.a * alpha);
      // Display space has no tone map: a lamp's glow is rolled off below white, so a lamp near
      // the view is a warm disc, not a white blot over what is drawn above it.
      const auto knee = [](float x) { return x < 0.6f ? x : 0.6f + 0.3f * (1.0f - std::exp((0.6f - x) / 0.3f)); };
      // The curve leaves values up to 0.6 alone, joins them without a kink and approaches 0.9: an
      // emission of 0.9 becomes 0.6 + 0.3 * (1 - 1/e) = 0.79.
      glUniform3f(p.uEmission, knee(mat.emission.r * glow) * alpha, knee(mat.emission.g * glow) * alpha,
                  knee(mat.emission.b * glow) * alpha);
    }
    // Both qualities lay the material's pattern on the surface (low quality only its albedo).
    auto tex = patterns.find(mat.pattern);
    // Set for each object, since the uniform still holds the previous one's value. A pattern name
    // with no texture turns the lookup off.
    glUniform1f(p.uPatternOn, tex != patterns.end() ? 1.0f : 0.0f);
    if (tex != patterns.end()) {
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, tex->second);
      glUniform1f(p.uPatternScale, mat.patternScale);
    }
    drawMesh(*mesh);
  };
  for (eng::Renderer* r : renderers) {
    if (!r->isActiveAndEnabled() || !cam.draws(r->object().layer())) continue;
    // Translucent materials and models the live camera fades go after the opaque ones,
    // blended without writing depth; a model faded out entirely is not drawn.
    const float fade = map ? 1.0f : r->fade;
    // Tested before the sphere and the sorting into `blended`, so a body that is practically gone
    // costs neither.
    if (fade <= 0.01f) continue;
    // What lies wholly outside the view costs its vertices all the same on a software
    // rasteriser: left out.
    if (outsideView(r)) continue;
    if (fade < 1 || (!r->materials.empty() && r->materials[0].color.a < 0.999f)) {
      blended.push_back(r);
      continue;
    }
    drawOne(r);
  }
  if (!blended.empty()) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Blended objects are tested against the opaque depth but leave none of their own, so one does
    // not hide another drawn after it.
    glDepthMask(GL_FALSE);
    for (eng::Renderer* r : blended) {
      // A faded body shows only its nearest surface, as a ghost of itself: its depth goes down
      // first, then its colour where that depth is. Without it the face on the far side of the
      // head and the chest showed through the back of a figure the camera fades.
      const bool body = !map && r->fade < 1 && (r->materials.empty() || r->materials[0].color.a >= 0.999f);
      if (body) {
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_TRUE);
        drawOne(r);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_FALSE);
        // The colour draw repeats the depth draw exactly, so its nearest surface has equal depth.
        // The default GL_LESS would reject it and nothing would appear.
        glDepthFunc(GL_LEQUAL);
      }
      drawOne(r);
      if (body) glDepthFunc(GL_LESS);
    }
    // Has to be restored, as glClear obeys the depth mask: left off, the next view would keep this
    // one's depth.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
}

// Draws one view into the framebuffer that is bound on entry, at the given size. The order
// matters: models before poses, both before the shadow pass, and that before the main pass, which
// reads the map. Depth testing is off again on return.
void Renderer3D::Impl::drawScene(eng::Engine& e, eng::Camera* cam, int width, int height, bool hq) {
  Impl& m = *this;
  const eng::Color bg = cam ? cam->background : eng::Color{0, 0, 0, 1};
  if (!cam) {
    glViewport(0, 0, width, height);
    glClearColor(bg.r, bg.g, bg.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Without a camera there is nothing to place objects by, so the picture is just cleared to
    // black.
    return;
  }
  const eng::GameObject& co = cam->object();
  const eng::Vec3 eye = co.position();
  const eng::Mat4 viewProj = viewProjection(*cam, width, height);
  for (int i = 0; i < 3; ++i)
    for (int sign : {-1, 1}) {
      const glm::vec4 row3(viewProj[0][3], viewProj[1][3], viewProj[2][3], viewProj[3][3]);
      const glm::vec4 row(viewProj[0][i], viewProj[1][i], viewProj[2][i], viewProj[3][i]);
      // A point is in view when -w <= x <= w in clip space, and the same for y and z. Each bound
      // is a sum or difference of two matrix rows: with x = 3 and w = 2, w - x = -1 marks the
      // point as outside the right plane.
      viewPlanes[static_cast<size_t>(i * 2 + (sign > 0 ? 1 : 0))] = row3 + static_cast<float>(sign) * row;
    }
  renderers.clear();
  e.findObjectsOfType(renderers);
  // Comes before the poses, which look in modelSurfaces, and before the drawing, which skips names
  // without a mesh.
  addModels(e);
  poseFigures(e);

  LightSet ls;
  gatherLights(e, eye, hq, ls);
  if (hq && ls.shadowed >= 0) {
    // The target may be the high path's picture or another framebuffer, so it is read back from GL
    // rather than assumed; the shadow pass binds its own.
    GLint target = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target);
    shadowPass(ls);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(target));
  }

  glViewport(0, 0, width, height);
  // A clear does not go through the shader, so the scale that uOutScale applies to drawn pixels is
  // applied here by hand. Otherwise the empty background would not match the fog that distant
  // objects fade into.
  const eng::Vec3 bgl = hq ? linear(bg) * hdrScale : eng::Vec3(bg.r, bg.g, bg.b);
  glClearColor(bgl.x, bgl.y, bgl.z, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  // No face culling: the primitives are drawn from both sides, whatever the handedness of the view.
  const Program& p = hq ? m.high : m.low;
  glUseProgram(p.id);
  // The constant for attribute 5 belongs to the context and not to a vertex array, so it is set
  // again for each view: white, with no eye shine.
  glVertexAttrib4f(5, 1, 1, 1, 0);
  glUniformMatrix4fv(p["uViewProj"], 1, GL_FALSE, glm::value_ptr(viewProj));
  glUniform3f(p["uEye"], eye.x, eye.y, eye.z);
  glUniform1i(p["uLightCount"], ls.count);
  if (ls.count > 0) {
    glUniform4fv(p["uLightPos"], ls.count, ls.pos.data());
    glUniform4fv(p["uLightColor"], ls.count, ls.col.data());
    glUniform4fv(p["uLightDir"], ls.count, ls.dir.data());
  }
  // A camera drawing into a texture is the map: lit evenly and without fog, so it reads.
  const bool map = cam->targetTexture != nullptr;
  if (hq) {
    const eng::Vec3 fog = linear(bg);
    glUniform3f(p["uAmbient"], 0.0012f, 0.0013f, 0.0019f);
    glUniform3f(p["uFogColor"], fog.x, fog.y, fog.z);
    glUniform1f(p["uFogDensity"], 0.075f);
    glUniform1f(p["uOutScale"], hdrScale);
    glUniform1i(p["uPattern"], 0);
    glUniform1i(p["uShadowMap"], 1);
    glUniform1i(p["uShadowLight"], ls.shadowed);
    glUniform1f(p["uShadowTexel"], 1.0f / kShadowSize);
    glUniform1f(p["uCookieScale"], ls.cookieScale);
    // Maps the -1..1 of clip space to the 0..1 of texture coordinates and stored depth: -1 becomes
    // 0, 0 becomes 0.5 and 1 stays 1.
    const eng::Mat4 bias = glm::translate(eng::Mat4(1), eng::Vec3(0.5f)) * glm::scale(eng::Mat4(1), eng::Vec3(0.5f));
    const eng::Mat4 shadowMat = bias * ls.shadowViewProj;
    glUniformMatrix4fv(p["uShadowMat"], 1, GL_FALSE, glm::value_ptr(shadowMat));
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadowTex);
    // Unit 0 has to be active again, as the patterns are bound there and the shadow map must stay
    // on unit 1 through the pass.
    glActiveTexture(GL_TEXTURE0);
  } else {
    glUniform1i(p["uPattern"], 0);
    glUniform1f(p["uHalo"], map ? 0.0f : 1.0f);
    // Evenly lit for the map, almost dark for the live view, where the lights have to do the work.
    glUniform3f(p["uAmbient"], map ? 0.55f : 0.035f, map ? 0.55f : 0.035f, map ? 0.6f : 0.045f);
    glUniform3f(p["uFogColor"], bg.r, bg.g, bg.b);
    glUniform1f(p["uFogDensity"], map ? 0.0f : 0.06f);
  }
  drawRenderers(e, *cam, p, hq, ls);
  glUniform1i(p.uSkinned, 0);
  // The uniforms still hold the last object's lights. A radius of 1e6 reaches practically any
  // light, so the particles get the whole list back.
  if (hq) uploadLightsFor(p, ls, eye, 1e6f);

  // Particle systems while they play: small glowing specks thrown out from their object.
  systems.clear();
  e.findObjectsOfType(systems);
  // Pattern, glow and normal matrix are also left over from the last object drawn and are reset
  // once for all the specks.
  glUniform1f(p["uPatternOn"], 0.0f);
  glUniform1f(p.uGlowAll, 1.0f);
  const glm::mat3 identity(1);
  glUniformMatrix3fv(p["uNormalMat"], 1, GL_FALSE, glm::value_ptr(identity));
  for (eng::ParticleSystem* ps : systems) {
    if (!ps->isActiveAndEnabled() || !ps->isPlaying() || !cam->draws(ps->object().layer())) continue;
    const eng::Vec3 at = ps->object().position();
    const float t = static_cast<float>(ps->time());
    const eng::Vec3 c = hq ? linear(ps->color) : eng::Vec3(ps->color.r, ps->color.g, ps->color.b);
    glUniform4f(p["uColor"], c.x, c.y, c.z, 1);
    glUniform3f(p["uEmission"], c.x * 0.6f, c.y * 0.6f, c.z * 0.6f);
    glBindVertexArray(m.meshes["box"].vao);
    for (int i = 0; i < 24; ++i) {
      // Steps of the golden angle (2.39996 radians, about 137.5 degrees) and of 0.618 spread the
      // 24 directions evenly without random numbers. Speck 2 has u = 1.236 - 1 = 0.236. A speck's
      // path depends only on its index and the time, so no state is kept per speck.
      const float a = static_cast<float>(i) * 2.39996f, u = std::fmod(static_cast<float>(i) * 0.618f, 1.0f);
      const eng::Vec3 d{std::cos(a) * u, 0.6f + u, std::sin(a) * u};
      // A throw with gravity: speck 0 starts straight up at 0.6 * 1.5 = 0.9 a second and after one
      // second is 0.9 - 2 = 1.1 below its origin.
      const eng::Vec3 q = at + d * t * 1.5f + eng::Vec3(0, -2.0f * t * t, 0);
      const eng::Mat4 model = glm::scale(glm::translate(eng::Mat4(1), q), eng::Vec3(0.06f));
      glUniformMatrix4fv(p["uModel"], 1, GL_FALSE, glm::value_ptr(model));
      glDrawArrays(GL_TRIANGLES, 0, m.meshes["box"].count);
    }
  }
  glBindVertexArray(0);
  glDisable(GL_DEPTH_TEST);
}

// Runs for each view but does work only for names not met before; a name already in `meshes` wins
// over a model of the same name. A name with neither is left out, and is looked up again at the
// next view.
void Renderer3D::Impl::addModels(eng::Engine& e) {
  const eng::Media& media = eng::mediaOf(e);
  for (const eng::Renderer* r : renderers) {
    if (meshes.contains(r->mesh)) continue;
    const eng::Model* model = media.model(r->mesh);
    if (!model) continue;
    // Held by unique_ptr so that the surface keeps its address: the mesh made from it stores a
    // pointer to it.
    auto& surface = modelSurfaces[r->mesh] = std::make_unique<FigureSurface>(modelSurface(*model));
    meshes[r->mesh] = make(*surface);
    modelRadii[r->mesh] = modelRadius(*model);
  }
}

// Fills `poses` for this view. It runs once per camera drawn, so FigureMotion::advance can be
// called several times within a frame and has to cope with no time having passed.
void Renderer3D::Impl::poseFigures(eng::Engine& e) {
  // Each figure's motion follows its animator (on its object); a figure without one stands.
  // A skinned model plays the clip its animator's state names.
  poses.clear();
  const double now = e.time().time;
  const eng::Media& media = eng::mediaOf(e);
  for (const eng::Renderer* r : renderers) {
    if (!r->isActiveAndEnabled()) continue;
    if (const eng::Model* model = modelSurfaces.contains(r->mesh) ? media.model(r->mesh) : nullptr) {
      // A model without a skin gets no entry, so skin() draws it rigid. The pose is worked out
      // from the animator and the time, with nothing kept in `motions`.
      if (model->skinned()) poses[r] = modelPose(*model, r->object().getComponent<eng::Animator>(), now);
      continue;
    }
    FigureKind kind;
    if (!r->isActiveAndEnabled() || !figureKind(r->mesh, kind)) continue;
    // Motions carry over from frame to frame, unlike poses; the first time a renderer is seen,
    // this creates one in its starting state.
    FigureMotion& m = motions[r];
    if (const eng::Animator* a = r->object().getComponent<eng::Animator>()) m.advance(kind, *a, now);
    else m.advance(kind, r->object().position(), now);
    poses[r] = m.pose(kind);
  }
  // Motions of renderers gone or hidden are forgotten.
  std::erase_if(motions, [&](const auto& kv) { return !poses.contains(kv.first); });
}

float Renderer3D::Impl::dread(eng::Engine& e) {
  // 0 while the monster is 9 m or more from the player, 1 at 2 m and closer.
  eng::GameObject* player = e.findWithTag("Player");
  if (!player) return 0;
  monsters.clear();
  e.findObjectsOfType(monsters);
  // Starts so far away that a scene without an active monster gives 0 after the clamp.
  float nearest = 1e9f;
  for (Monster* mo : monsters)
    if (mo->object().activeInHierarchy()) nearest = std::min(nearest, glm::distance(mo->object().position(), player->position()));
  // Falls evenly over the 7 units between the limits: a monster 5.5 away gives 3.5 / 7 = 0.5.
  return std::clamp((9.0f - nearest) / 7.0f, 0.0f, 1.0f);
}

// Turns the linear picture in `hdr` into the window's image: bright parts, blur across, blur down,
// composite. The blur goes from bloomA to bloomB and back, as a texture cannot be read while it is
// being drawn into; the composite therefore reads bloomA.
void Renderer3D::Impl::post(eng::Engine& e, int width, int height) {
  glDisable(GL_DEPTH_TEST);
  glBindVertexArray(emptyVao);
  glActiveTexture(GL_TEXTURE0);
  // Bright pass into the quarter-size buffer, then a separable blur there and back.
  glBindFramebuffer(GL_FRAMEBUFFER, bloomA.fbo);
  glViewport(0, 0, bloomA.w, bloomA.h);
  glUseProgram(bright.id);
  glBindTexture(GL_TEXTURE_2D, hdr.color);
  glUniform1i(bright["uSrc"], 0);
  // The texel size of the picture being read, not of the buffer being written: the shader samples
  // one source texel away on each diagonal.
  glUniform2f(bright["uTexel"], 1.0f / static_cast<float>(hdr.w), 1.0f / static_cast<float>(hdr.h));
  glUniform1f(bright["uInScale"], hdrScale);
  glUniform1f(bright["uThreshold"], 0.6f);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glUseProgram(blur.id);
  glUniform1i(blur["uSrc"], 0);
  glBindFramebuffer(GL_FRAMEBUFFER, bloomB.fbo);
  glBindTexture(GL_TEXTURE_2D, bloomA.color);
  glUniform2f(blur["uStep"], 1.0f / static_cast<float>(bloomA.w), 0);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindFramebuffer(GL_FRAMEBUFFER, bloomA.fbo);
  glBindTexture(GL_TEXTURE_2D, bloomB.color);
  glUniform2f(blur["uStep"], 0, 1.0f / static_cast<float>(bloomA.h));
  glDrawArrays(GL_TRIANGLES, 0, 3);

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  glUseProgram(composite.id);
  glBindTexture(GL_TEXTURE_2D, hdr.color);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, bloomA.color);
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(composite["uScene"], 0);
  glUniform1i(composite["uBloom"], 1);
  glUniform1f(composite["uInScale"], hdrScale);
  glUniform1f(composite["uExposure"], 0.9f);
  // Wrapped at 1000 seconds while still a double. A float of a large running time would lose the
  // fine steps that the waver and the grain depend on.
  glUniform1f(composite["uTime"], static_cast<float>(std::fmod(e.realtime(), 1000.0)));
  glUniform1f(composite["uDread"], dread(e));
  // The window's size, not that of the smaller scene picture, so the grain stays one window pixel
  // wide.
  glUniform2f(composite["uRes"], static_cast<float>(width), static_cast<float>(height));
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
}

}  // namespace app
