// Renderer materials, particle timing and the main camera.
#include "engine/media/render.h"

namespace eng {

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

Camera* Camera::main(Engine& e) {
  std::vector<Camera*> cams;
  e.findObjectsOfType(cams);
  for (Camera* c : cams)
    if (c->isActiveAndEnabled() && c->object().tag() == "MainCamera") return c;
  for (Camera* c : cams)
    if (c->isActiveAndEnabled() && !c->targetTexture) return c;
  return nullptr;
}

void registerRenderTypes(Registry& r) {
  r.add<MeshRenderer>();
  r.add<SkinnedMeshRenderer>();
  r.add<Light>();
  r.add<Projector>();
  r.add<ParticleSystem>();
  r.add<Camera>();
}

}  // namespace eng
