// Objects and components of an engine: making, attaching, the step lists, destroying, removing
// and spawning copies of templates.
#include "engine/core/engine.h"
#include "engine/core/describe.h"
#include "engine/core/invoker.h"
#include "engine/core/scheduler.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

namespace eng {

// ---- Objects -----------------------------------------------------------------------

Scene& Engine::activeScene() {
  if (loading_) return *loading_;
  if (scenes_.empty()) scenes_.push_back(newScene("Untitled"));
  return *scenes_.back();
}

std::unique_ptr<Scene> Engine::newScene(std::string name) {
  auto s = std::make_unique<Scene>();
  s->name_ = std::move(name);
  s->rank_ = nextSceneRank_++;  // later scenes are found after earlier ones
  return s;
}

GameObject& Engine::newObject(Scene& scene, std::string name, GameObject* parent) {
  std::unique_ptr<GameObject> o(new GameObject());
  o->engine_ = this;
  o->versions_ = &versions_;
  o->scene_ = &scene;
  o->name_ = std::move(name);
  o->serial_ = nextSerial_++;
  o->parent_ = parent;
  handles_.add(*o);
  GameObject& ref = *o;
  (parent ? parent->children_ : scene.roots_).push_back(&ref);
  scene.objects_.push_back(std::move(o));
  if (!assembling()) ref.activeInHierarchy_ = parent ? parent->activeInHierarchy_ : true;
  ++versions_.activity;
  return ref;
}

GameObject& Engine::createObject(std::string name, GameObject* parent) {
  Scene& s = parent ? *parent->scene_ : activeScene();
  return newObject(s, std::move(name), parent);
}

void detail::attach(GameObject& o, std::unique_ptr<Component> c) {
  Engine& e = o.engine();
  Component& ref = *c;
  ref.object_ = &o;
  e.handles_.add(ref);
  o.components_.push_back(std::move(c));
  if (ref.type().hasContactHandlers) o.contactListeners_.push_back(&ref);
  e.registerComponent(ref);
  if (!e.assembling() && o.activeInHierarchy_ && !o.destroyed_) {
    e.wake(ref);
  }
}

uint32_t Engine::typeSlotOf(const TypeInfo& t) {
  auto [it, added] = typeSlotByInfo_.try_emplace(&t, static_cast<uint32_t>(typeSlots_.size()));
  if (added) typeSlots_.push_back({&t, detail::stepRunnersOf(t), {}, false});
  return it->second;
}

void Engine::addToSteps(StepList& list, Component& c, detail::StepRange fn) {
  list.entries.push_back(&c);
  // Extends the last run or opens one; a pass running now covers only the entries it found.
  if (!list.runsStale) {
    if (!list.runs.empty() && list.runs.back().fn == fn) list.runs.back().end = list.entries.size();
    else list.runs.push_back({fn, list.entries.size()});
  }
}

void Engine::registerComponent(Component& c) {
  const TypeInfo& t = c.type();
  c.order_ = nextComponentOrder_++;
  c.typeSlot_ = typeSlotOf(t);
  TypeSlot& slot = typeSlots_[c.typeSlot_];
  // Components are mostly made in the order of finding; one added later to an older object
  // (or in a scene found before the kept one) takes its place.
  auto& live = slot.live;
  if (typeSlotsUnsorted_ || live.empty() || findsBefore(live.back(), &c)) live.push_back(&c);
  else live.insert(std::upper_bound(live.begin(), live.end(), &c, findsBefore), &c);
  // The type's own loops only where the component is exactly that type (a subclass that
  // reports its base's type runs through virtual calls).
  const detail::StepRunners& steps =
      slot.steps && typeid(c) == *slot.steps->exact ? *slot.steps : detail::virtualStepRunners();
  c.steps_ = &steps;
  if (t.hasUpdate) addToSteps(updateList_, c, steps.update);
  if (t.hasFixedUpdate) addToSteps(fixedList_, c, steps.fixed);
  if (t.hasLateUpdate) addToSteps(lateList_, c, steps.late);
}

void Engine::wake(Component& c) {
  if (!c.awoken_) {
    c.awoken_ = true;
    c.awake();
  }
  refreshRunnable(c);
}

void Engine::refreshRunnable(Component& c) {
  const GameObject& o = *c.object_;
  const bool should = c.awoken_ && c.enabled_ && !c.destroyed_ && o.activeInHierarchy_ && !o.destroyed_;
  if (should == c.runnable_) return;
  c.runnable_ = should;
  ++versions_.runnable;
  if (should) {
    if (!c.started_) pendingStart_.emplace_back(&c);
    c.onEnable();
  } else {
    ++c.disableCount_;
    c.onDisable();
  }
}

void Engine::destroy(GameObject& o) {
  if (o.destroyed_) return;
  markDestroyed(o);
  destroyQueue_.push_back(&o);
}

void Engine::removeComponent(Component& c) {
  if (c.destroyed_) return;
  c.enabled_ = false;
  refreshRunnable(c);
  c.destroyed_ = true;
  typeSlots_[c.typeSlot_].hasRemoved = true;
  handles_.remove(c);
  removeQueue_.push_back(&c);
}

GameObject& Engine::instantiate(const GameObject& source) {
  return instantiate(source, source.position(), source.rotation(), nullptr);
}

GameObject& Engine::instantiate(const GameObject& source, Vec3 position, Quat rotation, GameObject* parent) {
  std::unordered_map<const GameObject*, GameObject*> map;
  std::vector<std::pair<const Component*, Component*>> pairs;
  ++assembling_;
  Scene& scene = parent ? *parent->scene_ : activeScene();
  // Copies the tree in pre-order (the order a scene file would create it) with a stack of
  // its own, so the depth of a template costs no call depth.
  GameObject* root = nullptr;
  std::vector<std::pair<const GameObject*, GameObject*>> todo{{&source, parent}};
  std::unordered_set<const GameObject*> made;  // copies placed inside the template are not copied again
  while (!todo.empty()) {
    const auto [src, into] = todo.back();
    todo.pop_back();
    GameObject& dst = newObject(scene, src->name_, into);
    if (!root) root = &dst;
    made.insert(&dst);
    dst.tag_ = src->tag_;
    dst.layer_ = src->layer_;
    dst.activeSelf_ = src->activeSelf_;
    dst.localPosition_ = src->localPosition_;
    dst.localRotation_ = src->localRotation_;
    dst.localScale_ = src->localScale_;
    dst.forgetWorld();
    map[src] = &dst;
    for (const auto& c : src->components_) {
      if (c->destroyed_ || !c->type().create) continue;
      Component& cc = dst.addComponent(c->type());
      cc.enabled_ = c->enabled_;
      pairs.emplace_back(c.get(), &cc);
    }
    for (auto it = src->children_.rbegin(); it != src->children_.rend(); ++it)
      if (!(*it)->destroyed_ && !made.count(*it)) todo.emplace_back(*it, &dst);
  }
  FieldContext ctx;
  ctx.remap = &map;
  for (auto& [from, to] : pairs)
    for (const FieldInfo& f : from->type().fields)
      if (f.access == FieldAccess::Designer && f.copy) f.copy(*from, *to, ctx);
  // Templates stand in for prefabs and are usually kept inactive in their scene: the copy is live.
  root->activeSelf_ = true;
  root->setPose(position, rotation);
  --assembling_;
  if (!assembling() && (parent ? parent->activeInHierarchy_ : true)) activateTree(*root);
  return *root;
}

}  // namespace eng
