// The physics world on Bullet: collision objects for colliders and rigid bodies, kept placed
// where their objects are; each physics step moves the bodies and finds trigger contacts.
// Queries live in queries.cpp, the character mover in mover.cpp, contacts in contacts.cpp.
#include "engine/physics/physics.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "engine/physics/internal.h"

namespace eng {

namespace {

Vec3 lossyScale(const GameObject& o) {
  const Mat4 m = o.localToWorld();
  return {glm::length(Vec3(m[0])), glm::length(Vec3(m[1])), glm::length(Vec3(m[2]))};
}

// ---- Shapes ------------------------------------------------------------------------

ShapeKind kindOf(const Collider& c) {
  if (dynamic_cast<const BoxCollider*>(&c)) return ShapeKind::Box;
  if (dynamic_cast<const SphereCollider*>(&c)) return ShapeKind::Sphere;
  if (dynamic_cast<const CharacterController*>(&c)) return ShapeKind::Mover;
  if (dynamic_cast<const CapsuleCollider*>(&c)) return ShapeKind::Capsule;
  return ShapeKind::Other;
}

// Shape parameters of a collider in world units (after the object's scale).
Vec3 shapeDims(const Collider& c, ShapeKind kind) {
  const Vec3 s = glm::abs(lossyScale(c.object()));
  switch (kind) {
    case ShapeKind::Box: return static_cast<const BoxCollider&>(c).size.get() * s * 0.5f;
    case ShapeKind::Sphere: return Vec3(static_cast<const SphereCollider&>(c).radius * std::max({s.x, s.y, s.z}));
    case ShapeKind::Mover: {
      const auto& cc = static_cast<const CharacterController&>(c);
      const float r = cc.radius * std::max(s.x, s.z);
      return {r, std::max(cc.height * s.y, 2 * r), 0};
    }
    case ShapeKind::Capsule: {
      const auto& cap = static_cast<const CapsuleCollider&>(c);
      const float r = cap.radius * std::max(s.x, s.z);
      return {r, std::max(cap.height * s.y, 2 * r), 0};
    }
    case ShapeKind::Other: break;
  }
  return Vec3(0.5f);
}

// The size fields as the designer set them, to see a change without recomputing the scale.
Vec4 sizeFields(const Collider& c, ShapeKind kind) {
  switch (kind) {
    case ShapeKind::Box: return {static_cast<const BoxCollider&>(c).size.get(), 0};
    case ShapeKind::Sphere: return {static_cast<const SphereCollider&>(c).radius.get(), 0, 0, 1};
    case ShapeKind::Mover: {
      const auto& cc = static_cast<const CharacterController&>(c);
      return {cc.radius.get(), cc.height.get(), 0, 2};
    }
    case ShapeKind::Capsule: {
      const auto& cap = static_cast<const CapsuleCollider&>(c);
      return {cap.radius.get(), cap.height.get(), 0, 3};
    }
    case ShapeKind::Other: break;
  }
  return {0, 0, 0, 4};
}

std::unique_ptr<btCollisionShape> makeShape(ShapeKind kind, Vec3 d) {
  if (kind == ShapeKind::Box)
    return std::make_unique<btBoxShape>(btVector3(std::max(d.x, 1e-4f), std::max(d.y, 1e-4f), std::max(d.z, 1e-4f)));
  if (kind == ShapeKind::Sphere) return std::make_unique<btSphereShape>(std::max(d.x, 1e-4f));
  // Capsules: btCapsuleShape takes the cylinder height between the caps.
  return std::make_unique<btCapsuleShape>(std::max(d.x, 1e-4f), std::max(d.y - 2 * d.x, 0.0f));
}

}  // namespace

bool movesItself(const GameObject& o) {
  for (const GameObject* p = &o; p; p = p->parent())
    for (const auto& c : p->components())
      if (c->alive() && dynamic_cast<const MovesItsObject*>(c.get())) return true;
  return false;
}

namespace {

// Where a collider's Bullet object belongs: at its centre, turned with its object (a mover's
// capsule stays upright).
btTransform placementOf(const Collider& c) {
  btTransform t;
  t.setOrigin(bt(c.worldCenter()));
  t.setRotation(c.native() && c.native()->kind == ShapeKind::Mover ? btQuaternion::getIdentity()
                                                                    : bt(c.object().rotation()));
  return t;
}

}  // namespace

void placeObject(Collider& c, btCollisionObject& o) {
  const btTransform t = placementOf(c);
  o.setWorldTransform(t);
  if (auto* rb = btRigidBody::upcast(&o); rb && rb->getMotionState()) rb->getMotionState()->setWorldTransform(t);
}

// ---- Components --------------------------------------------------------------------

// Made with the component, so a collider switched on mid-level allocates nothing to join.
Collider::Collider() : native_(new Native()) {}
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
  // The kind is found when the collider first enters the world; before that (or for a shape
  // of no known kind) the type is looked up here.
  const ShapeKind kind = native_->kind;
  const bool mover = kind == ShapeKind::Mover ||
                     (kind == ShapeKind::Other && dynamic_cast<const CharacterController*>(this));
  if (mover) return o.position() + center.get();
  return Vec3(o.localToWorld() * Vec4(center.get(), 1.0f));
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

void detail::shapeFieldChanged(Collider& c) {
  if (c.native() && c.native()->inWorld) physicsOf(c.engine()).shapeChanged(c);
}

void CharacterController::move(Vec3 displacement) { physicsOf(engine()).moveCharacter(*this, displacement); }

void CharacterController::setDetectCollisions(bool on) {
  detectCollisions = on;
  if (!on) physicsOf(engine()).remove(*this);
  else if (isActiveAndEnabled() && (!native() || !native()->inWorld)) physicsOf(engine()).add(*this);
}

// ---- The world ---------------------------------------------------------------------

namespace {

// The broadphase's candidates of any box are at most every collider in the world: the kept
// candidate lists grow here, as a collider joins, so that no step or query grows them (a
// moving trigger's still neighbours reach past a hundred when a creature's senses widen).
void roomForCandidates(PhysicsWorld::Impl& m) {
  const size_t n = m.colliders.size();
  if (n <= m.candidateRoom) return;
  m.candidateRoom = std::max({n, 2 * m.candidateRoom, size_t{64}});
  for (auto* v : {&m.near, &m.nearQuery, &m.castNear, &m.moverNear.found}) v->reserve(m.candidateRoom);
  for (NearStill& s : m.nearStill) {
    s.found.reserve(m.candidateRoom);
    s.keptFor.reserve(m.candidateRoom);
    s.touches.reserve(m.candidateRoom);
  }
  for (auto& k : m.castKept) k.still.reserve(m.candidateRoom);
  for (auto& n : m.grid.near) n.triggers.reserve(m.candidateRoom);
  m.castBoxes.reserve(m.candidateRoom);
}

}  // namespace


PhysicsWorld& physicsOf(Engine& e) { return e.extension<PhysicsWorld>(); }

PhysicsWorld::PhysicsWorld(Engine& e) : engine_(e), impl_(std::make_unique<Impl>()) {
  impl_->world.setGravity(bt(gravity()));
  impl_->world.setForceUpdateAllAabbs(false);  // still colliders keep their boxes
  // A moving collider's node in the broadphase tree reaches half its size ahead of its motion,
  // so a walk re-inserts it every few steps, not every step. Only which candidates a search
  // visits changes: every candidate is then tested on its exact bounds and shape.
  impl_->broadphase.setVelocityPrediction(0.5f);
  // Bullet's overlapping pairs serve its own step alone (queries and the trigger pass ask the
  // tree): they are not looked for as colliders join and move until a dynamic body is first
  // stepped, whose step then finds them all (see simulateBodies).
  impl_->broadphase.m_deferedcollide = true;
  // Room for a level's colliders and a step's lists, so colliders added mid-level do not grow
  // the buffers a step walks.
  constexpr size_t kRoom = 1024;
  Impl& m = *impl_;
  for (auto* v : {&m.colliders, &m.triggers, &m.movers, &m.bodies, &m.touching, &m.rebuild, &m.changed}) v->reserve(kRoom);
  m.near.reserve(kRoom);
  m.nearQuery.reserve(kRoom);
  m.moverNear.found.reserve(kRoom);
  m.moved.reserve(kRoom);
  for (auto* v : {&m.grid.wide, &m.grid.still}) v->reserve(kRoom);
  m.grid.seen.reserve(kRoom);
  m.grid.cells.reserve(4 * kRoom);
  m.grid.met.reserve(kRoom);
  m.grid.lo.reserve(kRoom);
  m.grid.hi.reserve(kRoom);
  m.contacts.reserve(kRoom);
  // Entries for moving triggers' still neighbours, taken as triggers join and freed (their
  // lists kept) as they leave.
  m.nearStill.resize(8);
  e.setPhysics(this);
}

PhysicsWorld::~PhysicsWorld() {
  for (Collider* c : impl_->colliders) {
    if (c->native_ && c->native_->inWorld) {
      if (auto* rb = btRigidBody::upcast(c->native_->object.get())) impl_->world.removeRigidBody(rb);
      else impl_->world.removeCollisionObject(c->native_->object.get());
      c->native_->inWorld = false;
      c->object().unwatchPose(*impl_);
    }
  }
  if (engine_.physics() == this) engine_.setPhysics(nullptr);
}

void PhysicsWorld::add(Collider& c) {
  ++membership_;
  ++impl_->stillEpoch;
  impl_->listsStale = true;
  if (auto& types = impl_->colliderTypes; std::find(types.begin(), types.end(), &c.type()) == types.end())
    types.push_back(&c.type());
  if (!c.native_) c.native_ = new Collider::Native();
  auto& n = *c.native_;
  if (n.inWorld) remove(c);
  n.kind = kindOf(c);
  n.dims = shapeDims(c, n.kind);
  n.fields = sizeFields(c, n.kind);
  n.moving = movesItself(c.object());
  n.rebuild = false;
  n.changed = false;
  n.syncedStamp = c.object().poseStamp();
  n.shape = makeShape(n.kind, n.dims);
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
    if (n.kind == ShapeKind::Mover)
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
  c.object().watchPose(*impl_);
  // Kept by creation order of the objects: placed after those of its object and earlier ones,
  // as a stable sort would, without the sort's buffer.
  auto& all = impl_->colliders;
  const uint64_t serial = c.object().serial();
  all.insert(std::upper_bound(all.begin(), all.end(), serial,
                              [](uint64_t s, const Collider* x) { return s < x->object().serial(); }),
             &c);
  roomForCandidates(*impl_);
}


void PhysicsWorld::remove(Collider& c) {
  if (!c.native_ || !c.native_->inWorld) return;
  ++membership_;
  ++impl_->stillEpoch;
  impl_->listsStale = true;
  auto& n = *c.native_;
  if (auto* rb = btRigidBody::upcast(n.object.get())) {
    if (n.body && n.body->native_) n.body->pendingVelocity_ = gv(rb->getLinearVelocity());
    impl_->world.removeRigidBody(rb);
  } else {
    impl_->world.removeCollisionObject(n.object.get());
  }
  n.inWorld = false;
  if (n.changed) {
    n.changed = false;
    std::erase(impl_->changed, &c);
  }
  GameObject& o = c.object();
  const bool marked = o.poseMarked(*impl_);
  o.unwatchPose(*impl_);
  if (marked && !o.poseMarked(*impl_)) std::erase(impl_->moved, &o);  // the world's last watch went
  std::erase(impl_->colliders, &c);
  if (!impl_->rebuilding) impl_->contacts.forget(c);  // contacts end silently
  for (NearStill& n : impl_->nearStill)
    if (n.trigger == &c) {
      n.trigger = nullptr;
      n.epoch = 0;  // looked up afresh by the next trigger that takes it
    }
}

void PhysicsWorld::shapeChanged(Collider& c) {
  auto& n = *c.native_;
  if (n.changed) return;
  n.changed = true;
  impl_->changed.push_back(&c);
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

// ---- Keeping Bullet's objects where their objects are --------------------------------

namespace {

// A collider's object (or an ancestor) moved, or its centre changed (`force`): place it
// again, or mark its shape for a rebuild when a physics step finds its scale changed the shape.
void syncCollider(PhysicsWorld::Impl& impl, Collider& c, bool shapes, bool force = false) {
  btCollisionWorld& world = impl.world;
  auto& n = *c.native();
  if (n.rebuild) return;
  const uint64_t stamp = c.object().poseStamp();
  if (stamp == n.syncedStamp && !force) return;
  // The scale read back from a turned object's matrix wanders by a few parts in ten million;
  // only a change well past that is a new size.
  if (shapes && glm::any(glm::greaterThan(glm::abs(shapeDims(c, n.kind) - n.dims),
                                          glm::max(glm::abs(n.dims), Vec3(1.0f)) * 1e-5f))) {
    n.rebuild = true;
    return;
  }
  n.syncedStamp = stamp;
  auto* rb = btRigidBody::upcast(n.object.get());
  if (rb && !rb->isStaticOrKinematicObject()) return;  // dynamic bodies drive their objects
  // A pose set again to what it was (a mover that did not move, an object turned back) leaves
  // the object and its bounds in the broadphase as they are.
  const btTransform t = placementOf(c);
  if (t == n.object->getWorldTransform()) return;
  n.object->setWorldTransform(t);
  if (rb && rb->getMotionState()) rb->getMotionState()->setWorldTransform(t);
  world.updateSingleAabb(n.object.get());
  if (!n.moving) ++impl.stillEpoch;  // moving triggers look for their still neighbours again
}

}  // namespace

void syncMoved(PhysicsWorld::Impl& impl, bool shapes, PhysicsWorld& w) {
  bool rebuild = false;
  if (shapes) {
    // Only the colliders whose shape fields were written since the last step are looked at:
    // a new size rebuilds the shape, a trigger switch makes the lists again, a new centre
    // places the collider again.
    for (Collider* c : impl.changed) {
      auto& n = *c->native();
      n.changed = false;
      if (sizeFields(*c, n.kind) != n.fields) n.rebuild = rebuild = true;
      if (c->isTrigger != n.listedTrigger) {
        impl.listsStale = true;
        ++impl.stillEpoch;  // kept neighbour sets skip triggers: they look again
      }
      syncCollider(impl, *c, true, true);
    }
    impl.changed.clear();
    // Designer switches of the body count from the next step. The step lists the bodies
    // before it syncs, so the list holds every collider a body owns.
    for (Collider* c : impl.bodies) {
      auto& n = *c->native();
      auto* rb = btRigidBody::upcast(n.object.get());
      if (rb && n.body && !rb->isStaticOrKinematicObject()) {
        rb->setGravity(n.body->useGravity ? impl.world.getGravity() : btVector3(0, 0, 0));
        rb->setDamping(n.body->drag, 0.05f);
      }
    }
  }
  // The colliders in the world are kept by object serial: a moved object's own are the run
  // with its serial, found by a binary search instead of a walk over its components.
  const auto& all = impl.colliders;
  for (GameObject* o : impl.moved) {
    o->clearPoseMark(impl);
    const uint64_t serial = o->serial();
    auto it = std::lower_bound(all.begin(), all.end(), serial,
                               [](const Collider* x, uint64_t s) { return x->object().serial() < s; });
    for (; it != all.end() && &(*it)->object() == o; ++it) {
      Collider* c = *it;
      syncCollider(impl, *c, shapes);
      if (c->native()->rebuild) rebuild = true;
    }
  }
  impl.moved.clear();
  if (rebuild) {
    impl.rebuild.clear();
    for (Collider* c : impl.colliders)
      if (c->native()->rebuild) impl.rebuild.push_back(c);
    impl.rebuilding = true;
    for (Collider* c : impl.rebuild) {
      c->native()->rebuild = false;
      w.add(*c);
    }
    impl.rebuilding = false;
  }
  impl.syncedPose = w.engine().versions().pose;
}

// ---- The physics step --------------------------------------------------------------

namespace {

// The squared distance from a sphere's centre to a box (its margin included), each with its
// world transform; 0 inside.
btScalar sphereBoxDistance2(const btCollisionObject& sphereObj, const btCollisionObject& boxObj) {
  const auto* box = static_cast<const btBoxShape*>(boxObj.getCollisionShape());
  const btVector3 c = boxObj.getWorldTransform().invXform(sphereObj.getWorldTransform().getOrigin());
  const btVector3 h = box->getHalfExtentsWithMargin();
  const btVector3 nearest(std::clamp(c.x(), -h.x(), h.x()), std::clamp(c.y(), -h.y(), h.y()),
                          std::clamp(c.z(), -h.z(), h.z()));
  return (c - nearest).length2();
}

// Whether a sphere and a box (each with its world transform) touch or overlap.
bool sphereTouchesBox(const btCollisionObject& sphereObj, const btCollisionObject& boxObj) {
  const btScalar r = static_cast<const btSphereShape*>(sphereObj.getCollisionShape())->getRadius() + btScalar(1e-4);
  return sphereBoxDistance2(sphereObj, boxObj) <= r * r;
}

void dispatch(GameObject& o, Collider& other, ContactPhase phase) {
  forEachContactListener(o, [&](Component& c) {
    if (!other.alive()) return;
    switch (phase) {
      case ContactPhase::Enter: c.onTriggerEnter(other); break;
      case ContactPhase::Stay: c.onTriggerStay(other); break;
      case ContactPhase::Leave: c.onTriggerExit(other); break;
    }
  });
}

void listByRole(PhysicsWorld::Impl& m) {
  m.triggers.clear();
  m.movers.clear();
  m.bodies.clear();
  for (Collider* c : m.colliders) {
    c->native()->listedTrigger = c->isTrigger;
    if (c->isTrigger) m.triggers.push_back(c);
    if (c->native()->moving) m.movers.push_back(c);
    if (c->native()->body) m.bodies.push_back(c);
  }
  m.listsStale = false;
  m.grid.made = false;  // the trigger indices changed
  // An entry for each moving collider's kept still triggers (the lists change only as
  // colliders join, leave or switch, which allocate already).
  if (m.grid.near.size() < m.movers.size()) {
    m.grid.near.resize(m.movers.size());
    for (auto& n : m.grid.near) n.triggers.reserve(m.candidateRoom);
  }
}

// Kinematic bodies move by their velocity (a platform driven by its script), pushed by nothing.
void moveKinematicBodies(PhysicsWorld::Impl& m, float dt) {
  for (Collider* c : m.bodies) {
    Rigidbody* b = c->native()->body;
    if (!b || !b->isKinematic || !b->isActiveAndEnabled()) continue;
    if (const Vec3 v = b->velocity(); v != Vec3(0)) c->object().setPosition(c->object().position() + v * dt);
  }
}

// Bullet's own step moves dynamic bodies and nothing else here (triggers and movers are tested
// in the contact pass and in the mover): a level without one skips it. Dynamic bodies then
// drive their objects.
void simulateBodies(PhysicsWorld::Impl& m, float dt) {
  const bool dynamic = std::any_of(m.bodies.begin(), m.bodies.end(), [](Collider* c) {
    Rigidbody* b = c->native()->body;
    return b && !b->isKinematic;
  });
  if (!dynamic) return;
  m.world.stepSimulation(dt, 0);
  // That step found every overlapping pair; from now on they are kept as colliders join and
  // move, as Bullet does by default, so later steps look only at what moved.
  m.broadphase.m_deferedcollide = false;
  ++m.treeEpoch;
  for (Collider* c : m.bodies) {
    auto* rb = btRigidBody::upcast(c->native()->object.get());
    if (!rb || rb->isStaticOrKinematicObject()) continue;
    const btTransform& t = rb->getWorldTransform();
    const Quat q = gq(t.getRotation());
    GameObject& o = c->object();
    o.setRotation(q);
    o.setPosition(gv(t.getOrigin()) - q * (c->center.get() * lossyScale(o)));
    c->native()->syncedStamp = o.poseStamp();
  }
}

// What touches a moving trigger: the still colliders near it (in creation order), kept between
// steps while its bounds stay inside a grown box about them, and the moving colliders, each
// tested when their bounds meet its own. A moving sphere (the monster's senses) meets boxes (floors and walls)
// all the time: those pairs take an exact sphere-box test (the box's sharp corners, as this
// pass always had them), the rest the closed-form tests or, for other shapes, Bullet's general
// one. What touches is told in the colliders' creation order.
constexpr uint8_t kNotABox = 2;  // in NearStill::touches: a shape the sphere-box test does not take

void touchingMovingTrigger(PhysicsWorld::Impl& m, Collider& trig, btCollisionObject* self, ContactCollector& cb) {
  btVector3 lo, hi;
  self->getCollisionShape()->getAabb(self->getWorldTransform(), lo, hi);
  NearStill* still = nullptr;
  NearStill* spare = nullptr;
  for (NearStill& n : m.nearStill) {
    if (n.trigger == &trig) still = &n;
    else if (!n.trigger && !spare) spare = &n;
  }
  if (!still) {
    still = spare ? spare : &m.nearStill.emplace_back();
    still->trigger = &trig;
    still->found.reserve(m.candidateRoom);
    still->keptFor.reserve(m.candidateRoom);
    still->touches.reserve(m.candidateRoom);
  }
  const bool inside = lo.x() >= still->lo.x() && lo.y() >= still->lo.y() && lo.z() >= still->lo.z() &&
                      hi.x() <= still->hi.x() && hi.y() <= still->hi.y() && hi.z() <= still->hi.z();
  if (still->epoch != m.stillEpoch || !inside) {
    constexpr btScalar kGrow = 0.5f;  // about a tenth of a second of the monster's run
    still->lo = lo - btVector3(kGrow, kGrow, kGrow);
    still->hi = hi + btVector3(kGrow, kGrow, kGrow);
    still->epoch = m.stillEpoch;
    objectsInBox(m.world, still->lo, still->hi, still->found);
    std::erase_if(still->found, [](const btCollisionObject* o) {
      const Collider* c = colliderOf(o);
      return !c || c->native()->moving;
    });
    // Kept in creation order, so what touches comes out nearly sorted.
    std::sort(still->found.begin(), still->found.end(), [](const btCollisionObject* x, const btCollisionObject* y) {
      return createdBefore(colliderOf(x), colliderOf(y));
    });
    still->anchor = self->getWorldTransform().getOrigin();
    still->keptFor.assign(still->found.size(), -1.0f);  // none kept yet
    still->touches.resize(still->found.size());
    for (size_t i = 0; i < still->found.size(); ++i)
      still->touches[i] = still->found[i]->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE ? 0 : kNotABox;
  }
  const bool sphere = self->getCollisionShape()->getShapeType() == SPHERE_SHAPE_PROXYTYPE;
  auto test = [&](btCollisionObject* o, btBroadphaseProxy* op, const btVector3& olo, const btVector3& ohi) {
    if (o == self || !TestAabbAgainstAabb2(lo, hi, olo, ohi)) return;
    if (!cb.needsCollision(op)) return;
    if (sphere && o->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE) {
      // Each candidate is tested once, so a box found here is not in the list yet.
      if (sphereTouchesBox(*self, *o))
        if (Collider* c = colliderOf(o)) m.touching.push_back(c);
      return;
    }
    collectIfTouching(m.world, self, o, cb);
  };
  if (sphere && cb.mask == kAllLayers && cb.wantTriggers) {
    // A still box against the sphere: touching it means their boxes meet and every still
    // collider passes the collector's filter (it takes every layer and triggers), so the
    // answer is the sphere-box test's alone, kept while the centre stays within its margin.
    const btVector3 centre = self->getWorldTransform().getOrigin();
    const float moved = (centre - still->anchor).length();
    const btScalar reach = static_cast<const btSphereShape*>(self->getCollisionShape())->getRadius() + btScalar(1e-4);
    constexpr float kSure = 1e-3f;  // metres kept clear of the boundary, far above the tests' rounding
    for (size_t i = 0; i < still->found.size(); ++i) {
      btCollisionObject* o = still->found[i];
      if (still->touches[i] == kNotABox) {
        if (btBroadphaseProxy* op = o->getBroadphaseHandle()) test(o, op, op->m_aabbMin, op->m_aabbMax);
        continue;
      }
      if (moved >= still->keptFor[i]) {
        const btScalar d2 = sphereBoxDistance2(*self, *o);
        still->touches[i] = d2 <= reach * reach;  // as sphereTouchesBox decides
        still->keptFor[i] = std::abs(std::sqrt(d2) - reach) - kSure - moved;
      }
      if (still->touches[i])
        if (Collider* c = colliderOf(o)) m.touching.push_back(c);
    }
  } else {
    for (btCollisionObject* o : still->found)
      if (btBroadphaseProxy* op = o->getBroadphaseHandle()) test(o, op, op->m_aabbMin, op->m_aabbMax);
  }
  for (const PhysicsWorld::Impl::MoverBounds& mb : m.moverBounds) test(mb.object, mb.proxy, mb.lo, mb.hi);
  sortByCreation(m.touching);
}

// The grid cell of a point on the ground plane.
inline int64_t cellOf(btScalar v) {
  return static_cast<int64_t>(std::floor(v / PhysicsWorld::Impl::TriggerGrid::kCell));
}
inline uint64_t cellKey(int64_t x, int64_t z) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(z);
}

// Puts each still trigger in the broadphase into the cells its bounds cover (or into `wide`).
void makeTriggerGrid(PhysicsWorld::Impl& m) {
  auto& g = m.grid;
  g.cells.clear();
  g.wide.clear();
  g.still.clear();
  g.seen.assign(m.triggers.size(), 0);
  g.lo.resize(m.triggers.size());
  g.hi.resize(m.triggers.size());
  for (uint32_t t = 0; t < m.triggers.size(); ++t) {
    const Collider* c = m.triggers[t];
    const btBroadphaseProxy* p = c->native()->object->getBroadphaseHandle();
    if (c->native()->moving || !p) continue;
    g.still.push_back(t);
    g.lo[t] = p->m_aabbMin;  // a still trigger's bounds hold while the grid does
    g.hi[t] = p->m_aabbMax;
    const int64_t x0 = cellOf(p->m_aabbMin.x()), x1 = cellOf(p->m_aabbMax.x());
    const int64_t z0 = cellOf(p->m_aabbMin.z()), z1 = cellOf(p->m_aabbMax.z());
    if ((x1 - x0 + 1) * (z1 - z0 + 1) > PhysicsWorld::Impl::TriggerGrid::kMaxCellsPerBox) {
      g.wide.push_back(t);
      continue;
    }
    for (int64_t x = x0; x <= x1; ++x)
      for (int64_t z = z0; z <= z1; ++z) g.cells.push_back({cellKey(x, z), t});
  }
  std::sort(g.cells.begin(), g.cells.end());
  g.epoch = m.stillEpoch;
  g.made = true;
  ++g.builds;
}

// The still triggers whose bounds meet the box lo..hi, each once, into `out` in trigger order:
// those in the cells the box covers (a box over more cells than kMaxCellsPerBox looks at every
// still trigger).
void stillTriggersMeeting(PhysicsWorld::Impl::TriggerGrid& g, const btVector3& lo, const btVector3& hi,
                          std::vector<uint32_t>& out) {
  out.clear();
  const uint64_t visit = ++g.visit;
  auto meet = [&](uint32_t t) {
    if (g.seen[t] == visit) return;  // met in another cell already
    g.seen[t] = visit;
    if (TestAabbAgainstAabb2(g.lo[t], g.hi[t], lo, hi)) out.push_back(t);
  };
  const int64_t x0 = cellOf(lo.x()), x1 = cellOf(hi.x());
  const int64_t z0 = cellOf(lo.z()), z1 = cellOf(hi.z());
  if ((x1 - x0 + 1) * (z1 - z0 + 1) > PhysicsWorld::Impl::TriggerGrid::kMaxCellsPerBox) {
    for (uint32_t t : g.still) meet(t);  // a wide mover (a creature's far senses): every one
  } else {
    for (uint32_t t : g.wide) meet(t);
    for (int64_t x = x0; x <= x1; ++x)
      for (int64_t z = z0; z <= z1; ++z) {
        const uint64_t key = cellKey(x, z);
        auto it = std::lower_bound(g.cells.begin(), g.cells.end(), std::pair<uint64_t, uint32_t>{key, 0});
        for (; it != g.cells.end() && it->first == key; ++it) meet(it->second);
      }
  }
  std::sort(out.begin(), out.end());
}

// The (still trigger, moving collider) pairs whose bounds meet, in the order of the triggers
// and then of the movers: the order in which a walk of every trigger against every mover met
// them. Each mover keeps the still triggers near it (looked up in the cells its grown bounds
// cover) while its bounds stay inside the grown box, and tests those on its bounds.
void meetStillTriggers(PhysicsWorld::Impl& m) {
  auto& g = m.grid;
  if (!g.made || g.epoch != m.stillEpoch) makeTriggerGrid(m);
  g.met.clear();
  for (uint32_t j = 0; j < m.moverBounds.size(); ++j) {
    const PhysicsWorld::Impl::MoverBounds& mb = m.moverBounds[j];
    auto& near = g.near[j];
    const bool inside = mb.lo.x() >= near.lo.x() && mb.lo.y() >= near.lo.y() && mb.lo.z() >= near.lo.z() &&
                        mb.hi.x() <= near.hi.x() && mb.hi.y() <= near.hi.y() && mb.hi.z() <= near.hi.z();
    if (near.mover != mb.object || near.build != g.builds || !inside) {
      const btScalar grow = PhysicsWorld::Impl::TriggerGrid::kNear;
      near.mover = mb.object;
      near.build = g.builds;
      near.lo = mb.lo - btVector3(grow, grow, grow);
      near.hi = mb.hi + btVector3(grow, grow, grow);
      stillTriggersMeeting(g, near.lo, near.hi, near.triggers);
    }
    for (uint32_t t : near.triggers)
      if (TestAabbAgainstAabb2(g.lo[t], g.hi[t], mb.lo, mb.hi)) g.met.push_back({t, j});
  }
  // Nearly sorted already (the movers are few): an insertion sort needs no buffer.
  for (size_t i = 1; i < g.met.size(); ++i)
    for (size_t k = i; k > 0 && g.met[k] < g.met[k - 1]; --k) std::swap(g.met[k], g.met[k - 1]);
}

// Trigger contacts: what touches each trigger now, against what touched it before. Nothing
// here runs game code, so the lists hold still while the triggers are walked.
void findTriggerContacts(PhysicsWorld::Impl& m) {
  m.contacts.beginStep();
  if (m.listsStale) listByRole(m);
  m.moverBounds.clear();
  for (Collider* c : m.movers) {
    btCollisionObject* o = c->native()->object.get();
    if (btBroadphaseProxy* op = o->getBroadphaseHandle()) m.moverBounds.push_back({op->m_aabbMin, op->m_aabbMax, o, op});
  }
  meetStillTriggers(m);
  size_t met = 0;  // the next of the grid's pairs
  for (uint32_t t = 0; t < m.triggers.size(); ++t) {
    Collider* trig = m.triggers[t];
    const bool moving = trig->native()->moving;
    // What touches a still trigger: two still things never meet, so only the moving colliders
    // whose bounds meet its own (most still triggers are far from everything that moves).
    if (!moving && (met == m.grid.met.size() || m.grid.met[met].first != t)) continue;
    m.touching.clear();
    ContactCollector cb;
    btCollisionObject* self = trig->native()->object.get();
    cb.self = self;
    cb.out = &m.touching;
    if (moving) touchingMovingTrigger(m, *trig, self, cb);
    for (; met < m.grid.met.size() && m.grid.met[met].first == t; ++met) {
      const PhysicsWorld::Impl::MoverBounds& mb = m.moverBounds[m.grid.met[met].second];
      if (cb.needsCollision(mb.proxy)) collectIfTouching(m.world, self, mb.object, cb);
    }
    for (Collider* other : m.touching) {
      if (&other->object() == &trig->object()) continue;
      if (!moving && !other->native()->moving) continue;  // two still things never meet
      Collider* a = trig;
      Collider* b = other;
      if (other->isTrigger && other->object().serial() < trig->object().serial()) std::swap(a, b);
      m.contacts.touch(*a, *b);
    }
  }
  m.contacts.endStep();
}

// Tells both objects of each contact event, in the order the step found them.
void dispatchContacts(PhysicsWorld::Impl& m, const PhysicsWorld& w) {
  const uint64_t membership = w.membership();
  for (const ContactEvent& ev : m.contacts.events()) {
    Collider* a = ev.a.get();
    Collider* b = ev.b.get();
    if (!a || !b) continue;
    // A contact ended silently during this dispatch (a collider switched off) reports nothing
    // more. Every collider of the step's events was in the world when the dispatch began, so
    // while none has left or joined since, none needs looking at.
    if (ev.phase != ContactPhase::Leave && w.membership() != membership &&
        (!a->native() || !a->native()->inWorld || !b->native() || !b->native()->inWorld))
      continue;
    dispatch(a->object(), *b, ev.phase);
    if ((a = ev.a.get()) && (b = ev.b.get())) dispatch(b->object(), *a, ev.phase);
  }
}

}  // namespace

void PhysicsWorld::step(float dt) {
  Impl& m = *impl_;
  if (m.listsStale) listByRole(m);
  moveKinematicBodies(m, dt);
  syncMoved(m, true, *this);
  if (m.listsStale) listByRole(m);
  simulateBodies(m, dt);
  m.syncedPose = engine_.versions().pose;
  findTriggerContacts(m);
  dispatchContacts(m, *this);
}

}  // namespace eng
