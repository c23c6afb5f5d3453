// The fair bot's senses: sight through the main camera (frustum, walls, light) and hearing at
// the main camera (gain over a threshold, direction only).
#include "app/perception.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/media/media.h"
#include "engine/physics/physics.h"

namespace app {

using eng::Vec3;

namespace {

// Level geometry: a collider on no object that moves itself (bodies, movers, agents), so the
// player's capsule and the creatures never count as walls.
bool isWall(const eng::Collider& c) {
  for (const eng::GameObject* o = &c.object(); o; o = o->parent())
    for (const auto& comp : o->components())
      if (comp->alive() && dynamic_cast<const eng::MovesItsObject*>(comp.get())) return false;
  return true;
}

// Whether a static wall stands on the straight line from `a` to `b` (not counting `b`'s end).
bool wallBetween(eng::Engine& e, Vec3 a, Vec3 b) {
  eng::PhysicsWorld& w = eng::physicsOf(e);
  Vec3 from = a;
  for (int i = 0; i < 4; ++i) {  // past at most a few moving bodies on the way
    const Vec3 d = b - from;
    const float len = glm::length(d);
    if (len < 0.05f) return false;
    eng::RaycastHit hit;
    if (!w.raycast(from, d / len, len - 0.05f, eng::kAllLayers, &hit)) return false;
    if (hit.collider && isWall(*hit.collider)) return true;
    from = hit.point + d / len * 0.05f;
  }
  return false;
}

void sourcesOf(eng::GameObject& o, std::vector<eng::AudioSource*>& out) {
  if (!o.activeInHierarchy()) return;
  for (const auto& c : o.components())
    if (auto* s = dynamic_cast<eng::AudioSource*>(c.get()); s && s->alive()) out.push_back(s);
  for (eng::GameObject* child : o.children()) sourcesOf(*child, out);
}

}  // namespace

float heardGain(eng::Engine& e, const eng::AudioSource& s, const Vec3& listener) {
  if (!s.isActiveAndEnabled() || !s.isPlaying()) return 0;
  const Vec3 at = s.object().position();
  float g = s.volume * s.distanceGain(glm::distance(at, listener));
  if (s.spatial && wallBetween(e, listener, at)) g *= kMuffled;
  return g;
}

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
  std::vector<eng::Light*> lights;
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
  p.listener = eye.position();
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
  std::vector<eng::AudioSource*> sources;
  sourcesOf(creature, sources);
  float loudest = 0;
  for (eng::AudioSource* s : sources) {
    const float g = app::heardGain(e, *s, p.listener);  // the bot's own hearing, not the engine's
    if (g < kHearingThreshold) continue;
    // A new play of the alert, heard: the latest one in the source's record.
    for (auto r = s->history().rbegin(); r != s->history().rend(); ++r)
      if (r->clip == alertClip) {
        if (r->frame > lastAlertFrame) {
          lastAlertFrame = r->frame;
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
