// Choosing the live virtual camera and following its pose.
#include "engine/media/vcam.h"

#include <algorithm>

namespace eng {

namespace {
uint64_t nextRaise = 1;

// Every virtual camera that has been enabled, so that the brain need not search the scenes
// each frame; entries of destroyed cameras read as empty and are dropped.
struct KnownCameras final : Extension {
  explicit KnownCameras(Engine&) {}
  std::vector<Ref<VirtualCamera>> all;
};
}  // namespace

void VirtualCamera::setPriority(int p) {
  if (p > priority_) raisedAt_ = nextRaise++;
  priority_ = p;
}

void VirtualCamera::onEnable() {
  raisedAt_ = nextRaise++;
  auto& known = engine().extension<KnownCameras>().all;
  if (std::none_of(known.begin(), known.end(), [this](const Ref<VirtualCamera>& r) { return r.get() == this; }))
    known.emplace_back(this);
}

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
  auto& known = e.extension<KnownCameras>().all;
  std::erase_if(known, [](const Ref<VirtualCamera>& r) { return !r; });
  VirtualCamera* best = nullptr;
  for (const Ref<VirtualCamera>& r : known) {
    VirtualCamera* c = r.get();
    if (!c->isActiveAndEnabled() || c->object().destroyed()) continue;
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
