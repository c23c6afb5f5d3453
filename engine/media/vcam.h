// Virtual cameras and the camera brain: the brain renders through the live (active and
// enabled) virtual camera of highest priority; on a tie, the one raised most recently.
// A camera keeps a clear line from its look pivot: a sphere swept from the pivot to where the
// camera wants to be (out to the shoulder first, for an offset to the side) pulls it in to the
// first solid collider, and it eases back out; it never ends inside a character's body; models
// named by the live camera fade as it comes close to its pivot.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/media/render.h"
#include "engine/physics/physics.h"

namespace eng {

class CharacterController;
class NavMeshAgent;

class VirtualCamera : public ComponentOf<VirtualCamera> {
 public:
  static constexpr const char* kTypeName = "VirtualCamera";
  static void describe(TypeBuilder<VirtualCamera>& b) {
    b.field("priority", &VirtualCamera::priority_);
    b.field("follow", &VirtualCamera::follow);
    b.field("followOffset", &VirtualCamera::followOffset).unit("metres, in the followed object's space");
    b.field("lookAt", &VirtualCamera::lookAt);
    b.field("lookOffset", &VirtualCamera::lookOffset).unit("metres, in the looked-at object's space");
    b.field("fieldOfView", &VirtualCamera::fieldOfView).unit("degrees, vertical").min(1).max(179);
    b.field("pivot", &VirtualCamera::pivot);
    b.field("pivotHeight", &VirtualCamera::pivotHeight).unit("metres");
    b.field("collisionRadius", &VirtualCamera::collisionRadius).unit("metres").min(0).max(5);
    b.field("collideWith", &VirtualCamera::collideWith).unit("layer bits");
    b.field("recoverTime", &VirtualCamera::recoverTime).unit("real seconds").min(0).max(10);
    b.field("fadeModel", &VirtualCamera::fadeModel);
    b.field("fadeNear", &VirtualCamera::fadeNear).unit("metres").min(0);
    b.field("fadeFar", &VirtualCamera::fadeFar).unit("metres").min(0);
    b.field("switchShoulder", &VirtualCamera::switchShoulder)
        .note("true: a sideways offset moves to the other shoulder where a wall leaves it no room on its own");
    b.field("switchTime", &VirtualCamera::switchTime).unit("real seconds").min(0).max(10);
    b.field("updateWhenNotLive", &VirtualCamera::updateWhenNotLive)
        .note("false: the camera stands by (neither moved nor kept clear) while another one is live");
    b.state("pivotDistance", &VirtualCamera::distance_);
    b.state("fade", &VirtualCamera::fade_);
    b.state("shoulder", &VirtualCamera::side_);
    b.check("fadeFar", "not below fadeNear", [](const VirtualCamera& c) { return c.fadeFar >= c.fadeNear; });
    b.op("SetPriority", &VirtualCamera::setPriority);
  }
  Ref<GameObject> follow;       ///< Target followed; none: the camera stays where its object is.
  /// Offset from the follow target, in the target's heading frame. A sideways part (x) makes an
  /// over-the-shoulder view: the clear line runs from the pivot out to that side, then back.
  Vec3 followOffset{0, 2, -4};
  Ref<GameObject> lookAt;       ///< Target looked at; none: the object's own rotation.
  /// Where the camera aims, from the look-at target, in the follow target's heading frame
  /// (aiming over the player's shoulder and ahead keeps the way ahead in view).
  Vec3 lookOffset{0};
  float fieldOfView = 60;
  /// The look pivot when nothing is looked at (a kill camera's rig looks out from its owner).
  /// The pivot is the look-at target, else this object, else the follow target lifted by
  /// `pivotHeight`; with none of them the camera is not pulled in.
  Ref<GameObject> pivot;
  float pivotHeight = 1.5f;      ///< Metres above the follow target's origin: its head.
  /// Metres kept clear around the camera, from walls and from characters' bodies (movers'
  /// capsules, agents' bodies); 0 switches the pull-in off.
  float collisionRadius = 0.2f;
  uint32_t collideWith = 0xffffffffu;  ///< Layer mask of the colliders that pull the camera in.
  float recoverTime = 0.35f;     ///< Real seconds to ease back out over the whole offset.
  /// Renderers on this object and below fade while this camera is live and close to its pivot.
  Ref<GameObject> fadeModel;
  float fadeNear = 0.5f;  ///< Metres from the pivot at and within which the model is invisible.
  float fadeFar = 1.4f;   ///< Metres from the pivot at and beyond which the model is opaque.
  /// Over the shoulder in a narrow place: where a wall beside the shoulder leaves the camera
  /// less than half its sideways offset and the other side has clearly more room, the offset
  /// (and the look offset's sideways part) move to the other side, so the figure stands to one
  /// side of the view and the way ahead stays in sight. They come back once the offset's own
  /// side is clear for its whole length.
  bool switchShoulder = false;
  float switchTime = 0.6f;  ///< Real seconds to swing from one shoulder to the other.
  /// Whether the camera follows and keeps clear while it is not live. Nothing shows a camera
  /// that is not live, so by default it stands by, and coming live it cuts to its place.
  bool updateWhenNotLive = false;

  int priority() const { return priority_; }
  /// Sets the priority; raising it makes this camera the newest among equals.
  void setPriority(int p);
  void setLookAt(GameObject* t) { lookAt = t; }
  /// Order among cameras of equal priority (higher: raised more recently).
  uint64_t raisedAt() const { return raisedAt_; }
  /// Where the camera is and where it looks this frame, pulled in out of colliders. Calling
  /// it again in the same frame gives the same result for the same scene.
  void pose(Vec3& position, Quat& rotation);
  /// The object the camera keeps a clear line from, or nullptr (see `pivot`).
  GameObject* pivotObject() const;
  /// World point of the look pivot (meaningful while pivotObject() is not null).
  Vec3 pivotPoint() const;
  /// Alpha of the faded model for the last pose: 1 opaque, 0 invisible.
  float fade() const { return fade_; }

  /// `moved` was placed since the last solve (the pose version was `poseBefore`): keeps that
  /// solve for this frame when the move cannot change it.
  void keepSolveAfterMoving(const GameObject& moved, uint64_t poseBefore);

  void onEnable() override;
  void lateUpdate() override;

  /// A character's body as the camera sees it: an upright capsule standing on `base`.
  struct Body {
    Vec3 base{0};
    float radius = 0, height = 0;
    const GameObject* object = nullptr;
  };
  /// `at` moved out of every body in `bodies` that a sphere of `radius` there would touch:
  /// beside the body, else above it, along a path clear of the colliders on `mask` (each body's
  /// own object is passed through). `away` is the side to take when `at` is on a body's axis.
  static Vec3 clearOfBodies(PhysicsWorld& world, Vec3 at, float radius, uint32_t mask, const std::vector<Body>& bodies,
                            Vec3 away);

 private:
  void solve();
  /// The characters' bodies in play now (a list the engine keeps and reuses).
  const std::vector<Body>& gatherBodies();

  int priority_ = 10;
  uint64_t raisedAt_ = 0;
  // The pull-in: distance from the pivot kept at the end of the last frame, and this frame's.
  uint64_t frame_ = ~0ull;
  float frameDt_ = 0;
  float base_ = 0, distance_ = 0;
  bool baseValid_ = false, valid_ = false;
  bool stoodBy_ = false;  // a late step passed without a solve: the next one is a cut
  const GameObject* basePivot_ = nullptr;
  const GameObject* lastPivot_ = nullptr;
  Vec3 basePivotAt_{0}, lastPivotAt_{0};
  Vec3 position_{0};
  Quat rotation_{1, 0, 0, 0};
  float fade_ = 1;
  // The shoulder: 1 on the side the offsets give, -1 on the other; eased between them.
  float side_ = 1, baseSide_ = 1;
  // What the last solve read: asked again in the same frame with nothing moved, added or
  // removed since and the same designer fields, the pose is taken as it is instead of being
  // swept again.
  struct SolveInputs {
    uint64_t frame = ~0ull, pose = 0, activity = 0, membership = 0;
    const GameObject *follow = nullptr, *lookAt = nullptr, *pivot = nullptr;
    Vec3 followOffset{0}, lookOffset{0};
    float pivotHeight = 0, collisionRadius = 0, recoverTime = 0, fadeNear = 0, fadeFar = 0, switchTime = 0;
    uint32_t collideWith = 0;
    bool switchShoulder = false;
    bool operator==(const SolveInputs&) const = default;
  };
  SolveInputs inputs() const;
  SolveInputs solved_;
  bool solvedValid_ = false;

  // Sweeps kept from the last solves: one asked again with the same ends, radius, mask and
  // pass-through while nothing has moved, joined or left the world (the pose and membership
  // counts) has the same answer, so it is not swept again. A few, for the solve's sweeps.
  struct KeptCast {
    Vec3 from{0}, to{0};
    float radius = -1;
    uint32_t mask = 0;
    const GameObject* pass = nullptr;
    uint64_t pose = ~0ull, membership = ~0ull;
    bool hit = false;
    RaycastHit result;
  };
  static constexpr size_t kKeptCasts = 6;
  KeptCast casts_[kKeptCasts];
  size_t nextCast_ = 0;
  bool sweep(PhysicsWorld& w, Vec3 from, Vec3 to, RaycastHit& hit, const GameObject* pass);
  // The last look rotations worked out, by the direction they were made from.
  struct KeptLook {
    Vec3 direction{0};
    Quat rotation{1, 0, 0, 0};
    bool valid = false;
    Quat of(Vec3 d) {
      if (!valid || d != direction) {
        direction = d;
        rotation = lookRotation(d);
        valid = true;
      }
      return rotation;
    }
  };
  KeptLook heading_, look_;
};

/// On the main camera's object: each late step it takes the live virtual camera's pose.
class CameraBrain : public ComponentOf<CameraBrain> {
 public:
  static constexpr const char* kTypeName = "CameraBrain";
  static void describe(TypeBuilder<CameraBrain>& b) { b.state("liveCamera", &CameraBrain::live_); }
  /// The live camera with the highest priority, or nullptr.
  static VirtualCamera* choose(Engine& e);
  VirtualCamera* live() const { return live_.get(); }
  void loaded() override;
  void lateUpdate() override;

 private:
  Ref<VirtualCamera> live_;
  std::vector<Renderer*> faded_;     // reused each frame
  std::vector<GameObject*> models_;  // the faded models of this frame, each once
};

}  // namespace eng
