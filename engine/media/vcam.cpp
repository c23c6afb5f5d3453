// Choosing the live virtual camera and following its pose.
#include "engine/media/vcam.h"

namespace eng {

namespace {
uint64_t nextRaise = 1;
}

void VirtualCamera::setPriority(int p) {
  if (p > priority_) raisedAt_ = nextRaise++;
  priority_ = p;
}

void VirtualCamera::onEnable() { raisedAt_ = nextRaise++; }

void VirtualCamera::pose(Vec3& position, Quat& rotation) const {
  position = object().position();
  rotation = object().rotation();
  if (GameObject* f = follow.get()) {
    const Vec3 fwd = f->forward();
    const Quat heading = lookRotation(Vec3(fwd.x, 0, fwd.z));
    position = f->position() + heading * followOffset;
  }
  if (GameObject* t = lookAt.get()) {
    const Vec3 d = t->position() - position;
    if (glm::length(d) > 1e-5f) rotation = lookRotation(d);
  }
}

void VirtualCamera::lateUpdate() {
  if (!follow && !lookAt) return;
  Vec3 p;
  Quat q;
  pose(p, q);
  object().setPose(p, q);
}

VirtualCamera* CameraBrain::choose(Engine& e) {
  std::vector<VirtualCamera*> cams;
  e.findObjectsOfType(cams);
  VirtualCamera* best = nullptr;
  for (VirtualCamera* c : cams) {
    if (!c->isActiveAndEnabled()) continue;
    if (!best || c->priority() > best->priority() ||
        (c->priority() == best->priority() && c->raisedAt() > best->raisedAt()))
      best = c;
  }
  return best;
}

void CameraBrain::lateUpdate() {
  VirtualCamera* c = choose(engine());
  live_ = c;
  if (!c) return;
  Vec3 p;
  Quat q;
  c->pose(p, q);
  object().setPose(p, q);
  if (auto* cam = object().getComponent<Camera>()) cam->fieldOfView = c->fieldOfView;
}

void registerCameraTypes(Registry& r) {
  r.add<VirtualCamera>();
  r.add<CameraBrain>();
}

}  // namespace eng
