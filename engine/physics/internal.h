// What the physics world's files share: the Bullet side of colliders and bodies, the world's
// state and small conversions. Not for use outside engine/physics.
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "engine/physics/contacts.h"
#include "engine/physics/physics.h"
#include "engine/physics/sweep.h"

namespace eng {

inline btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }
inline Vec3 gv(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion bt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Quat gq(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }

inline Collider* colliderOf(const btCollisionObject* o) { return static_cast<Collider*>(o->getUserPointer()); }
inline bool layerIn(const Collider& c, LayerMask mask) { return (mask >> c.object().layer()) & 1u; }

/// Calls `fn` for each component of `o` that handles contacts, as the object has them now,
/// each skipped once it has gone: a handler may add or remove components. The object keeps
/// the list; one added by a handler waits for the next contact, and the list only grows
/// during a frame, so the first `n` entries stay where they are while handlers run.
template <class F>
void forEachContactListener(GameObject& o, F&& fn) {
  const std::vector<Component*>& list = o.contactListeners();
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i)
    if (Component* c = list[i]; c->alive()) fn(*c);
}

/// Every collision object whose broadphase bounds meet the box lo..hi, in the broadphase's
/// order, into `out` (cleared first).
inline void objectsInBox(btCollisionWorld& world, const btVector3& lo, const btVector3& hi,
                         std::vector<btCollisionObject*>& out) {
  struct Candidates : btBroadphaseAabbCallback {
    std::vector<btCollisionObject*>* found = nullptr;
    bool process(const btBroadphaseProxy* proxy) override {
      found->push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
      return true;
    }
  } near;
  out.clear();
  near.found = &out;
  world.getBroadphase()->aabbTest(lo, hi, near);
}

/// A box or sphere collider as the closed-form sweeps see it; false for other shapes and for
/// scaled ones (those take Bullet's general sweep).
inline bool roundedBoxOf(const btCollisionObject& o, RoundedBox& box) {
  const btCollisionShape* shape = o.getCollisionShape();
  if (shape->getLocalScaling() != btVector3(1, 1, 1)) return false;
  const btTransform& t = o.getWorldTransform();
  box.center = gv(t.getOrigin());
  if (shape->getShapeType() == BOX_SHAPE_PROXYTYPE) {
    const auto* b = static_cast<const btBoxShape*>(shape);
    box.rotation = gq(t.getRotation());
    box.half = gv(b->getHalfExtentsWithoutMargin());
    box.rounding = b->getMargin();
    return true;
  }
  if (shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
    box.rotation = Quat(1, 0, 0, 0);
    box.half = Vec3(0);
    box.rounding = static_cast<const btSphereShape*>(shape)->getRadius();
    return true;
  }
  return false;
}

/// What a collider is, found once when it enters the world.
enum class ShapeKind : uint8_t { Box, Sphere, Mover, Capsule, Other };

struct Collider::Native {
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btCollisionObject> object;  // a btRigidBody when a body owns it
  std::unique_ptr<btDefaultMotionState> motion;
  Vec3 dims{-1};    // shape parameters the shape was built with
  Vec4 fields{-1};  // the component's own size fields when the shape was built
  uint64_t syncedStamp = 0;  // pose stamp of the object when last placed
  bool moving = false;       // a body, mover or agent is on the object or above it
  bool inWorld = false;
  bool rebuild = false;      // the shape is built again at the end of this sync
  bool listedTrigger = false;  // isTrigger when the step's trigger list was made
  bool changed = false;        // a shape field was written: in the world's `changed` list
  ShapeKind kind = ShapeKind::Other;
  Rigidbody* body = nullptr;
};

struct Rigidbody::Native {
  Collider* collider = nullptr;
};

/// A moving trigger's still neighbours: the colliders that do not move whose bounds met a box
/// grown about its own. Good while its bounds stay inside that box and no still collider was
/// added, removed or moved (`epoch`).
/// For a sphere trigger, each box's answer is kept with how far the sphere's centre may go from
/// `anchor` (where it was when the list was made) before the answer can change: the distance
/// from a point to a box changes no faster than the point moves.
struct NearStill {
  const Collider* trigger = nullptr;
  btVector3 lo, hi;
  uint64_t epoch = 0;
  std::vector<btCollisionObject*> found;
  btVector3 anchor{0, 0, 0};
  std::vector<float> keptFor;     // by entry of `found`: the kept answer holds while the centre is nearer to `anchor`
  std::vector<uint8_t> touches;   // by entry of `found`: the kept answer (or that it is no box)
};

/// Whether `a` comes before `b` by creation of their objects, then by component order.
inline bool createdBefore(const Collider* a, const Collider* b) {
  if (a->object().serial() != b->object().serial()) return a->object().serial() < b->object().serial();
  for (const auto& c : a->object().components()) {
    if (c.get() == a) return true;
    if (c.get() == b) return false;
  }
  return false;
}

/// Orders colliders by creation with an insertion sort: stable, and without a sort's buffer
/// (few are sorted at a time).
inline void sortByCreation(std::vector<Collider*>& v) {
  for (size_t i = 1; i < v.size(); ++i) {
    Collider* c = v[i];
    size_t j = i;
    for (; j > 0 && createdBefore(c, v[j - 1]); --j) v[j] = v[j - 1];
    v[j] = c;
  }
}

struct PhysicsWorld::Impl final : PoseWatcher {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<Collider*> colliders;  // in the world, by creation order of their objects
  ContactSet contacts;
  uint64_t syncedPose = ~0ull;
  std::vector<GameObject*> moved;  // watched objects marked as moved since the last sync
  // Component types of the colliders ever added: a component of another type is no collider
  // in the world, found without a dynamic_cast.
  std::vector<const TypeInfo*> colliderTypes;

  // The triggers, the moving colliders and those a body owns, in creation order, made again
  // after a collider enters or leaves the world or a trigger switch changes (`listsStale`).
  std::vector<Collider*> triggers, movers, bodies;
  bool listsStale = true;
  // The colliders in the world whose shape fields were written since the last step.
  std::vector<Collider*> changed;
  // The moving colliders in the broadphase with their bounds, taken at the start of the trigger
  // pass (nothing moves during it), so each trigger reads them from one array.
  struct MoverBounds {
    btVector3 lo, hi;
    btCollisionObject* object;
    btBroadphaseProxy* proxy;
  };
  std::vector<MoverBounds> moverBounds;
  // The still triggers by the cells of a grid on the ground plane, so that each moving collider
  // is tested only against the still triggers in the cells its bounds cover. Made again with
  // the lists and whenever a still collider changes (`stillEpoch`).
  struct TriggerGrid {
    static constexpr btScalar kCell = 4;        // metres a side
    static constexpr int kMaxCellsPerBox = 64;  // a box over more is tested against every one
    bool made = false;
    uint64_t epoch = 0;
    std::vector<std::pair<uint64_t, uint32_t>> cells;  // (cell, index in `triggers`), sorted
    std::vector<uint32_t> wide;                        // still triggers over more cells
    std::vector<uint32_t> still;                       // every still trigger in the broadphase
    std::vector<uint64_t> seen;                        // by trigger: the last visit that met it
    uint64_t visit = 0;                                // counts movers looked up, over all steps
    std::vector<std::pair<uint32_t, uint32_t>> met;    // (trigger, mover) whose boxes meet, sorted
    std::vector<btVector3> lo, hi;                     // by trigger: a still one's bounds
    uint64_t builds = 0;                               // counts the grid's makings
    // By entry of `moverBounds`: the still triggers whose bounds meet a box grown by kNear
    // about that mover's, in trigger order; good while the mover's bounds stay inside it and
    // the grid is the one they were looked up in.
    static constexpr btScalar kNear = 1;
    struct Near {
      const btCollisionObject* mover = nullptr;
      uint64_t build = 0;
      btVector3 lo{0, 0, 0}, hi{0, 0, 0};
      std::vector<uint32_t> triggers;
    };
    std::vector<Near> near;
  } grid;
  // Buffers of a step, kept between steps so a step in steady state allocates nothing.
  std::vector<Collider*> touching, rebuild;
  // Set while a collider is put back with a rebuilt shape: it stays the same collider, so its
  // contacts go on (a leave comes from the next step if the new shape no longer touches).
  bool rebuilding = false;
  std::vector<btCollisionObject*> near, nearQuery;  // broadphase candidates: the step's, a query's
  std::vector<NearStill> nearStill;  // by moving trigger
  size_t candidateRoom = 0;          // what every kept candidate list has room for
  uint64_t stillEpoch = 1;           // counts changes to the colliders that do not move
  // The character mover's kept neighbourhood: what the broadphase held, in its order, in a box
  // grown by kMoverMargin about the mover's last query. Good while a move's query box stays
  // inside it, no still collider changed (`stillEpoch`), the broadphase's tree kept its order
  // (`treeEpoch`: Bullet's own step may reorder it) and no moving solid collider other than
  // the mover reaches it (one that does is taken fresh, in the broadphase's order, every move).
  struct MoverNear {
    const btCollisionObject* self = nullptr;
    btVector3 lo, hi;
    uint64_t epoch = 0, tree = 0;
    std::vector<btCollisionObject*> found;
  } moverNear;
  static constexpr btScalar kMoverMargin = 1.0f;
  uint64_t treeEpoch = 1;  // counts Bullet's own steps, which may reorder the broadphase's tree
  // The sphere sweep's candidates and their shapes, kept between queries.
  std::vector<btCollisionObject*> castNear;
  std::vector<std::pair<const btCollisionObject*, RoundedBox>> castBoxes;
  // The sphere sweeps' kept neighbourhoods: the still colliders whose tree boxes met a box grown
  // by kCastMargin about a sweep's, in the broadphase's order. Good while no still collider
  // changed (`stillEpoch`) and Bullet's own step did not run (`treeEpoch`); a few of them, as
  // the cameras sweep from a few places each frame.
  struct CastNear {
    btVector3 lo{0, 0, 0}, hi{0, 0, 0};
    uint64_t epoch = 0, tree = 0;
    std::vector<btCollisionObject*> still;
  };
  std::array<CastNear, 4> castKept;
  size_t castNextKept = 0;  // the one taken next when none holds a sweep's box
  static constexpr btScalar kCastMargin = 1.0f;

  void poseMoved(GameObject& o) override { moved.push_back(&o); }
  void sort() {
    std::stable_sort(colliders.begin(), colliders.end(), [](Collider* x, Collider* y) {
      return x->object().serial() < y->object().serial();
    });
  }
};

/// Whether a body, mover or agent is on the object or above it.
bool movesItself(const GameObject& o);

/// Collects the colliders a contact test touches (within a hair), each once.
struct ContactCollector : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* self = nullptr;
  std::vector<Collider*>* out = nullptr;
  bool wantTriggers = true;
  LayerMask mask = kAllLayers;
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o == self) return false;
    Collider* c = colliderOf(o);
    if (!c || (mask != kAllLayers && !layerIn(*c, mask))) return false;  // every layer: no object read
    return wantTriggers || !c->isTrigger;
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper* b, int, int) override {
    if (cp.getDistance() > 1e-4f) return 0;
    const btCollisionObject* other = a->getCollisionObject() == self ? b->getCollisionObject() : a->getCollisionObject();
    if (Collider* c = colliderOf(other); c && std::find(out->begin(), out->end(), c) == out->end()) out->push_back(c);
    return 0;
  }
};

/// Adds what `o` holds to the collector's colliders (once) when it touches `self`: in closed
/// form for simple shapes, by Bullet's contact test for the rest.
inline void collectIfTouching(btCollisionWorld& world, btCollisionObject* self, btCollisionObject* o,
                              ContactCollector& cb) {
  switch (touchInClosedForm(*self, *o)) {
    case Touch::Touching:
      if (Collider* c = colliderOf(o); c && std::find(cb.out->begin(), cb.out->end(), c) == cb.out->end())
        cb.out->push_back(c);
      return;
    case Touch::Apart: return;
    case Touch::Unsure: world.contactPairTest(self, o, cb); return;
  }
}

/// Places a collider's Bullet object at its component's pose.
void placeObject(Collider& c, btCollisionObject& o);
/// Re-places the colliders of the objects that moved since the last sync; in a physics step
/// (`shapes`) also rebuilds shapes whose size fields or scale changed.
void syncMoved(PhysicsWorld::Impl& impl, bool shapes, PhysicsWorld& w);
inline void syncIfMoved(PhysicsWorld::Impl& impl, PhysicsWorld& w) {
  if (impl.syncedPose != w.engine().versions().pose) syncMoved(impl, false, w);
}

}  // namespace eng
