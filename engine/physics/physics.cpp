// The physics world on Bullet: collision objects for colliders, rigid bodies, trigger
// contacts found by contact tests each physics step, ray and sphere queries, and the
// capsule mover's sweep-and-slide on convex sweeps.
#include "engine/physics/physics.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <span>

namespace eng {

namespace {

btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 gv(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion bt(Quat q) { return {q.x, q.y, q.z, q.w}; }
Quat gq(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }

Vec3 lossyScale(const GameObject& o) {
  const Mat4 m = o.localToWorld();
  return {glm::length(Vec3(m[0])), glm::length(Vec3(m[1])), glm::length(Vec3(m[2]))};
}

bool moves(const GameObject& o);

}  // namespace

struct Collider::Native {
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btCollisionObject> object;  // a btRigidBody when a body owns it
  std::unique_ptr<btDefaultMotionState> motion;
  Vec3 dims{-1};  // shape parameters the shape was built with
  Vec4 fields{-1};  // the component's own size fields when the shape was built
  uint64_t syncedStamp = 0;  // pose stamp of the object when last placed
  bool moving = false;       // a body, mover or agent is on the object or above it
  bool inWorld = false;
  int kind = 4;  // box, sphere, mover, capsule (see kindOf)
  Rigidbody* body = nullptr;
};

struct Rigidbody::Native {
  Collider* collider = nullptr;
};

struct PhysicsWorld::Impl {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<Collider*> colliders;  // in the world, by creation order of their objects
  struct Contact {
    Ref<Collider> a, b;  // a: the trigger (or the earlier of two triggers)
    bool seen;
  };
  std::vector<Contact> contacts;
  uint64_t syncedPose = ~0ull;

  void sort() {
    std::stable_sort(colliders.begin(), colliders.end(), [](Collider* x, Collider* y) {
      return x->object().serial() < y->object().serial();
    });
  }
};

// ---- Shapes ------------------------------------------------------------------------

namespace {

// Shape parameters of a collider in world units (after the object's scale).
Vec3 shapeDims(const Collider& c) {
  const Vec3 s = glm::abs(lossyScale(c.object()));
  if (auto* b = dynamic_cast<const BoxCollider*>(&c)) return b->size * s * 0.5f;
  if (auto* sp = dynamic_cast<const SphereCollider*>(&c)) return Vec3(sp->radius * std::max({s.x, s.y, s.z}));
  if (auto* cc = dynamic_cast<const CharacterController*>(&c)) {
    const float r = cc->radius * std::max(s.x, s.z);
    return {r, std::max(cc->height * s.y, 2 * r), 0};
  }
  if (auto* cap = dynamic_cast<const CapsuleCollider*>(&c)) {
    const float r = cap->radius * std::max(s.x, s.z);
    return {r, std::max(cap->height * s.y, 2 * r), 0};
  }
  return Vec3(0.5f);
}

// The size fields as the designer set them, to see a change without recomputing the scale.
// The kind of a collider, found once (the size fields are read every step).
int kindOf(const Collider& c) {
  if (dynamic_cast<const BoxCollider*>(&c)) return 0;
  if (dynamic_cast<const SphereCollider*>(&c)) return 1;
  if (dynamic_cast<const CharacterController*>(&c)) return 2;
  if (dynamic_cast<const CapsuleCollider*>(&c)) return 3;
  return 4;
}

Vec4 sizeFields(const Collider& c, int kind) {
  switch (kind) {
    case 0: return {static_cast<const BoxCollider&>(c).size, 0};
    case 1: return {static_cast<const SphereCollider&>(c).radius, 0, 0, 1};
    case 2: {
      const auto& cc = static_cast<const CharacterController&>(c);
      return {cc.radius, cc.height, 0, 2};
    }
    case 3: {
      const auto& cap = static_cast<const CapsuleCollider&>(c);
      return {cap.radius, cap.height, 0, 3};
    }
    default: return {0, 0, 0, 4};
  }
}

std::unique_ptr<btCollisionShape> makeShape(const Collider& c, Vec3 d) {
  if (dynamic_cast<const BoxCollider*>(&c))
    return std::make_unique<btBoxShape>(btVector3(std::max(d.x, 1e-4f), std::max(d.y, 1e-4f), std::max(d.z, 1e-4f)));
  if (dynamic_cast<const SphereCollider*>(&c)) return std::make_unique<btSphereShape>(std::max(d.x, 1e-4f));
  // Capsules: btCapsuleShape takes the cylinder height between the caps.
  return std::make_unique<btCapsuleShape>(std::max(d.x, 1e-4f), std::max(d.y - 2 * d.x, 0.0f));
}

bool moves(const GameObject& o) {
  for (const GameObject* p = &o; p; p = p->parent())
    for (const auto& c : p->components()) {
      if (!c->alive()) continue;
      const std::string& n = c->type().name;
      if (n == "Rigidbody" || n == "CharacterController" || n == "NavMeshAgent") return true;
    }
  return false;
}

Collider* colliderOf(const btCollisionObject* o) { return static_cast<Collider*>(o->getUserPointer()); }

bool layerIn(const Collider& c, LayerMask mask) { return (mask >> c.object().layer()) & 1u; }

}  // namespace

// ---- Components --------------------------------------------------------------------

Collider::~Collider() { delete native_; }
Rigidbody::~Rigidbody() { delete native_; }

void Collider::onEnable() {
  if (auto* cc = dynamic_cast<CharacterController*>(this); cc && !cc->detectCollisions) return;
  physicsOf(engine()).add(*this);
}
void Collider::onDisable() { physicsOf(engine()).remove(*this); }

Rigidbody* Collider::attachedRigidbody() const {
  for (const GameObject* p = &object(); p; p = p->parent())
    if (auto* b = p->getComponent<Rigidbody>()) return b;
  return nullptr;
}

Vec3 Collider::worldCenter() const {
  const GameObject& o = object();
  if (dynamic_cast<const CharacterController*>(this)) return o.position() + center;
  return Vec3(o.localToWorld() * Vec4(center, 1.0f));
}

void Rigidbody::onEnable() { physicsOf(engine()).add(*this); }
void Rigidbody::onDisable() { physicsOf(engine()).remove(*this); }

Vec3 Rigidbody::velocity() const {
  if (native_ && native_->collider && native_->collider->native())
    if (auto* rb = btRigidBody::upcast(native_->collider->native()->object.get())) return gv(rb->getLinearVelocity());
  return pendingVelocity_;
}

void Rigidbody::setVelocity(Vec3 v) {
  pendingVelocity_ = v;
  if (native_ && native_->collider && native_->collider->native())
    if (auto* rb = btRigidBody::upcast(native_->collider->native()->object.get())) {
      rb->setLinearVelocity(bt(v));
      rb->activate(true);
    }
}

void Rigidbody::addImpulseAtPosition(Vec3 impulse, Vec3 worldPoint) {
  if (isKinematic || !native_ || !native_->collider || !native_->collider->native()) return;
  if (auto* rb = btRigidBody::upcast(native_->collider->native()->object.get())) {
    rb->activate(true);
    rb->applyImpulse(bt(impulse), bt(worldPoint) - rb->getCenterOfMassPosition());
  }
}

void CharacterController::move(Vec3 displacement) { physicsOf(engine()).moveCharacter(*this, displacement); }

void CharacterController::setDetectCollisions(bool on) {
  detectCollisions = on;
  if (!on) physicsOf(engine()).remove(*this);
  else if (isActiveAndEnabled() && (!native() || !native()->inWorld)) physicsOf(engine()).add(*this);
}

// ---- The world ---------------------------------------------------------------------

PhysicsWorld& physicsOf(Engine& e) { return e.extension<PhysicsWorld>(); }

PhysicsWorld::PhysicsWorld(Engine& e) : engine_(e), impl_(std::make_unique<Impl>()) {
  impl_->world.setGravity(bt(gravity()));
  impl_->world.setForceUpdateAllAabbs(false);  // still colliders keep their boxes
  e.setPhysics(this);
}

PhysicsWorld::~PhysicsWorld() {
  for (Collider* c : impl_->colliders) {
    if (c->native_ && c->native_->inWorld) {
      if (auto* rb = btRigidBody::upcast(c->native_->object.get())) impl_->world.removeRigidBody(rb);
      else impl_->world.removeCollisionObject(c->native_->object.get());
      c->native_->inWorld = false;
    }
  }
  if (engine_.physics() == this) engine_.setPhysics(nullptr);
}

namespace {

void placeObject(Collider& c, btCollisionObject& o) {
  btTransform t;
  t.setOrigin(bt(c.worldCenter()));
  t.setRotation(dynamic_cast<CharacterController*>(&c) ? btQuaternion::getIdentity() : bt(c.object().rotation()));
  o.setWorldTransform(t);
  if (auto* rb = btRigidBody::upcast(&o); rb && rb->getMotionState()) rb->getMotionState()->setWorldTransform(t);
}

}  // namespace

void PhysicsWorld::add(Collider& c) {
  if (!c.native_) c.native_ = new Collider::Native();
  auto& n = *c.native_;
  if (n.inWorld) remove(c);
  n.dims = shapeDims(c);
  n.kind = kindOf(c);
  n.fields = sizeFields(c, n.kind);
  n.moving = moves(c.object());
  n.syncedStamp = c.object().poseStamp();
  n.shape = makeShape(c, n.dims);
  Rigidbody* body = c.object().getComponent<Rigidbody>();
  if (body && (!body->isActiveAndEnabled() || c.object().getComponent<Collider>() != &c)) body = nullptr;
  n.body = body;
  if (body) {
    const float mass = body->isKinematic ? 0.0f : body->mass;
    btVector3 inertia(0, 0, 0);
    if (mass > 0) n.shape->calculateLocalInertia(mass, inertia);
    btTransform t;
    t.setOrigin(bt(c.worldCenter()));
    t.setRotation(bt(c.object().rotation()));
    n.motion = std::make_unique<btDefaultMotionState>(t);
    btRigidBody::btRigidBodyConstructionInfo info(mass, n.motion.get(), n.shape.get(), inertia);
    auto rb = std::make_unique<btRigidBody>(info);
    if (body->isKinematic) {
      rb->setCollisionFlags(rb->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      rb->setActivationState(DISABLE_DEACTIVATION);
    }
    rb->setDamping(body->drag, 0.05f);
    if (!body->useGravity) rb->setGravity(btVector3(0, 0, 0));
    rb->setLinearVelocity(bt(body->pendingVelocity_));
    n.object = std::move(rb);
    if (!body->native_) body->native_ = new Rigidbody::Native();
    body->native_->collider = &c;
  } else {
    n.motion.reset();
    n.object = std::make_unique<btCollisionObject>();
    n.object->setCollisionShape(n.shape.get());
    if (dynamic_cast<CharacterController*>(&c))
      n.object->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
    else if (!n.moving)
      n.object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
  }
  if (c.isTrigger)
    n.object->setCollisionFlags(n.object->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  n.object->setUserPointer(&c);
  placeObject(c, *n.object);
  if (auto* rb = btRigidBody::upcast(n.object.get())) {
    impl_->world.addRigidBody(rb);
    if (n.body && !n.body->useGravity) rb->setGravity(btVector3(0, 0, 0));
  } else {
    impl_->world.addCollisionObject(n.object.get());
  }
  n.inWorld = true;
  impl_->colliders.push_back(&c);
  impl_->sort();
}

void PhysicsWorld::remove(Collider& c) {
  if (!c.native_ || !c.native_->inWorld) return;
  auto& n = *c.native_;
  if (auto* rb = btRigidBody::upcast(n.object.get())) {
    if (n.body && n.body->native_) n.body->pendingVelocity_ = gv(rb->getLinearVelocity());
    impl_->world.removeRigidBody(rb);
  } else {
    impl_->world.removeCollisionObject(n.object.get());
  }
  n.inWorld = false;
  std::erase(impl_->colliders, &c);
  // Contacts end silently.
  std::erase_if(impl_->contacts, [&](const Impl::Contact& k) { return k.a.get() == &c || k.b.get() == &c; });
}

void PhysicsWorld::add(Rigidbody& b) {
  if (Collider* c = b.object().getComponent<Collider>(); c && c->isActiveAndEnabled()) add(*c);
}

void PhysicsWorld::remove(Rigidbody& b) {
  if (!b.native_ || !b.native_->collider) return;
  Collider* c = b.native_->collider;
  b.native_->collider = nullptr;
  if (c->alive() && c->native_ && c->native_->inWorld && c->native_->body == &b) {
    remove(*c);
    if (c->isActiveAndEnabled() && !b.object().destroyed()) add(*c);  // back as a plain collider
  }
}

namespace {

// Re-reads the pose of every collider whose object (or an ancestor) moved since it was
// placed; in a physics step also rebuilds shapes whose size fields or scale changed.
void syncAll(PhysicsWorld::Impl& impl, bool shapes, PhysicsWorld& w) {
  std::vector<Collider*> rebuild;
  for (Collider* c : impl.colliders) {
    auto& n = *c->native();
    auto* rb = btRigidBody::upcast(n.object.get());
    const bool dynamic = rb && !rb->isStaticOrKinematicObject();
    const uint64_t stamp = c->object().poseStamp();
    const bool moved = stamp != n.syncedStamp;
    if (shapes && (sizeFields(*c, n.kind) != n.fields ||
                   (moved && glm::any(glm::greaterThan(glm::abs(shapeDims(*c) - n.dims), Vec3(1e-6f)))))) {
      rebuild.push_back(c);
      continue;
    }
    if (dynamic && n.body && shapes) {
      // Designer switches of the body count from the next step.
      rb->setGravity(n.body->useGravity ? impl.world.getGravity() : btVector3(0, 0, 0));
      rb->setDamping(n.body->drag, 0.05f);
    }
    if (!moved) continue;
    n.syncedStamp = stamp;
    if (dynamic) continue;
    placeObject(*c, *n.object);
    impl.world.updateSingleAabb(n.object.get());
  }
  for (Collider* c : rebuild) w.add(*c);
  impl.syncedPose = w.engine().versions().pose;
}

struct ContactCollector : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* self;
  std::vector<Collider*>* out;
  bool wantTriggers = true;
  LayerMask mask = kAllLayers;
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o == self) return false;
    Collider* c = colliderOf(o);
    if (!c || !layerIn(*c, mask)) return false;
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

// Whether a sphere and a box (each with its world transform) touch or overlap.
bool sphereTouchesBox(const btCollisionObject& sphereObj, const btCollisionObject& boxObj) {
  const auto* sphere = static_cast<const btSphereShape*>(sphereObj.getCollisionShape());
  const auto* box = static_cast<const btBoxShape*>(boxObj.getCollisionShape());
  const btVector3 c = boxObj.getWorldTransform().invXform(sphereObj.getWorldTransform().getOrigin());
  const btVector3 h = box->getHalfExtentsWithMargin();
  const btVector3 nearest(std::clamp(c.x(), -h.x(), h.x()), std::clamp(c.y(), -h.y(), h.y()),
                          std::clamp(c.z(), -h.z(), h.z()));
  const btScalar r = sphere->getRadius() + btScalar(1e-4);
  return (c - nearest).length2() <= r * r;
}

void dispatch(GameObject& o, Collider& other, int kind) {
  // The components as they are now (a handler may add or remove some); on the stack for the
  // usual handful, since stays are dispatched every step.
  constexpr size_t kInline = 16;
  Ref<Component> inlineRefs[kInline];
  std::vector<Ref<Component>> more;
  const auto& all = o.components();
  std::span<Ref<Component>> comps;
  if (all.size() <= kInline) {
    for (size_t i = 0; i < all.size(); ++i) inlineRefs[i] = all[i].get();
    comps = std::span<Ref<Component>>(inlineRefs, all.size());
  } else {
    for (const auto& c : all) more.emplace_back(c.get());
    comps = more;
  }
  for (auto& r : comps) {
    Component* c = r.get();
    if (!c || !other.alive()) continue;
    if (kind == 0) c->onTriggerEnter(other);
    else if (kind == 1) c->onTriggerStay(other);
    else c->onTriggerExit(other);
  }
}

}  // namespace

void PhysicsWorld::step(float dt) {
  Impl& m = *impl_;
  // Kinematic bodies move by their velocity (a platform driven by its script), pushed by nothing.
  for (Collider* c : m.colliders) {
    Rigidbody* b = c->native()->body;
    if (!b || !b->isKinematic || !b->isActiveAndEnabled()) continue;
    if (const Vec3 v = b->velocity(); v != Vec3(0)) c->object().setPosition(c->object().position() + v * dt);
  }
  syncAll(m, true, *this);
  // Bullet's own step moves dynamic bodies and nothing else here (triggers and movers are
  // tested below and in the mover): a level without one skips it.
  bool dynamic = false;
  for (Collider* c : m.colliders)
    if (Rigidbody* b = c->native()->body; b && !b->isKinematic) {
      dynamic = true;
      break;
    }
  if (dynamic) m.world.stepSimulation(dt, 0);
  // Dynamic bodies drive their objects.
  for (Collider* c : m.colliders) {
    auto* rb = btRigidBody::upcast(c->native()->object.get());
    if (!rb || rb->isStaticOrKinematicObject()) continue;
    const btTransform& t = rb->getWorldTransform();
    const Quat q = gq(t.getRotation());
    GameObject& o = c->object();
    o.setRotation(q);
    o.setPosition(gv(t.getOrigin()) - q * (c->center * lossyScale(o)));
    c->native()->syncedStamp = o.poseStamp();
  }
  m.syncedPose = engine_.versions().pose;

  // Trigger contacts: what touches each trigger now, against what touched it before.
  for (auto& k : m.contacts) k.seen = false;
  struct Event {
    Ref<Collider> a, b;
    int kind;
  };
  std::vector<Event> events;
  std::vector<Collider*> touching;
  const std::vector<Collider*> snapshot = m.colliders;
  // Two still things never meet, so a still trigger is tested only against the moving
  // colliders whose bounds touch its own: most triggers are far from everything that moves.
  std::vector<Collider*> movers;
  for (Collider* c : snapshot)
    if (c->native()->moving) movers.push_back(c);
  for (Collider* trig : snapshot) {
    if (!trig->isTrigger) continue;
    touching.clear();
    ContactCollector cb;
    btCollisionObject* self = trig->native()->object.get();
    cb.self = self;
    cb.out = &touching;
    if (trig->native()->moving) {
      // A moving sphere (the monster's senses) meets boxes (floors and walls) all the time:
      // those pairs take an exact sphere-box test, the rest Bullet's general one.
      btVector3 lo, hi;
      self->getCollisionShape()->getAabb(self->getWorldTransform(), lo, hi);
      struct Candidates : btBroadphaseAabbCallback {
        std::vector<btCollisionObject*> found;
        bool process(const btBroadphaseProxy* proxy) override {
          found.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
          return true;
        }
      } near;
      m.world.getBroadphase()->aabbTest(lo, hi, near);
      const bool sphere = self->getCollisionShape()->getShapeType() == SPHERE_SHAPE_PROXYTYPE;
      for (btCollisionObject* o : near.found) {
        if (o == self || !cb.needsCollision(o->getBroadphaseHandle())) continue;
        if (sphere && o->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE) {
          if (sphereTouchesBox(*self, *o))
            if (Collider* c = colliderOf(o); c && std::find(touching.begin(), touching.end(), c) == touching.end())
              touching.push_back(c);
          continue;
        }
        m.world.contactPairTest(self, o, cb);
      }
    } else if (const btBroadphaseProxy* tp = self->getBroadphaseHandle()) {
      for (Collider* other : movers) {
        btCollisionObject* o = other->native()->object.get();
        const btBroadphaseProxy* op = o->getBroadphaseHandle();
        if (o == self || !op || !TestAabbAgainstAabb2(tp->m_aabbMin, tp->m_aabbMax, op->m_aabbMin, op->m_aabbMax))
          continue;
        if (cb.needsCollision(const_cast<btBroadphaseProxy*>(op))) m.world.contactPairTest(self, o, cb);
      }
    }
    for (Collider* other : touching) {
      if (&other->object() == &trig->object()) continue;
      if (!trig->native()->moving && !other->native()->moving) continue;  // two still things never meet
      Collider* a = trig;
      Collider* b = other;
      if (other->isTrigger && other->object().serial() < trig->object().serial()) std::swap(a, b);
      auto it = std::find_if(m.contacts.begin(), m.contacts.end(),
                             [&](const Impl::Contact& k) { return k.a.get() == a && k.b.get() == b; });
      if (it == m.contacts.end()) {
        m.contacts.push_back({a, b, true});
        events.push_back({a, b, 0});
      } else if (!it->seen) {
        it->seen = true;
        events.push_back({a, b, 1});
      }
    }
  }
  for (auto& k : m.contacts)
    if (!k.seen && k.a && k.b) events.push_back({k.a, k.b, 2});
  std::erase_if(m.contacts, [](const Impl::Contact& k) { return !k.seen || !k.a || !k.b; });

  for (const Event& ev : events) {
    Collider* a = ev.a.get();
    Collider* b = ev.b.get();
    if (!a || !b) continue;
    // A contact ended silently during this dispatch (a collider switched off) reports nothing more.
    if (ev.kind != 2 && (!a->native() || !a->native()->inWorld || !b->native() || !b->native()->inWorld)) continue;
    dispatch(a->object(), *b, ev.kind);
    if ((a = ev.a.get()) && (b = ev.b.get())) dispatch(b->object(), *a, ev.kind);
  }
}

bool PhysicsWorld::raycast(Vec3 origin, Vec3 direction, float maxDistance, LayerMask mask, RaycastHit* hit,
                           QueryTriggers triggers) {
  if (impl_->syncedPose != engine_.versions().pose) syncAll(*impl_, false, *this);
  if (glm::length(direction) < 1e-9f || maxDistance <= 0) return false;
  const Vec3 dir = glm::normalize(direction);
  const btVector3 from = bt(origin), to = bt(origin + dir * maxDistance);
  struct Cb : btCollisionWorld::ClosestRayResultCallback {
    LayerMask mask;
    bool triggers;
    Cb(const btVector3& f, const btVector3& t) : ClosestRayResultCallback(f, t) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      Collider* c = colliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
      return c && layerIn(*c, mask) && (triggers || !c->isTrigger);
    }
  } cb(from, to);
  cb.mask = mask;
  cb.triggers = triggers == QueryTriggers::Collide;
  impl_->world.rayTest(from, to, cb);
  if (!cb.hasHit()) return false;
  if (hit) {
    hit->collider = colliderOf(cb.m_collisionObject);
    hit->point = gv(cb.m_hitPointWorld);
    hit->normal = glm::normalize(gv(cb.m_hitNormalWorld));
    hit->distance = cb.m_closestHitFraction * maxDistance;
  }
  return true;
}

namespace {

// Whether the collider sits on `o` or on one of the objects above it.
bool onOrAbove(const Collider& c, const GameObject* o) {
  for (const GameObject* p = o; p; p = p->parent())
    if (&c.object() == p) return true;
  return false;
}

// The solid colliders a sweep meets: on the mask's layers, not on the passed-through objects.
struct SolidFilter {
  LayerMask mask;
  const GameObject* passThrough;
  bool operator()(const btCollisionObject* o) const {
    const Collider* c = colliderOf(o);
    return c && !c->isTrigger && layerIn(*c, mask) && !onOrAbove(*c, passThrough);
  }
};

}  // namespace

bool PhysicsWorld::sphereCast(Vec3 from, Vec3 to, float radius, LayerMask mask, RaycastHit* hit,
                              const GameObject* passThrough) {
  if (impl_->syncedPose != engine_.versions().pose) syncAll(*impl_, false, *this);
  btSphereShape shape(std::max(radius, 1e-4f));
  const SolidFilter wanted{mask, passThrough};
  // Already touching at the start: Bullet's sweep does not report what it starts inside.
  {
    btCollisionObject probe;
    probe.setCollisionShape(&shape);
    btTransform t;
    t.setIdentity();
    t.setOrigin(bt(from));
    probe.setWorldTransform(t);
    struct Touch : btCollisionWorld::ContactResultCallback {
      explicit Touch(SolidFilter w) : wanted(w) {}
      const btCollisionObject* self = nullptr;
      SolidFilter wanted;
      const btCollisionObject* found = nullptr;
      btVector3 normal{0, 0, 0};
      bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return o != self && wanted(o);
      }
      btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                               const btCollisionObjectWrapper* b, int, int) override {
        if (cp.getDistance() > 0 || found) return 0;
        const bool selfIsA = a->getCollisionObject() == self;
        found = selfIsA ? b->getCollisionObject() : a->getCollisionObject();
        normal = selfIsA ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
        return 0;
      }
    } touch(wanted);
    touch.self = &probe;
    impl_->world.contactTest(&probe, touch);
    if (touch.found) {
      if (hit) {
        hit->collider = colliderOf(touch.found);
        hit->point = from;
        hit->normal = touch.normal.length2() > 0 ? glm::normalize(gv(touch.normal)) : Vec3(0);
        hit->distance = 0;
      }
      return true;
    }
  }
  const float len = glm::length(to - from);
  if (len < 1e-7f) return false;
  struct Cb : btCollisionWorld::ClosestConvexResultCallback {
    SolidFilter wanted;
    Cb(const btVector3& f, const btVector3& t, SolidFilter w) : ClosestConvexResultCallback(f, t), wanted(w) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      return wanted(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
  } cb(bt(from), bt(to), wanted);
  btTransform a, b;
  a.setIdentity();
  b.setIdentity();
  a.setOrigin(bt(from));
  b.setOrigin(bt(to));
  impl_->world.convexSweepTest(&shape, a, b, cb, 0.0f);
  if (!cb.hasHit()) return false;
  if (hit) {
    hit->collider = colliderOf(cb.m_hitCollisionObject);
    hit->point = gv(cb.m_hitPointWorld);
    hit->normal = glm::normalize(gv(cb.m_hitNormalWorld));
    hit->distance = cb.m_closestHitFraction * len;
  }
  return true;
}

void PhysicsWorld::overlapSphere(Vec3 center, float radius, LayerMask mask, std::vector<Collider*>& out,
                                 QueryTriggers triggers) {
  out.clear();
  if (impl_->syncedPose != engine_.versions().pose) syncAll(*impl_, false, *this);
  btSphereShape shape(std::max(radius, 1e-4f));
  btCollisionObject probe;
  probe.setCollisionShape(&shape);
  btTransform t;
  t.setIdentity();
  t.setOrigin(bt(center));
  probe.setWorldTransform(t);
  ContactCollector cb;
  cb.self = &probe;
  cb.out = &out;
  cb.mask = mask;
  cb.wantTriggers = triggers == QueryTriggers::Collide;
  impl_->world.contactTest(&probe, cb);
  std::stable_sort(out.begin(), out.end(), [](Collider* a, Collider* b) {
    if (a->object().serial() != b->object().serial()) return a->object().serial() < b->object().serial();
    const auto& cs = a->object().components();
    for (const auto& c : cs) {
      if (c.get() == a) return true;
      if (c.get() == b) return false;
    }
    return false;
  });
}

void PhysicsWorld::staticColliders(std::vector<Collider*>& out) {
  for (Collider* c : impl_->colliders)
    if (!c->isTrigger && !moves(c->object())) out.push_back(c);
}

void PhysicsWorld::triangles(const Collider& c, std::vector<Vec3>& out) {
  // Corners of the shape's box in local space, then to world.
  Vec3 half;
  if (auto* b = dynamic_cast<const BoxCollider*>(&c)) half = b->size * 0.5f;
  else if (auto* s = dynamic_cast<const SphereCollider*>(&c)) half = Vec3(s->radius);
  else if (auto* k = dynamic_cast<const CapsuleCollider*>(&c)) half = {k->radius, k->height * 0.5f, k->radius};
  else return;
  const Mat4 m = c.object().localToWorld();
  auto corner = [&](int i) {
    const Vec3 l = c.center + Vec3((i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z);
    return Vec3(m * Vec4(l, 1.0f));
  };
  Vec3 v[8];
  for (int i = 0; i < 8; ++i) v[i] = corner(i);
  const Vec3 mid = (v[0] + v[7]) * 0.5f;
  static const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (const auto& f : faces) {
    const Vec3 a = v[f[0]], b = v[f[1]], cc = v[f[2]], d = v[f[3]];
    const Vec3 faceMid = (a + b + cc + d) * 0.25f;
    // Outward winding as Recast reads it: cross(b - a, c - a) points away from the box.
    const bool flip = glm::dot(glm::cross(b - a, cc - a), faceMid - mid) < 0;
    auto tri = [&](Vec3 p, Vec3 q, Vec3 r) {
      out.push_back(p);
      out.push_back(flip ? r : q);
      out.push_back(flip ? q : r);
    };
    tri(a, b, cc);
    tri(a, cc, d);
  }
}

// ---- The character mover -----------------------------------------------------------

namespace {

struct SweepCb : btCollisionWorld::ClosestConvexResultCallback {
  const btCollisionObject* self;
  btVector3 dir;
  SweepCb(const btCollisionObject* s, const btVector3& from, const btVector3& to)
      : ClosestConvexResultCallback(from, to), self(s), dir((to - from).normalized()) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o == self) return false;
    Collider* c = colliderOf(o);
    return c && !c->isTrigger;
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
    btVector3 n = normalInWorld ? r.m_hitNormalLocal
                                : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    if (n.dot(dir) > 0) return 1;  // touching a surface we move away from
    return ClosestConvexResultCallback::addSingleResult(r, true);
  }
};

struct Pen : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* self;
  btVector3 push{0, 0, 0};
  int count = 0;
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    Collider* c = colliderOf(o);
    return o != self && c && !c->isTrigger;
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    const float d = cp.getDistance();
    if (d >= -1e-4f) return 0;
    const float sign = a->getCollisionObject() == self ? 1.0f : -1.0f;
    const btVector3 n = cp.m_normalWorldOnB * sign;
    // Keep the deepest push along each direction only once.
    push += n * (-d);
    ++count;
    return 0;
  }
};

}  // namespace

void PhysicsWorld::moveCharacter(CharacterController& cc, Vec3 disp) {
  GameObject& obj = cc.object();
  std::vector<MoverHit> hits;
  const float dispLen = glm::length(disp);
  const Vec3 moveDir = dispLen > 1e-9f ? disp / dispLen : Vec3(0);

  if (cc.detectCollisions && cc.isActiveAndEnabled() && (!cc.native() || !cc.native()->inWorld)) add(cc);
  if (!cc.detectCollisions || !cc.native() || !cc.native()->inWorld) {
    // Collision switched off: pass through everything.
    if (cc.native() && cc.native()->inWorld) remove(cc);
    obj.setPosition(obj.position() + disp);
    return;
  }
  Impl& m = *impl_;
  if (m.syncedPose != engine_.versions().pose) syncAll(m, false, *this);
  btCollisionObject* self = cc.native()->object.get();
  auto* shape = static_cast<btConvexShape*>(cc.native()->shape.get());
  const float skin = std::max(cc.skinWidth, 0.001f);
  const float cosSlope = std::cos(glm::radians(cc.slopeLimit));
  Vec3 pos = cc.worldCenter();

  auto place = [&](Vec3 p) {
    btTransform t;
    t.setIdentity();
    t.setOrigin(bt(p));
    self->setWorldTransform(t);
  };
  // Out of anything we start inside.
  for (int i = 0; i < 4; ++i) {
    place(pos);
    Pen pen;
    pen.self = self;
    m.world.contactTest(self, pen);
    if (!pen.count) break;
    pos += gv(pen.push) * (1.0f / static_cast<float>(pen.count)) + gv(pen.push.normalized()) * 0.001f;
  }

  // Sweeps from `pos` by `delta`; moves `pos` up to the hit, keeping the skin; returns the hit.
  auto sweep = [&](Vec3 delta, MoverHit* out) -> bool {
    const float len = glm::length(delta);
    if (len < 1e-7f) return false;
    btTransform from, to;
    from.setIdentity();
    to.setIdentity();
    from.setOrigin(bt(pos));
    to.setOrigin(bt(pos + delta));
    SweepCb cb(self, from.getOrigin(), to.getOrigin());
    m.world.convexSweepTest(shape, from, to, cb, 0.0f);
    if (!cb.hasHit()) {
      pos += delta;
      return false;
    }
    const float travel = std::max(0.0f, cb.m_closestHitFraction * len - skin);
    pos += delta / len * travel;
    if (out) {
      out->collider = colliderOf(cb.m_hitCollisionObject);
      out->point = gv(cb.m_hitPointWorld);
      out->normal = glm::normalize(gv(cb.m_hitNormalWorld));
      out->moveDirection = moveDir;
      out->moveLength = dispLen;
    }
    return true;
  };

  bool grounded = false;
  const Vec3 horizontal{disp.x, 0, disp.z};
  const bool stepping = cc.isGrounded() && glm::length(horizontal) > 1e-6f;
  // Up: the step lift and any upward part of the move.
  const float wantUp = (stepping ? cc.stepOffset : 0.0f) + std::max(0.0f, disp.y);
  const float y0 = pos.y;
  MoverHit h{};
  if (wantUp > 0 && sweep({0, wantUp, 0}, &h)) hits.push_back(h);
  const float lifted = pos.y - y0;

  // Across: collide and slide, up to four surfaces.
  Vec3 remaining = horizontal;
  for (int i = 0; i < 4 && glm::length(remaining) > 1e-6f; ++i) {
    const Vec3 before = pos;
    if (!sweep(remaining, &h)) break;
    hits.push_back(h);
    Vec3 n = h.normal;
    if (n.y >= cosSlope) grounded = true;
    else if (std::abs(n.y) < 0.999f) n = glm::normalize(Vec3(n.x, 0, n.z));  // walls stay vertical
    const Vec3 done = pos - before;
    Vec3 rest = remaining - done;
    rest -= n * glm::dot(rest, n);
    rest.y = 0;
    remaining = rest;
  }

  // Down: undo the lift, then any downward part of the move.
  const float wantDown = std::max(0.0f, lifted - std::max(0.0f, disp.y)) + std::max(0.0f, -disp.y);
  if (wantDown > 0 && sweep({0, -wantDown, 0}, &h)) {
    hits.push_back(h);
    if (h.normal.y >= cosSlope) grounded = true;
  }

  place(pos);
  m.world.updateSingleAabb(self);
  cc.isGrounded_ = grounded;
  obj.setPosition(pos - cc.center);
  cc.native()->syncedStamp = obj.poseStamp();

  for (const MoverHit& hit : hits) {
    if (!hit.collider || !hit.collider->alive()) continue;
    std::vector<Ref<Component>> comps;
    for (const auto& c : obj.components()) comps.emplace_back(c.get());
    for (auto& r : comps)
      if (Component* c = r.get()) c->onMoverHit(hit);
  }
}

void registerPhysicsTypes(Registry& r) {
  r.add<BoxCollider>();
  r.add<SphereCollider>();
  r.add<CapsuleCollider>();
  r.add<Rigidbody>();
  r.add<CharacterController>();
}

}  // namespace eng
