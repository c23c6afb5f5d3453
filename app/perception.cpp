// The fair bot's senses: sight through the main camera (frustum, walls, light) and hearing
// where the game listens (the level a sound is heard at over a threshold, its direction only).
#include "app/perception.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/media/media.h"
#include "engine/physics/physics.h"

namespace app {

using eng::Vec3;

namespace {

// Whether a wall stands on the straight line from `a` to `b`.
bool wallBetween(eng::Engine& e, Vec3 a, Vec3 b) { return eng::physicsOf(e).wallsBetween(a, b, 1) > 0; }

void sourcesOf(eng::GameObject& o, std::vector<eng::AudioSource*>& out) {
  if (!o.activeInHierarchy()) return;
  for (const auto& c : o.components())
    if (auto* s = dynamic_cast<eng::AudioSource*>(c.get()); s && s->alive()) out.push_back(s);
  for (eng::GameObject* child : o.children()) sourcesOf(*child, out);
}

}  // namespace

bool inView(eng::Engine& e, const eng::GameObject& camera, float verticalFovDeg, float nearClip, float farClip,
            Vec3 point) {
  const Vec3 eye = camera.position();
  const Vec3 local = glm::inverse(camera.rotation()) * (point - eye);  // +z ahead, +y up, +x right
  if (local.z < nearClip || local.z > farClip) return false;
  const float halfH = std::tan(glm::radians(verticalFovDeg) * 0.5f) * local.z;
  if (std::abs(local.y) > halfH || std::abs(local.x) > halfH * kViewAspect) return false;
  return !wallBetween(e, eye, point);
}

bool lit(eng::Engine& e, Vec3 point) {
  thread_local std::vector<eng::Light*> lights;  // kept between calls: a look allocates nothing
  lights.clear();
  e.findObjectsOfType(lights);
  for (eng::Light* l : lights) {
    if (!l->isActiveAndEnabled() || l->intensity <= 0 || l->type == eng::LightType::Directional) continue;
    const Vec3 at = l->object().position();
    const float d = glm::distance(at, point);
    if (d > l->range) continue;
    if (l->type == eng::LightType::Spot) {
      const Vec3 to = (point - at) / std::max(d, 1e-4f);
      const float off = glm::degrees(std::acos(std::clamp(glm::dot(to, l->object().forward()), -1.0f, 1.0f)));
      if (off > l->spotAngle * 0.5f) continue;
    }
    // The renderer's falloff: the square of what is left of the range.
    const float left = 1 - d / l->range;
    if (l->intensity * left * left < kLitLevel) continue;
    if (!wallBetween(e, at, point)) return true;
  }
  return false;
}

Percept perceive(eng::Engine& e, eng::GameObject& creature, const std::string& alertClip, uint64_t& lastAlertFrame) {
  Percept p;
  p.at = e.time().unscaledTime;
  eng::Camera* cam = eng::Camera::main(e);
  if (!cam) return p;
  const eng::GameObject& eye = cam->object();
  eng::ListenerPose ears;
  eng::listenerPose(e, ears);
  p.listener = ears.position;
  if (!creature.activeInHierarchy()) return p;
  // Its chest and its head: either seen is enough.
  const Vec3 base = creature.position();
  for (float up : {1.0f, 1.7f}) {
    const Vec3 point = base + Vec3(0, up, 0);
    if (inView(e, eye, cam->fieldOfView, cam->nearClip, cam->farClip, point) && lit(e, point)) {
      p.seen = true;
      p.seenAt = base;
      break;
    }
  }
  thread_local std::vector<eng::AudioSource*> sources;
  sources.clear();
  sourcesOf(creature, sources);
  float loudest = 0;
  for (eng::AudioSource* s : sources) {
    const float g = eng::heardGain(e, *s, p.listener);
    if (g < kHearingThreshold) continue;
    // A new play of the alert, heard: the latest one in the source's record.
    for (auto r = s->history().rbegin(); r != s->history().rend(); ++r)
      if (r->clip == alertClip) {
        if (r->frame + 1 > lastAlertFrame) {
          lastAlertFrame = r->frame + 1;
          p.alerted = true;
        }
        break;
      }
    if (g > loudest) {
      loudest = g;
      const Vec3 d = s->object().position() - p.listener;
      const Vec3 level(d.x, 0, d.z);
      p.heardFrom = glm::length(level) > 1e-3f ? glm::normalize(level) : eng::kForward;
    }
  }
  p.heard = loudest >= kHearingThreshold;
  return p;
}

}  // namespace app
