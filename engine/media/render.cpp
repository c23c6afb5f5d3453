// Renderer materials, particle timing and the main camera.
#include "engine/media/render.h"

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

}  // namespace eng
