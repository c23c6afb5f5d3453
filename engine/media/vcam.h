// Virtual cameras and the camera brain: the brain renders through the live (active and
// enabled) virtual camera of highest priority; on a tie, the one raised most recently.
#pragma once

#include "engine/media/render.h"

namespace eng {

class VirtualCamera : public ComponentOf<VirtualCamera> {
 public:
  static constexpr const char* kTypeName = "VirtualCamera";
  static void describe(TypeBuilder<VirtualCamera>& b) {
    b.field("priority", &VirtualCamera::priority_);
    b.field("follow", &VirtualCamera::follow);
    b.field("followOffset", &VirtualCamera::followOffset);
    b.field("lookAt", &VirtualCamera::lookAt);
    b.field("fieldOfView", &VirtualCamera::fieldOfView).min(1).max(179);
    b.op("SetPriority", &VirtualCamera::setPriority);
  }
  Ref<GameObject> follow;       ///< Target followed; none: the camera stays where its object is.
  Vec3 followOffset{0, 2, -4};  ///< Offset from the follow target, in the target's heading frame.
  Ref<GameObject> lookAt;       ///< Target looked at; none: the object's own rotation.
  float fieldOfView = 60;

  int priority() const { return priority_; }
  /// Sets the priority; raising it makes this camera the newest among equals.
  void setPriority(int p);
  void setLookAt(GameObject* t) { lookAt = t; }
  /// Order among cameras of equal priority (higher: raised more recently).
  uint64_t raisedAt() const { return raisedAt_; }
  /// Where the camera is and where it looks this frame.
  void pose(Vec3& position, Quat& rotation) const;

  void onEnable() override;
  void lateUpdate() override;

 private:
  int priority_ = 10;
  uint64_t raisedAt_ = 0;
};

/// On the main camera's object: each late step it takes the live virtual camera's pose.
class CameraBrain : public ComponentOf<CameraBrain> {
 public:
  static constexpr const char* kTypeName = "CameraBrain";
  static void describe(TypeBuilder<CameraBrain>& b) { b.state("liveCamera", &CameraBrain::live_); }
  /// The live camera with the highest priority, or nullptr.
  static VirtualCamera* choose(Engine& e);
  VirtualCamera* live() const { return live_.get(); }
  void lateUpdate() override;

 private:
  Ref<VirtualCamera> live_;
};

void registerCameraTypes(Registry& r);

}  // namespace eng
