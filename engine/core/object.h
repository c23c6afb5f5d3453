// Scene objects and components.
// A scene owns its objects; an object owns its components and its place in the hierarchy.
// Game code keeps Ref<> handles across frames, never raw pointers.
#pragma once

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/core/component_pool.h"
#include "engine/core/handle.h"
#include "engine/core/math.h"
#include "engine/core/registry.h"
#include "engine/core/sequence.h"

namespace eng {

/// Counters of one engine that caches compare against to tell whether anything changed.
struct ObjectVersions {
  uint64_t pose = 0;      ///< Every change of any object's placement (physics re-reads poses).
  uint64_t activity = 0;  ///< Every change of any object's activity in the hierarchy (or its tag).
};

class Engine;
class Scene;
class Component;
class GameObject;
namespace detail {
void attach(GameObject& o, std::unique_ptr<Component> c);

enum class StepKind { Update, Fixed, Late };
/// Runs one step over list[begin, end) of components of one type (the engine's step lists).
using StepRange = void (*)(std::vector<Component*>& list, size_t begin, size_t end);
/// The step loops of one component type: calls made without virtual dispatch, valid for
/// components whose dynamic type is exactly `exact`.
struct StepRunners {
  StepRange update, fixed, late;
  const std::type_info* exact;
};
template <class T, StepKind K, bool Exact>
void stepRange(std::vector<Component*>& list, size_t begin, size_t end);
/// The step loops of `type`, or nullptr for a type description not made by typeOf<T>().
const StepRunners* stepRunnersOf(const TypeInfo& type);
/// Step loops through virtual calls, for any component.
const StepRunners& virtualStepRunners();
}  // namespace detail
class Collider;
struct MoverHit;

/// Told once when a watched object, or an ancestor of one, changes placement. The object
/// stays marked for that watcher (and it is not told again) until the watcher clears its mark;
/// each watcher of an object has its own mark. A watcher must not add or remove watches while
/// it is told.
class PoseWatcher {
 public:
  virtual void poseMoved(GameObject& o) = 0;

 protected:
  ~PoseWatcher() = default;
};

/// A node of a scene: name, tag, layer, active state, placement, children and components.
class GameObject final : public Tracked {
 public:
  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }
  const std::string& tag() const { return tag_; }
  /// A new tag changes what finding by tag returns: it counts as a change of activity.
  void setTag(std::string t) {
    tag_ = std::move(t);
    if (versions_) ++versions_->activity;
  }
  /// Layer 0..31, used by layer masks of queries.
  int layer() const { return layer_; }
  void setLayer(int l);

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  /// Activates or deactivates; runs creation/enable or disable steps over the subtree.
  void setActive(bool active);
  /// Reads as true from the moment destroy() is called on it or an ancestor.
  bool destroyed() const { return destroyed_; }

  // Hierarchy.
  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  /// Re-parents (nullptr makes it a root), keeping the world pose when keepWorld is true.
  void setParent(GameObject* parent, bool keepWorld = true);
  /// First direct child of that name, or nullptr.
  GameObject* child(std::string_view name) const;
  /// Slash-separated path from the scene root, e.g. "Player/Cameras/CM TPS".
  std::string path() const;

  // Placement. Local values are relative to the parent.
  Vec3 localPosition() const { return localPosition_; }
  Quat localRotation() const { return localRotation_; }
  Vec3 localScale() const { return localScale_; }
  void setLocalPosition(Vec3 p) {
    localPosition_ = p;
    touchPose();
  }
  void setLocalRotation(Quat q) {
    localRotation_ = glm::normalize(q);
    touchPose();
  }
  void setLocalScale(Vec3 s) {
    localScale_ = s;
    touchPose();
  }
  /// The newest pose change of this object or an ancestor (compare with the engine's
  /// versions().pose values).
  uint64_t poseStamp() const {
    uint64_t s = poseStamp_;
    for (const GameObject* p = parent_; p; p = p->parent_) s = std::max(s, p->poseStamp_);
    return s;
  }
  /// Adds a watch by `w` on this object's placement. Any number of watchers may watch one
  /// object; the watches of one watcher count, and it is told once for all of them.
  void watchPose(PoseWatcher& w);
  /// Removes one watch by `w`; its last one clears its mark.
  void unwatchPose(PoseWatcher& w);
  /// Moved (or an ancestor moved) since `w` last cleared its mark; false when `w` does not watch.
  bool poseMarked(const PoseWatcher& w) const;
  void clearPoseMark(const PoseWatcher& w);
  Vec3 position() const;
  Quat rotation() const;
  void setPosition(Vec3 world);
  void setRotation(Quat world);
  void setPose(Vec3 worldPosition, Quat worldRotation);
  Mat4 localToWorld() const;
  Vec3 forward() const { return rotation() * kForward; }
  Vec3 right() const { return rotation() * kRight; }
  Vec3 up() const { return rotation() * kUp; }
  /// Rotates about the object's own axes by Euler degrees (z, then x, then y).
  void rotateLocal(Vec3 eulerDeg) { setLocalRotation(localRotation_ * eulerDegrees(eulerDeg)); }
  /// Rotates about the world vertical axis through the object by `degrees`.
  void rotateAboutUp(float degrees);

  // Components.
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  template <class T, class... A>
  T& addComponent(A&&... args);
  /// Adds a component of a registered type (scene files, scenario set-up).
  Component& addComponent(const TypeInfo& type);
  /// Removes a component at the end of the frame; it reads as destroyed at once.
  void removeComponent(Component& c);
  template <class T>
  T* getComponent() const;
  template <class T>
  std::vector<T*> getComponents() const;
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const;
  template <class T>
  void getComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
  /// First component whose registered type is `typeName`, or nullptr.
  Component* getComponent(std::string_view typeName) const;
  /// Whether a component here handles trigger contacts or mover hits (the physics world tells
  /// no other object of them).
  bool hasContactListeners() const { return !contactListeners_.empty(); }
  /// The components here whose type handles contacts, in component order. One removed stays
  /// listed (reading as gone) until the end of the frame; one added is appended.
  const std::vector<Component*>& contactListeners() const { return contactListeners_; }

  Engine& engine() const { return *engine_; }
  Scene* scene() const { return scene_; }
  /// Sequential number of creation; the stable order of finding.
  uint64_t serial() const { return serial_; }
  /// Changes each time the object leaves the active hierarchy; sequences started before end.
  uint32_t activationEpoch() const { return activationEpoch_; }

 private:
  friend class Engine;
  friend class Scene;
  friend void detail::attach(GameObject&, std::unique_ptr<Component>);
  GameObject() = default;

  std::string name_, tag_;
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;
  bool destroyed_ = false;
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  Vec3 localPosition_{0};
  Quat localRotation_{1, 0, 0, 0};
  Vec3 localScale_{1};
  std::vector<std::unique_ptr<Component>> components_;
  Engine* engine_ = nullptr;
  Scene* scene_ = nullptr;
  uint64_t serial_ = 0;
  uint32_t activationEpoch_ = 0;
  std::vector<Component*> contactListeners_;  // components whose type handles contacts
  uint64_t poseStamp_ = 0;
  ObjectVersions* versions_ = nullptr;  // the engine's counters
  // One watcher's watches of this object and its mark.
  struct PoseWatch {
    PoseWatcher* watcher;
    uint32_t count;
    bool marked;
  };
  // This object's watchers in the order they first watched it. The first two are held in the
  // object itself, so that an object switched on mid-level allocates nothing to be watched;
  // past two they all move into a list made then and kept.
  static constexpr uint32_t kInlineWatches = 2;
  PoseWatch inlineWatches_[kInlineWatches] = {};
  std::unique_ptr<std::vector<PoseWatch>> moreWatches_;
  uint32_t watchCount_ = 0;
  PoseWatch* watchData() const {
    return moreWatches_ ? moreWatches_->data() : const_cast<PoseWatch*>(inlineWatches_);
  }
  uint32_t watchedBelow_ = 0;  // watches on this object and everything under it
  void touchPose() {
    poseStamp_ = ++versions_->pose;
    forgetWorld();
    if (watchedBelow_) markMoved();
  }
  // The world placement as last worked out, at the engine's pose version `worldAt_`: valid
  // while neither this object nor one above it has moved since (their stamps say so), so a
  // still object's place is worked out once, however much else moves.
  mutable Mat4 world_{1.0f};
  mutable Quat worldRotation_{1, 0, 0, 0};
  mutable uint64_t worldAt_ = ~0ull, worldRotationAt_ = ~0ull;
  void forgetWorld() { worldAt_ = worldRotationAt_ = ~0ull; }
  void markMoved();
  void addWatchedBelow(int64_t delta);
  PoseWatch* findWatch(const PoseWatcher& w) const;
};

/// Base of every component. Steps are public virtuals so the registry can tell which a
/// type overrides; only the engine calls them.
class Component : public Tracked {
 public:
  static constexpr const char* kTypeName = "Component";

  ~Component() override = default;
  virtual const TypeInfo& type() const = 0;

  GameObject& object() const { return *object_; }
  Engine& engine() const { return object_->engine(); }
  bool enabled() const { return enabled_; }
  /// Enables or disables; runs the enable or disable step when it changes what runs.
  void setEnabled(bool e);
  /// Enabled, awake, on an object active in the hierarchy, not destroyed.
  bool isActiveAndEnabled() const { return runnable_; }
  /// Changes on every disable step; lets physics end contacts of a collider switched off.
  uint32_t disableCount() const { return disableCount_; }

  /// Once the scene file that holds it has been read, fields set, whether its object is active
  /// or not: where a component sizes what it keeps, so that being switched on mid-level
  /// allocates nothing.
  virtual void loaded() {}
  // Lifecycle steps, called by the engine.
  virtual void awake() {}
  virtual void onEnable() {}
  virtual void start() {}
  virtual void update() {}
  virtual void fixedUpdate() {}
  virtual void lateUpdate() {}
  virtual void onDisable() {}
  virtual void onDestroy() {}
  // Contacts of trigger volumes and character-mover hits, driven by the physics layer.
  virtual void onTriggerEnter(Collider&) {}
  virtual void onTriggerStay(Collider&) {}
  virtual void onTriggerExit(Collider&) {}
  virtual void onMoverHit(const MoverHit&) {}

  /// Starts a timed sequence owned by this component's object; it runs to its first wait
  /// at once. Returns an empty handle (and does not run it) when the object is inactive.
  SequenceHandle startSequence(Sequence s);
  void stopSequence(SequenceHandle h);
  /// Whether the sequence of `h` (started by any component of this engine) still runs.
  bool sequenceRunning(SequenceHandle h) const;
  /// Stops every sequence this component started.
  void stopAllSequences();

  /// Calls the registered operation `op` of this component after `delay` game seconds.
  void invoke(std::string_view op, double delay);
  /// Calls `op` after `delay` game seconds, then every `rate` game seconds.
  void invokeRepeating(std::string_view op, double delay, double rate);
  /// Cancels pending calls of `op`, or all of this component's when `op` is empty.
  void cancelInvoke(std::string_view op = {});
  bool isInvoking(std::string_view op = {}) const;

  /// Calls a registered operation of this component by name; false when it has none.
  bool call(std::string_view op, const Arg& arg = {});

 private:
  friend class Engine;
  friend class GameObject;
  friend void detail::attach(GameObject&, std::unique_ptr<Component>);
  template <class T, detail::StepKind K, bool Exact>
  friend void detail::stepRange(std::vector<Component*>&, size_t, size_t);
  GameObject* object_ = nullptr;
  const detail::StepRunners* steps_ = nullptr;  // the loops the engine's step lists run it with
  uint64_t order_ = 0;                          // order of attaching, engine-wide
  uint32_t typeSlot_ = 0;                       // the engine's index of its registered type
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool runnable_ = false;
  bool destroyed_ = false;
  uint32_t disableCount_ = 0;
};

/// Convenience base that reports the component's registered type. A `T` is made in the pool
/// of its type (component_pool.h), beside the `T`s made before it; a class derived from `T`
/// of another size comes from the general heap.
template <class T, class Base = Component>
class ComponentOf : public Base {
 public:
  const TypeInfo& type() const override { return typeOf<T>(); }

  static void* operator new(std::size_t n) {
    return n == sizeof(T) ? detail::poolOf<T>().allocate() : ::operator new(n);
  }
  static void* operator new(std::size_t n, std::align_val_t a) {
    return n == sizeof(T) && static_cast<size_t>(a) <= alignof(T) ? detail::poolOf<T>().allocate()
                                                                   : ::operator new(n, a);
  }
  // Components are destroyed through their virtual destructor: `n` is the made class's size.
  static void operator delete(void* p, std::size_t n) {
    if (n == sizeof(T)) detail::poolOf<T>().release(p);
    else ::operator delete(p, n);
  }
  static void operator delete(void* p, std::size_t n, std::align_val_t a) {
    if (n == sizeof(T) && static_cast<size_t>(a) <= alignof(T)) detail::poolOf<T>().release(p);
    else ::operator delete(p, n, a);
  }
};

namespace detail {
template <class T>
TypeInfo describeType() {
  TypeInfo t;
  t.name = T::kTypeName;
  if constexpr (!std::is_abstract_v<T>) t.create = [] { return std::unique_ptr<Component>(new T()); };
  t.hasUpdate = overrides<T, Component>(&T::update);
  t.hasFixedUpdate = overrides<T, Component>(&T::fixedUpdate);
  t.hasLateUpdate = overrides<T, Component>(&T::lateUpdate);
  t.hasContactHandlers = !std::is_same_v<decltype(&T::onTriggerEnter), decltype(&Component::onTriggerEnter)> ||
                         !std::is_same_v<decltype(&T::onTriggerStay), decltype(&Component::onTriggerStay)> ||
                         !std::is_same_v<decltype(&T::onTriggerExit), decltype(&Component::onTriggerExit)> ||
                         !std::is_same_v<decltype(&T::onMoverHit), decltype(&Component::onMoverHit)>;
  TypeBuilder<T> b(t);
  if constexpr (requires { T::describe(b); }) T::describe(b);
  return t;
}

template <class T, StepKind K, bool Exact>
void stepRange(std::vector<Component*>& list, size_t begin, size_t end) {
  // The components of a type lie side by side in their pool, mostly in the order of the list;
  // asking for the one a few places ahead (both of its cache lines) still saves a little past
  // the caches, and covers lists whose order the pool's reused places have broken.
  constexpr size_t kAhead = 32;
  for (size_t i = begin; i < end; ++i) {
    if (i + kAhead < end) {
      const char* ahead = reinterpret_cast<const char*>(list[i + kAhead]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
    Component* c = list[i];
    if (!c->runnable_) [[unlikely]]
      continue;
    if (!c->started_) [[unlikely]] {
      c->started_ = true;
      c->start();
      if (!c->runnable_) continue;
    }
    T* t = static_cast<T*>(c);
    // With the exact type known, a qualified call needs no dispatch and can be inlined.
    if constexpr (K == StepKind::Update) {
      if constexpr (Exact) t->T::update();
      else t->update();
    } else if constexpr (K == StepKind::Fixed) {
      if constexpr (Exact) t->T::fixedUpdate();
      else t->fixedUpdate();
    } else {
      if constexpr (Exact) t->T::lateUpdate();
      else t->lateUpdate();
    }
  }
}

template <class T>
StepRunners stepRunnersFor() {
  if constexpr (std::is_abstract_v<T>) {
    return virtualStepRunners();
  } else {
    return {&stepRange<T, StepKind::Update, true>, &stepRange<T, StepKind::Fixed, true>,
            &stepRange<T, StepKind::Late, true>, &typeid(T)};
  }
}

// A type description together with its step loops, registered once it has its address.
struct RegisteredType {
  TypeInfo info;
  StepRunners steps;
  RegisteredType(TypeInfo t, StepRunners s) : info(std::move(t)), steps(s) { info.steps = &steps; }
  RegisteredType(const RegisteredType&) = delete;  // info points at its own steps
};
}  // namespace detail

template <class T>
const TypeInfo& typeOf() {
  static const detail::RegisteredType registered(detail::describeType<T>(), detail::stepRunnersFor<T>());
  return registered.info;
}

// ---- Template members --------------------------------------------------------------

namespace detail {
// The `T` a component is, or nullptr, as dynamic_cast says. Whether a concrete class is a `T`
// never changes, so the answers for the last few classes met are kept (per thread, per `T`)
// and a walk over an object's components runs the runtime's cast only for a class not among
// them. A class seen under two type_info copies only costs a second slot.
template <class T>
T* componentAs(Component* c) {
  struct Seen {
    const std::type_info* type = nullptr;
    bool is = false;
  };
  static thread_local Seen seen[16];
  static thread_local unsigned next = 0;
  const std::type_info* type = &typeid(*c);
  for (const Seen& s : seen)
    if (s.type == type) {
      if (!s.is) return nullptr;
      if constexpr (requires { static_cast<T*>(c); }) return static_cast<T*>(c);
      else return dynamic_cast<T*>(c);  // a T through a virtual base
    }
  T* t = dynamic_cast<T*>(c);
  seen[next++ % 16] = {type, t != nullptr};
  return t;
}
}  // namespace detail

template <class T, class... A>
T& GameObject::addComponent(A&&... args) {
  auto c = std::make_unique<T>(std::forward<A>(args)...);
  T& ref = *c;
  detail::attach(*this, std::move(c));
  return ref;
}

template <class T>
T* GameObject::getComponent() const {
  for (const auto& c : components_)
    if (c->alive())
      if (auto* t = detail::componentAs<T>(c.get())) return t;
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::getComponents() const {
  std::vector<T*> out;
  for (const auto& c : components_)
    if (c->alive())
      if (auto* t = detail::componentAs<T>(c.get())) out.push_back(t);
  return out;
}

template <class T>
T* GameObject::getComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (auto* t = getComponent<T>()) return t;
  for (GameObject* ch : children_)
    if (auto* t = ch->getComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <class T>
void GameObject::getComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return;
  for (const auto& c : components_)
    if (c->alive())
      if (auto* t = detail::componentAs<T>(c.get())) out.push_back(t);
  for (GameObject* ch : children_) ch->getComponentsInChildren(out, includeInactive);
}

// ---- Field conversions of references ----------------------------------------------

/// A handle of a started sequence dumps as whether one was stored (run-time state only).
template <>
struct FieldTraits<SequenceHandle> {
  static const char* name() { return "sequence handle"; }
  static Json toJson(const SequenceHandle& h, const FieldContext&) { return static_cast<bool>(h); }
  static Status fromJson(SequenceHandle&, const Json&, const FieldContext&) { return Status::error("is run-time state"); }
  static void remap(SequenceHandle& h, const FieldContext&) { h = {}; }
};

/// Object references are written as the object's path.
namespace detail {
/// Reads an object reference: null leaves `out` empty, a path must name an object.
inline Status objectAtPath(const Json& j, const FieldContext& ctx, GameObject*& out) {
  out = nullptr;
  if (j.is_null()) return {};
  if (!j.is_string()) return Status::error("expected an object path or null");
  out = ctx.resolve ? ctx.resolve(j.get<std::string>()) : nullptr;
  if (!out)
    return Status::error("no object at path \"" + j.get<std::string>() + "\"" +
                         (ctx.nearPaths ? ctx.nearPaths(j.get<std::string>()) : std::string()));
  return {};
}
}  // namespace detail

template <>
struct FieldTraits<Ref<GameObject>> {
  static const char* name() { return "object"; }
  static Json toJson(const Ref<GameObject>& r, const FieldContext& ctx) {
    GameObject* o = r.get();
    if (!o) return nullptr;
    return ctx.pathOf ? ctx.pathOf(o) : o->path();
  }
  static Status fromJson(Ref<GameObject>& r, const Json& j, const FieldContext& ctx) {
    GameObject* o = nullptr;
    if (Status err = detail::objectAtPath(j, ctx, o); !err.ok()) return err;
    r = o;
    return {};
  }
  static void remap(Ref<GameObject>& r, const FieldContext& ctx) { r = ctx.mapped(r.get()); }
};

/// Component references are written as the path of the object that carries the component.
template <class T>
struct FieldTraits<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
  static const char* name() {
    static const std::string n = std::string("component ") + T::kTypeName;
    return n.c_str();
  }
  static Json toJson(const Ref<T>& r, const FieldContext& ctx) {
    T* c = r.get();
    if (!c) return nullptr;
    return ctx.pathOf ? ctx.pathOf(&c->object()) : c->object().path();
  }
  static Status fromJson(Ref<T>& r, const Json& j, const FieldContext& ctx) {
    GameObject* o = nullptr;
    if (Status err = detail::objectAtPath(j, ctx, o); !err.ok()) return err;
    if (!o) {
      r.reset();
      return {};
    }
    T* c = o->getComponent<T>();
    if (!c) return Status::error("object \"" + j.get<std::string>() + "\" has no " + T::kTypeName);
    r = c;
    return {};
  }
  static void remap(Ref<T>& r, const FieldContext& ctx) {
    T* c = r.get();
    if (!c || !ctx.remap) return;
    GameObject* to = ctx.mapped(&c->object());
    if (to == &c->object()) return;
    // The copy's component of the same type at the same position among its siblings.
    size_t nth = 0;
    for (const auto& other : c->object().components()) {
      if (other.get() == c) break;
      if (dynamic_cast<T*>(other.get())) ++nth;
    }
    for (const auto& other : to->components())
      if (auto* t = dynamic_cast<T*>(other.get()))
        if (nth-- == 0) {
          r = t;
          return;
        }
    r.reset();
  }
};

}  // namespace eng
