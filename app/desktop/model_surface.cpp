// A model's mesh and pose in the figures' terms (figure_surface.h).
#include "app/desktop/model_surface.h"

#include <algorithm>

#include "engine/media/animation.h"

namespace app {

FigureSurface modelSurface(const eng::Model& m) {
  FigureSurface s;
  s.vertices = m.vertices;
  s.indices = m.indices;
  // The mark equals the index count, so no index lies at or past it.
  s.solidsFrom = s.indices.size();
  s.inverseBind.fill(eng::Mat4(1));
  for (size_t j = 0; j < m.joints.size() && j < s.inverseBind.size(); ++j) s.inverseBind[j] = m.joints[j].inverseBind;
  return s;
}

const eng::ModelClip* modelClip(const eng::Model& m, const eng::Animator* a, double now, double& startedAt) {
  startedAt = 0;
  if (a) {
    // An empty state, or one the model has no clip for, falls through to the movement clips below.
    if (const eng::ModelClip* c = a->state().empty() ? nullptr : m.clip(a->state())) {
      startedAt = a->stateSince();
      return c;
    }
    // These clips and "idle" keep startedAt at 0, so they are timed from game time zero.
    if (a->getFloat("Speed") > 0.1f) {
      if (a->getBool("isSprinting"))
        if (const eng::ModelClip* run = m.clip("run")) return run;
      if (const eng::ModelClip* walk = m.clip("walk")) return walk;
    }
  }
  (void)now;
  return m.clip("idle");
}

FigurePose modelPose(const eng::Model& m, const eng::Animator* a, double now) {
  double from = 0;
  const eng::ModelClip* clip = modelClip(m, a, now, from);
  FigurePose pose;
  // A state begun at 12.0 is 0.5 s in at 12.5; a start later than now counts as 0.
  m.pose(clip, std::max(0.0, now - from), true, pose);
  return pose;
}

float modelRadius(const eng::Model& m) {
  float r = 0;
  // Measures stored positions, before any pose: (3, 4, 0) gives 5, an empty mesh 0.
  for (size_t i = 0; i + 2 < m.vertices.size(); i += eng::kModelStride)
    r = std::max(r, glm::length(eng::Vec3(m.vertices[i], m.vertices[i + 1], m.vertices[i + 2])));
  return r;
}

}  // namespace app
