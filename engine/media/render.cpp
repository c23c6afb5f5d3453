// Renderer materials, particle timing and the main camera.
#include "engine/media/render.h"

#include "engine/media/fields.h"
#include "engine/core/suggest.h"

namespace eng {

std::string unknownMeshDetail(const std::string& mesh, Engine* e) {
  for (const char* m : kMeshNames)
    if (mesh == m) return {};
  std::vector<std::string> names(std::begin(kMeshNames), std::end(kMeshNames));
  if (e) {
    const Media& media = mediaOf(*e);
    if (media.model(mesh)) return {};
    for (std::string& n : media.modelNames()) names.push_back(std::move(n));
  }
  std::string near = suggestion(mesh, names);
  if (near.empty()) {
    near = "; the names are";
    for (size_t i = 0; i < names.size(); ++i) near += (i ? ", \"" : " \"") + names[i] + "\"";
  }
  return ": \"" + mesh + "\" is none of them" + near;
}

float figureTop(const std::string& mesh) {
  // The tops of the surfaces the desktop player builds from the figures' skeletons (a test
  // there holds each surface under its figure's top, and within 3 cm of it).
  if (mesh == "humanoid") return 1.14f;
  if (mesh == "monster") return 1.455f;
  if (mesh == "watcher") return 0.81f;
  if (mesh == "head") return 0.37f;
  return 0;
}

std::string unknownLetterDetail(const std::string& text) {
  if (text.size() > 24) return ", but it has " + std::to_string(text.size()) + " bytes";
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::string_view(" -><./").find(c) != std::string_view::npos;
    if (!ok && (static_cast<unsigned char>(c) & 0x80)) return ", but it holds a character beyond ASCII";
    if (!ok) return ", but it holds \"" + std::string(1, c) + "\"";
  }
  return {};
}

Material& Renderer::material() {
  if (materials.empty()) {
    const Material* d = mediaOf(engine()).material("Default");
    materials.push_back(d ? *d : Material{"Default"});
  }
  return materials.front();
}

void Renderer::setMaterial(const Material& m) {
  if (materials.empty()) materials.push_back(m);
  else materials.front() = m;
}

void ParticleSystem::Play() {
  playing_ = true;
  time_ = 0;
  ++plays_;
}

void ParticleSystem::update() {
  if (!playing_) return;
  time_ += engine().deltaTime();
  if (!loop && time_ >= duration) playing_ = false;
}

namespace {

// The main camera found last, and in which frame: several components ask for it every frame
// (the sound beds, the listener), and finding it scans every component of the scenes.
struct MainCameraCache final : Extension {
  explicit MainCameraCache(Engine&) {}
  Ref<Camera> camera;
  uint64_t frame = ~uint64_t{0};
  std::vector<Camera*> scratch;
};

}  // namespace

Camera* Camera::main(Engine& e) {
  auto& cache = e.extension<MainCameraCache>();
  const uint64_t frame = e.time().frameCount;
  if (cache.frame == frame)
    if (Camera* c = cache.camera.get(); c && c->isActiveAndEnabled()) return c;
  cache.scratch.clear();
  e.findObjectsOfType(cache.scratch);
  Camera* found = nullptr;
  for (Camera* c : cache.scratch)
    if (c->isActiveAndEnabled() && c->object().tag() == "MainCamera") {
      found = c;
      break;
    }
  if (!found)
    for (Camera* c : cache.scratch)
      if (c->isActiveAndEnabled() && !c->targetTexture) {
        found = c;
        break;
      }
  cache.camera = found;
  cache.frame = found ? frame : ~uint64_t{0};  // a miss is looked for again
  return found;
}

void MeshRenderer::describe(TypeBuilder<MeshRenderer>& b) {
  describeRenderer(b);
  b.warn("mesh", "a primitive, a figure or a prop the player draws; any other name draws nothing",
         [](const MeshRenderer& r) { return unknownMeshDetail(r.mesh, &r.engine()); });
}

void SkinnedMeshRenderer::describe(TypeBuilder<SkinnedMeshRenderer>& b) {
  describeRenderer(b);
  b.warn("mesh", "a primitive, a figure or a prop the player draws; any other name draws nothing",
         [](const SkinnedMeshRenderer& r) { return unknownMeshDetail(r.mesh, &r.engine()); });
}

void PropLayout::describe(TypeBuilder<PropLayout>& b) {
  b.field("seed", &PropLayout::seed).unit("a layout number").min(0).max(9999);
  b.field("pieces", &PropLayout::pieces).unit("pieces of debris, blots or streaks").min(1).max(64);
  b.field("text", &PropLayout::text);
  b.check("text", "at most 24 characters, each a capital letter A to Z, a digit, a space or one of - > < . /",
          [](const PropLayout& l) { return unknownLetterDetail(l.text); });
}

void Light::describe(TypeBuilder<Light>& b) {
  b.field("kind", &Light::type);
  b.field("intensity", &Light::intensity).unit("multiple of the light colour").min(0);
  b.field("color", &Light::color);
  b.field("range", &Light::range).unit("metres").min(0);
  b.field("spotAngle", &Light::spotAngle).unit("degrees, the whole cone").min(1).max(179);
}

void Projector::describe(TypeBuilder<Projector>& b) {
  b.field("size", &Projector::size).unit("metres").min(0);
  b.field("color", &Projector::color);
}

void ParticleSystem::describe(TypeBuilder<ParticleSystem>& b) {
  b.field("duration", &ParticleSystem::duration).unit("game seconds").min(0);
  b.field("loop", &ParticleSystem::loop);
  b.field("color", &ParticleSystem::color);
  b.field("rate", &ParticleSystem::rate).unit("particles per game second").min(0);
  b.field("playOnAwake", &ParticleSystem::playOnAwake);
  b.state("isPlaying", &ParticleSystem::playing_);
  b.state("playCount", &ParticleSystem::plays_);
  b.op("Play", &ParticleSystem::Play);
  b.op("Stop", &ParticleSystem::Stop);
}

void Camera::describe(TypeBuilder<Camera>& b) {
  b.field("fieldOfView", &Camera::fieldOfView).unit("degrees, vertical").min(1).max(179);
  b.field("nearClip", &Camera::nearClip).unit("metres").min(0.001);
  b.field("farClip", &Camera::farClip).unit("metres").min(0.01);
  b.field("orthographic", &Camera::orthographic);
  b.field("orthographicSize", &Camera::orthographicSize).unit("metres, half the height of the view").min(0.01);
  b.field("background", &Camera::background);
  b.field("targetTexture", &Camera::targetTexture);
  b.field("cullingMask", &Camera::cullingMask).unit("layer bits");
}

// The type descriptions of this file's components.
template const TypeInfo& typeOf<MeshRenderer>();
template const TypeInfo& typeOf<SkinnedMeshRenderer>();
template const TypeInfo& typeOf<PropLayout>();
template const TypeInfo& typeOf<Light>();
template const TypeInfo& typeOf<Projector>();
template const TypeInfo& typeOf<ParticleSystem>();
template const TypeInfo& typeOf<Camera>();

}  // namespace eng
