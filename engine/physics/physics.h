// Physics components and queries, on Bullet (kept out of this header).
// Colliders (box, sphere, capsule) with a centre, a trigger flag and the component's enable
// switch; rigid bodies; the capsule character mover; ray casts, sphere sweeps and sphere
// overlaps with layer masks. Trigger volumes report enter, stay (once per physics step) and leave to the
// components of both objects. A collider disabled, or whose object is deactivated or
// destroyed, ends its contacts with no leave event.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/engine.h"

namespace eng {

class PhysicsWorld;
class Rigidbody;

/// A component that moves its object by itself (bodies, movers, navigation agents): the
/// colliders on that object and under it are moving things, never level geometry.
class MovesItsObject {
 public:
  virtual ~MovesItsObject() = default;
};

/// Bit mask of layers 0..31; kAllLayers sees everything.
using LayerMask = uint32_t;
inline constexpr LayerMask kAllLayers = 0xffffffffu;

namespace detail {
void shapeFieldChanged(Collider& c);
}

/// A collider's shape field (its centre, size, radius, height or trigger switch). It reads as
/// its value; a write that changes the value tells the collider, so that the physics world
/// looks again at that collider alone rather than reading every collider's fields each step.
/// Write the whole value (`size = {1, 2, 1}`): its parts are not writable one by one.
template <class T>
class ShapeField {
 public:
  using ReportedValue = T;
  ShapeField(Collider* owner, T value) : owner_(owner), value_(value) {}
  ShapeField(const ShapeField&) = default;  // for by-value arguments; it reports to the same collider
  ShapeField& operator=(const ShapeField& other) { return *this = other.value_; }
  ShapeField& operator=(const T& value) {
    if (!(value_ == value)) {
      value_ = value;
      detail::shapeFieldChanged(*owner_);
    }
    return *this;
  }
  template <class U>
  ShapeField& operator*=(const U& by) { return *this = T(value_ * by); }
  template <class U>
  ShapeField& operator+=(const U& by) { return *this = T(value_ + by); }
  operator const T&() const { return value_; }
  const T& get() const { return value_; }

 private:
  Collider* owner_;
  T value_;
};

/// Base of every collider. The object's layer is the collider's layer.
class Collider : public Component {
 public:
  static constexpr const char* kTypeName = "Collider";
  template <class T>
  static void describeCollider(TypeBuilder<T>& b) {
    b.field("center", &Collider::center).unit("metres, in the object's space (scaled with it)");
    b.field("isTrigger", &Collider::isTrigger);
  }

  ShapeField<Vec3> center{this, Vec3(0)};  ///< Offset from the object's origin, in the object's local space.
  ShapeField<bool> isTrigger{this, false};

  void onEnable() override;
  void onDisable() override;
  /// The rigid body on this object or an ancestor, or nullptr.
  Rigidbody* attachedRigidbody() const;
  /// World-space centre of the shape.
  Vec3 worldCenter() const;

  // Internal to the physics world.
  struct Native;
  Native* native() const { return native_; }
  Collider();
  ~Collider() override;

 protected:
  friend class PhysicsWorld;
  Native* native_ = nullptr;  // owned; freed with the component
};

class BoxCollider : public ComponentOf<BoxCollider, Collider> {
 public:
  static constexpr const char* kTypeName = "BoxCollider";
  static void describe(TypeBuilder<BoxCollider>& b) {
    describeCollider(b);
    b.field("size", &BoxCollider::size).unit("metres, before the object's scale").min(0);
  }
  ShapeField<Vec3> size{this, Vec3(1)};  ///< Full extents, units, before the object's scale.
};

class SphereCollider : public ComponentOf<SphereCollider, Collider> {
 public:
  static constexpr const char* kTypeName = "SphereCollider";
  static void describe(TypeBuilder<SphereCollider>& b) {
    describeCollider(b);
    b.field("radius", &SphereCollider::radius).unit("metres, before the object's scale").min(0);
  }
  ShapeField<float> radius{this, 0.5f};  ///< Metres; a change counts from the next physics step.
};

/// A capsule along the object's Y axis.
class CapsuleCollider : public ComponentOf<CapsuleCollider, Collider> {
 public:
  static constexpr const char* kTypeName = "CapsuleCollider";
  static void describe(TypeBuilder<CapsuleCollider>& b) {
    describeCollider(b);
    b.field("radius", &CapsuleCollider::radius).unit("metres, before the object's scale").min(0);
    b.field("height", &CapsuleCollider::height).unit("metres, before the object's scale").min(0);
  }
  ShapeField<float> radius{this, 0.5f};
  ShapeField<float> height{this, 2.0f};  ///< Total height including the caps.
};

/// A physics body on the object; it uses the first collider of its object.
class Rigidbody : public ComponentOf<Rigidbody>, public MovesItsObject {
 public:
  static constexpr const char* kTypeName = "Rigidbody";
  static void describe(TypeBuilder<Rigidbody>& b) {
    b.field("mass", &Rigidbody::mass).unit("kilograms").min(0.0001);
    b.field("isKinematic", &Rigidbody::isKinematic);
    b.field("useGravity", &Rigidbody::useGravity);
    b.field("drag", &Rigidbody::drag).unit("share of speed lost per game second").min(0);
  }
  float mass = 1;
  /// Moved by setting its object's pose, or by its velocity each step; never by forces or pushes.
  bool isKinematic = false;
  bool useGravity = true;
  float drag = 0;  ///< Linear damping per second.

  Vec3 velocity() const;
  void setVelocity(Vec3 v);
  /// Applies an impulse (mass × velocity change) at a world point; wakes the body.
  void addImpulseAtPosition(Vec3 impulse, Vec3 worldPoint);

  void onEnable() override;
  void onDisable() override;
  Rigidbody() = default;
  ~Rigidbody() override;
  struct Native;

 private:
  friend class PhysicsWorld;
  Native* native_ = nullptr;  // owned
  Vec3 pendingVelocity_{0};
};

/// What a character mover reports when its move touches a collider.
struct MoverHit {
  Collider* collider;
  Vec3 point;
  Vec3 normal;
  Vec3 moveDirection;  ///< Normalised direction of the whole move.
  float moveLength;
};

/// The capsule character mover: moves by a displacement with collide-and-slide.
class CharacterController : public ComponentOf<CharacterController, Collider>, public MovesItsObject {
 public:
  static constexpr const char* kTypeName = "CharacterController";
  static void describe(TypeBuilder<CharacterController>& b) {
    b.field("center", &Collider::center).unit("metres, in the object's space (scaled with it)");
    b.field("radius", &CharacterController::radius).unit("metres").min(0.01);
    b.field("height", &CharacterController::height).unit("metres").min(0.02);
    b.field("stepOffset", &CharacterController::stepOffset).unit("metres").min(0);
    b.field("slopeLimit", &CharacterController::slopeLimit).unit("degrees").min(0).max(90);
    b.field("skinWidth", &CharacterController::skinWidth).unit("metres").min(0);
    b.field("detectCollisions", &CharacterController::detectCollisions);
    b.state("isGrounded", &CharacterController::isGrounded_);
  }
  ShapeField<float> radius{this, 0.5f};
  ShapeField<float> height{this, 2.0f};  ///< Total height including the caps.
  float stepOffset = 0.3f;     ///< Highest step climbed, units.
  float slopeLimit = 45.0f;    ///< Steepest walkable slope, degrees.
  float skinWidth = 0.01f;     ///< Gap kept to surfaces, units.
  bool detectCollisions = true;  ///< Off: passes through everything and no trigger sees it.

  /// Moves by `displacement` (world units), sliding along what it touches; reports hits.
  void move(Vec3 displacement);
  /// Switches collision on or off at once (off: passes through everything, no trigger sees it).
  void setDetectCollisions(bool on);
  bool isGrounded() const { return isGrounded_; }

 private:
  friend class PhysicsWorld;
  bool isGrounded_ = false;
  // The last move ended resting on something below, walkable or not (the edge of a step the
  // capsule's round bottom sits on): the next move may step up.
  bool onSupport_ = false;
};

struct RaycastHit {
  Collider* collider = nullptr;
  Vec3 point{0};
  Vec3 normal{0};
  float distance = 0;
};

enum class QueryTriggers { Ignore, Collide };

/// What a query asked again and again from about the same place (a creature's view test) keeps
/// between calls: the colliders that do not move in a box grown by `margin` about where it
/// last looked. The broadphase is asked again only when a query's box leaves it or a collider
/// that does not move joins, leaves, moves or changes; moving colliders are tested every time.
struct NearSet {
  float margin = 1;  ///< Metres on every side of the query's box.

  // Kept by the physics world.
  const PhysicsWorld* world = nullptr;
  uint64_t epoch = 0;
  Vec3 lo{0}, hi{0};
  std::vector<Collider*> still;
};

/// The physics world of one engine: Bullet's world, trigger contacts, queries.
class PhysicsWorld final : public PhysicsHooks, public Extension {
 public:
  explicit PhysicsWorld(Engine& e);
  ~PhysicsWorld() override;

  Vec3 gravity() const { return {0, -9.81f, 0}; }
  void step(float dt) override;

  /// First hit along a ray of `maxDistance` units on the layers of `mask`.
  bool raycast(Vec3 origin, Vec3 direction, float maxDistance, LayerMask mask, RaycastHit* hit = nullptr,
               QueryTriggers triggers = QueryTriggers::Ignore);
  /// First solid collider on the layers of `mask` met by a sphere of `radius` units moved from
  /// `from` to `to`; triggers never count. Colliders on `passThrough` and on the objects above
  /// it are passed through (the body the sweep starts from). A sphere that already touches a
  /// collider at `from` hits it at distance 0. `hit->distance` is how far the centre travels.
  /// Boxes and spheres are swept in closed form; `general` sweeps every shape with Bullet's
  /// general convex sweep instead (the tests compare the two).
  bool sphereCast(Vec3 from, Vec3 to, float radius, LayerMask mask, RaycastHit* hit = nullptr,
                  const GameObject* passThrough = nullptr, bool general = false);
  /// Counts colliders entering and leaving the world: while it and the engine's pose version
  /// stay the same, a query asked again gives the same answer.
  uint64_t membership() const { return membership_; }
  /// Every collider touching the sphere on the layers of `mask`, in creation order; fills `out`.
  void overlapSphere(Vec3 center, float radius, LayerMask mask, std::vector<Collider*>& out,
                     QueryTriggers triggers = QueryTriggers::Collide);
  /// The same answer, from the colliders `near` keeps (see NearSet).
  void overlapSphere(Vec3 center, float radius, LayerMask mask, std::vector<Collider*>& out, QueryTriggers triggers,
                     NearSet& near);

  /// How many solid colliders that do not move (walls, floors, furniture) the segment from
  /// `from` to `to` runs into, counting each once and at most `maxCount`. A collider that
  /// holds `from` is not counted.
  int wallsBetween(Vec3 from, Vec3 to, int maxCount = 8);
  /// Every enabled non-trigger collider that does not move (no body, mover or agent above it).
  void staticColliders(std::vector<Collider*>& out);
  /// World-space triangles of a collider's shape (boxes exact; spheres and capsules as boxes).
  static void triangles(const Collider& c, std::vector<Vec3>& out);

  // Used by the components.
  void add(Collider& c);
  void remove(Collider& c);
  void add(Rigidbody& b);
  void remove(Rigidbody& b);
  void moveCharacter(CharacterController& cc, Vec3 displacement);
  /// A shape field of `c` (in the world) was written: looked at by the next step.
  void shapeChanged(Collider& c);
  /// How far the mover's capsule, centred at `from`, goes along `delta` before it touches a
  /// solid collider, as a fraction of `delta` (1: nothing in the way), as a move sweeps it.
  /// `general` sweeps every shape with Bullet's general convex sweep instead of the closed
  /// form boxes and spheres take.
  float sweepMover(CharacterController& cc, Vec3 from, Vec3 delta, RaycastHit* hit = nullptr, bool general = false);
  Engine& engine() { return engine_; }

  struct Impl;

 private:
  Engine& engine_;
  std::unique_ptr<Impl> impl_;
  uint64_t membership_ = 0;
};

/// The physics world of an engine, created on first use and driven by its frame loop.
PhysicsWorld& physicsOf(Engine& e);

}  // namespace eng
