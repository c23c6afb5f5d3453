// The engine instance: object lifecycle, the frame loop and scene loading.
#include "engine/core/engine.h"
#include "engine/core/scheduler.h"
#include "engine/media/media.h"

#include <atomic>

#include <algorithm>
#include <cassert>
#include <limits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

namespace eng {

size_t Engine::newExtensionId() {
  static std::atomic<size_t> next{0};
  return next++;
}

size_t Engine::newQueryId() {
  static std::atomic<size_t> next{0};
  return next++;
}

namespace {
constexpr double kTimeEpsilon = 1e-9;  // absorbs rounding in sums of frame times
}

Engine::Engine()
    : clock_(std::make_unique<SystemClock>()),
      persistent_(std::make_unique<Scene>()),
      scheduler_(std::make_unique<Scheduler>(*this)),
      invoker_(std::make_unique<Invoker>(*this)) {
  persistent_->name_ = "DontDestroyOnLoad";
  persistent_->rank_ = std::numeric_limits<uint64_t>::max();
  registerEngineTypes(registry_);
  // Room for the frame's destroys and removals, so that the first of them in play takes none.
  destroyQueue_.reserve(kQueuedReserved);
  removeQueue_.reserve(kQueuedReserved);
}

Engine::~Engine() {
  // Sequences first: their frames may refer to components.
  scheduler_.reset();
  // Extensions next: they let go of the components' native parts before those are freed.
  frameStartHooks_.clear();
  extensionById_.clear();
  extensions_.clear();
  physics_ = nullptr;
  for (auto& s : scenes_) s->objects_.clear();
  persistent_->objects_.clear();
}

Store& Engine::store() {
  if (!store_) store_ = openSqliteStore(":memory:", log_);
  return *store_;
}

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
  if (should) {
    if (!c.started_) pendingStart_.emplace_back(&c);
    c.onEnable();
  } else {
    ++c.disableCount_;
    c.onDisable();
  }
}

// The tree walks below visit an object, then its children in order, each child's subtree
// before the next child (as a recursion would), on the engine's walk stack. Children are
// read by index: a step may add children or components while the walk runs.

template <class Enter, class Visit>
void Engine::walkDown(GameObject& root, Enter enter, Visit visit) {
  const size_t base = walk_.size();
  GameObject* next = &root;
  for (;;) {
    if (next) {
      visit(*next);  // may start another walk above this one on the stack
      walk_.push_back({next, 0});
      next = nullptr;
    }
    if (walk_.size() == base) break;
    const size_t top = walk_.size() - 1;
    GameObject& o = *walk_[top].object;
    const size_t i = walk_[top].next++;
    if (i >= o.children_.size()) walk_.pop_back();
    else if (enter(*o.children_[i])) next = o.children_[i];
  }
}

bool Engine::activateOne(GameObject& o) {
  o.activeInHierarchy_ = true;
  ++versions_.activity;
  // Index loop: a step may add components to this object.
  for (size_t i = 0; i < o.components_.size(); ++i) {
    Component& c = *o.components_[i];
    if (!o.activeInHierarchy_) return false;  // a step deactivated the object again
    if (!c.destroyed_) wake(c);
  }
  return true;
}

void Engine::activateTree(GameObject& root) {
  const size_t base = walk_.size();
  if (activateOne(root)) walk_.push_back({&root, 0});
  while (walk_.size() > base) {
    const size_t top = walk_.size() - 1;
    GameObject& o = *walk_[top].object;
    const size_t i = walk_[top].next++;
    if (i >= o.children_.size()) {
      walk_.pop_back();
      continue;
    }
    GameObject* ch = o.children_[i];
    if (ch->activeSelf_ && !ch->activeInHierarchy_ && !ch->destroyed_ && o.activeInHierarchy_)
      if (activateOne(*ch)) walk_.push_back({ch, 0});
  }
}

void Engine::deactivateTree(GameObject& root) {
  walkDown(
      root, [](const GameObject& child) { return child.activeInHierarchy_; },
      [this](GameObject& o) {
        o.activeInHierarchy_ = false;
        ++versions_.activity;
        ++o.activationEpoch_;
        for (size_t i = 0; i < o.components_.size(); ++i) refreshRunnable(*o.components_[i]);
      });
}

void Engine::moveToScene(GameObject& root, Scene& to) {
  Scene& from = *root.scene_;
  if (&from == &to) return;
  // Each object's place in the order of finding follows its scene.
  typeSlotsUnsorted_ = true;
  // The subtree (all in one scene) is marked, then taken out of its scene in one sweep and
  // merged into the target by creation order, so finding stays stable; linear in both.
  const size_t base = walk_.size();
  walk_.push_back({&root, 0});
  while (walk_.size() > base) {
    GameObject& o = *walk_.back().object;
    walk_.pop_back();
    o.scene_ = &to;
    for (GameObject* ch : o.children_) walk_.push_back({ch, 0});
  }
  std::vector<std::unique_ptr<GameObject>> moved;
  for (auto& p : from.objects_)
    if (p->scene_ == &to) moved.push_back(std::move(p));
  std::erase(from.objects_, nullptr);
  const auto middle = static_cast<std::ptrdiff_t>(to.objects_.size());
  for (auto& p : moved) to.objects_.push_back(std::move(p));
  std::inplace_merge(to.objects_.begin(), to.objects_.begin() + middle, to.objects_.end(),
                     [](const auto& a, const auto& b) { return a->serial_ < b->serial_; });
}

void Engine::keepAcrossLoads(GameObject& root) {
  if (root.parent_) {
    log_.error("keepAcrossLoads: \"" + root.path() + "\" is not a root object");
    return;
  }
  if (root.scene_ == persistent_.get()) return;
  std::erase(root.scene_->roots_, &root);
  moveToScene(root, *persistent_);
  persistent_->roots_.push_back(&root);
}

void Engine::markDestroyed(GameObject& root) {
  if (root.destroyed_) return;
  walkDown(
      root, [](const GameObject& child) { return !child.destroyed_; },
      [this](GameObject& o) {
        if (o.activeInHierarchy_) {
          o.activeInHierarchy_ = false;
          ++o.activationEpoch_;
          ++versions_.activity;
        }
        o.destroyed_ = true;
        for (size_t i = 0; i < o.components_.size(); ++i) {
          Component& c = *o.components_[i];
          refreshRunnable(c);  // disable step now, while the object still reads its state
          c.destroyed_ = true;
          typeSlots_[c.typeSlot_].hasRemoved = true;
          handles_.remove(c);
        }
        handles_.remove(o);
      });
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

// ---- Finding -----------------------------------------------------------------------

const std::vector<uint32_t>& Engine::matchingSlots(size_t queryId, bool (*matches)(const Component&)) {
  if (typeSlotsUnsorted_) sortTypeSlots();
  if (typeQueries_.size() <= queryId) typeQueries_.resize(queryId + 1);
  TypeQuery& q = typeQueries_[queryId];
  q.matches = matches;
  // A type is tested once, on any of its components (the memory of destroyed ones stays
  // until the end of the frame); a type with none left waits until it has one again.
  auto sortOut = [&](uint32_t slot) {
    const auto& live = typeSlots_[slot].live;
    if (live.empty()) return false;
    if (q.matches(*live.front())) q.slots.push_back(slot);
    return true;
  };
  for (; q.seen < typeSlots_.size(); ++q.seen)
    if (!sortOut(q.seen)) q.unresolved.push_back(q.seen);
  if (!q.unresolved.empty()) std::erase_if(q.unresolved, sortOut);
  return q.slots;
}

void Engine::sortTypeSlots() {
  for (TypeSlot& s : typeSlots_) std::sort(s.live.begin(), s.live.end(), findsBefore);
  typeSlotsUnsorted_ = false;
}

Component* Engine::findComponentOfType(std::string_view typeName) {
  if (typeSlotsUnsorted_) sortTypeSlots();
  Component* best = nullptr;
  for (const TypeSlot& s : typeSlots_) {
    if (s.type->name != typeName) continue;
    for (Component* c : s.live)
      if (findable(c)) {
        if (!best || findsBefore(c, best)) best = c;
        break;
      }
  }
  return best;
}

GameObject* Engine::findWithTag(std::string_view tag) {
  for (Scene* s : scenes())
    for (const auto& o : s->objects_)
      if (o->activeInHierarchy_ && !o->destroyed_ && o->tag_ == tag) return o.get();
  return nullptr;
}

void Engine::findAllWithTag(std::string_view tag, std::vector<GameObject*>& out) {
  for (Scene* s : scenes())
    for (const auto& o : s->objects_)
      if (o->activeInHierarchy_ && !o->destroyed_ && o->tag_ == tag) out.push_back(o.get());
}

GameObject* Engine::find(std::string_view name) {
  for (Scene* s : scenes())
    for (const auto& o : s->objects_)
      if (o->activeInHierarchy_ && !o->destroyed_ && o->name_ == name) return o.get();
  return nullptr;
}

GameObject* Scene::findPath(std::string_view path) const {
  size_t start = 0;
  const GameObject* cur = nullptr;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    const GameObject* next = nullptr;
    const auto& list = cur ? cur->children() : roots_;
    for (const GameObject* o : list)
      if (!o->destroyed() && o->name() == part) {
        next = o;
        break;
      }
    if (!next) return nullptr;
    cur = next;
    start = end + 1;
  }
  return const_cast<GameObject*>(cur);
}

GameObject* Engine::findPath(std::string_view path) {
  for (Scene* s : scenes())
    if (GameObject* o = s->findPath(path)) return o;
  return nullptr;
}

// ---- Operations by name ------------------------------------------------------------

namespace {
// Leaves a depth of kept lists (calls by name, the end of frame) when the scope ends.
struct LeaveDepth {
  size_t& depth;
  ~LeaveDepth() { --depth; }
};
}  // namespace

// The snapshot list of this call depth, empty; the caller leaves the depth when done.
std::vector<Ref<Component>>& Engine::enterCallSnapshot() {
  if (callDepth_ == callSnapshots_.size()) callSnapshots_.emplace_back();
  std::vector<Ref<Component>>& comps = callSnapshots_[callDepth_++];
  comps.clear();
  return comps;
}

// Counts one more call by name in the running chain; false when the call must not run because
// the chain passed the bound (logged once, naming the call that started the chain).
bool Engine::enterOpChain(GameObject* target, std::string_view op) {
  if (opDepth_ == 0) {
    opChainCut_ = false;
    opChainTarget_ = target;
    opChainOp_.assign(op);
  }
  if (opChainCut_) return false;
  if (opDepth_ >= kMaxCallDepth) {
    opChainCut_ = true;
    const GameObject* start = opChainTarget_.get();
    log_.error("calls by name: " + eng::quoted(opChainOp_) + " on " + eng::quoted(start ? start->path() : "a destroyed object") +
               " leads to more than " + std::to_string(kMaxCallDepth) +
               " nested calls (a loop of bindings); the rest of that chain is skipped");
    return false;
  }
  ++opDepth_;
  return true;
}

int Engine::callOperation(GameObject& target, std::string_view typeName, std::string_view op, const Arg& arg) {
  if (!enterOpChain(&target, op)) return 0;
  const LeaveDepth leaveChain{opDepth_};
  if (op == "SetActive" && (typeName.empty() || typeName == "GameObject")) {
    target.setActive(std::holds_alternative<bool>(arg) && std::get<bool>(arg));
    return 1;
  }
  int calls = 0;
  // Snapshot: an operation may add or remove components.
  std::vector<Ref<Component>>& comps = enterCallSnapshot();
  const LeaveDepth leave{callDepth_};
  for (auto& c : target.components_) comps.emplace_back(c.get());
  for (size_t i = 0; i < comps.size(); ++i) {
    Component* c = comps[i].get();
    if (!c || (!typeName.empty() && c->type().name != typeName)) continue;
    if (const OpInfo* info = c->type().findOp(op)) {
      info->call(*c, arg);
      ++calls;
    }
  }
  return calls;
}

int Engine::sendMessage(std::string_view objectName, std::string_view op, std::string_view text) {
  GameObject* o = find(objectName);
  if (!o) return 0;
  if (!enterOpChain(o, op)) return 0;
  const LeaveDepth leaveChain{opDepth_};
  int calls = 0;
  std::vector<Ref<Component>>& comps = enterCallSnapshot();
  const LeaveDepth leave{callDepth_};
  for (auto& c : o->components_) comps.emplace_back(c.get());
  for (size_t i = 0; i < comps.size(); ++i) {
    Component* c = comps[i].get();
    if (!c) continue;
    const OpInfo* info = c->type().findOp(op);
    if (!info) continue;
    if (info->arg == ArgKind::Text) info->call(*c, Arg(std::string(text)));
    else if (info->arg == ArgKind::None) info->call(*c, Arg());
    else continue;  // a number or bool operation cannot take a text message
    ++calls;
  }
  return calls;
}

// ---- The frame ---------------------------------------------------------------------

void Engine::runPendingStarts() {
  for (size_t i = 0; i < pendingStart_.size(); ++i) {
    Component* c = pendingStart_[i].get();
    if (!c || c->started_ || !c->runnable_) continue;
    c->started_ = true;
    c->start();
  }
  pendingStart_.clear();
}

void Engine::runSteps(StepList& list, detail::StepKind kind) {
  if (list.runsStale) {
    list.runs.clear();
    for (size_t i = 0; i < list.entries.size(); ++i) {
      const detail::StepRunners& r = *list.entries[i]->steps_;
      const detail::StepRange fn =
          kind == detail::StepKind::Update ? r.update : kind == detail::StepKind::Fixed ? r.fixed : r.late;
      if (!list.runs.empty() && list.runs.back().fn == fn) list.runs.back().end = i + 1;
      else list.runs.push_back({fn, i + 1});
    }
    list.runsStale = false;
  }
  // Components registered during the pass are not stepped by it: the pass covers the
  // entries and runs it found (a run it found may grow meanwhile).
  const size_t n = list.entries.size();
  const size_t runs = list.runs.size();
  size_t begin = 0;
  for (size_t r = 0; r < runs; ++r) {
    const StepList::Run run = list.runs[r];
    const size_t end = std::min(run.end, n);
    run.fn(list.entries, begin, end);
    begin = end;
  }
}

void Engine::frame(double realDt) {
  if (realDt < 0) realDt = 0;
  ++time_.frameCount;
  log_.setFrame(time_.frameCount);

  // 1. Input.
  input_.beginFrame();
  clock_->advance(realDt);

  // 2. Time and physics.
  realtime_ += realDt;
  const double dt = std::min(realDt, Time::kMaxDelta);
  time_.unscaledDeltaTime = static_cast<float>(dt);
  time_.unscaledTime += dt;
  // Host messages and other deliveries of the frame's start, before any step of the frame.
  for (size_t i = 0; i < frameStartHooks_.size(); ++i) frameStartHooks_[i]();
  runPendingStarts();
  // The frame's game time is taken after the start steps, so that a start step that stops
  // time (the level's controller) stops it for this very frame.
  const double scaled = dt * time_.timeScale;
  time_.deltaTime = static_cast<float>(scaled);
  time_.time += scaled;
  fixedAccumulator_ += scaled;
  int steps = 0;
  while (fixedAccumulator_ >= Time::kFixedDelta - kTimeEpsilon && steps < 100) {
    fixedAccumulator_ -= Time::kFixedDelta;
    ++steps;
    time_.inFixedStep = true;
    time_.deltaTime = static_cast<float>(Time::kFixedDelta);
    runSteps(fixedList_, detail::StepKind::Fixed);
    if (physics_) physics_->step(static_cast<float>(Time::kFixedDelta));
    time_.inFixedStep = false;
    time_.deltaTime = static_cast<float>(scaled);
  }
  if (fixedAccumulator_ < 0) fixedAccumulator_ = 0;

  // 3. Frame steps.
  runPendingStarts();
  runSteps(updateList_, detail::StepKind::Update);

  // 4. Sequences and delayed calls.
  scheduler_->resumeDue();
  invoker_->runDue();

  // 5. Late steps.
  runSteps(lateList_, detail::StepKind::Late);

  // 6. End of frame.
  endOfFrame();
}

void Engine::compact(StepList& list) {
  if (std::erase_if(list.entries, [](Component* c) { return c->destroyed_; }) > 0) list.runsStale = true;
}

void Engine::compactTypeSlots() {
  for (TypeSlot& s : typeSlots_)
    if (s.hasRemoved) {
      std::erase_if(s.live, [](Component* c) { return c->destroyed_; });
      s.hasRemoved = false;
    }
}

void Engine::compactAll() {
  compact(updateList_);
  compact(fixedList_);
  compact(lateList_);
  compactTypeSlots();
}

void Engine::runDestroySteps(GameObject& root) {
  walkDown(
      root, [](const GameObject&) { return true; },
      [](GameObject& o) {
        for (size_t i = 0; i < o.components_.size(); ++i) {
          Component& c = *o.components_[i];
          if (c.awoken_) {
            c.awoken_ = false;
            c.onDestroy();
          }
        }
      });
}

void Engine::endOfFrame() {
  if (destroyQueue_.empty() && removeQueue_.empty() && pendingLoad_ < 0) return;
  // Destroy steps may destroy more; loop until nothing is queued.
  if (endOfFrameDepth_ == endOfFrameLists_.size()) {
    EndOfFrameLists& added = endOfFrameLists_.emplace_back();
    added.objects.reserve(kQueuedReserved);
    added.comps.reserve(kQueuedReserved);
    added.gone.reserve(kQueuedReserved);
    added.lists.reserve(kQueuedReserved);
  }
  EndOfFrameLists& kept = endOfFrameLists_[endOfFrameDepth_++];
  const LeaveDepth leave{endOfFrameDepth_};
  while (!destroyQueue_.empty() || !removeQueue_.empty()) {
    scheduler_->sweep();
    // The queues trade places with the kept lists: both keep their room.
    std::vector<GameObject*>& objects = kept.objects;
    objects.clear();
    objects.swap(destroyQueue_);
    std::vector<Component*>& comps = kept.comps;
    comps.clear();
    comps.swap(removeQueue_);
    for (GameObject* o : objects) runDestroySteps(*o);
    for (Component* c : comps)
      if (c->awoken_) {
        c->awoken_ = false;
        c->onDestroy();
      }
    scheduler_->sweep();
    invoker_->runDue();  // drops calls whose component has gone (none is due twice)
    compactAll();
    for (Component* c : comps) {
      GameObject& o = *c->object_;
      if (c->type().hasContactHandlers) std::erase(o.contactListeners_, c);
      std::erase_if(o.components_, [&](auto& p) { return p.get() == c; });
    }
    // Each list that held a destroyed object is swept once: unloading a scene of many roots
    // or siblings stays linear.
    std::vector<const GameObject*>& gone = kept.gone;
    gone.assign(objects.begin(), objects.end());
    std::sort(gone.begin(), gone.end());
    std::vector<std::vector<GameObject*>*>& lists = kept.lists;
    lists.clear();
    for (GameObject* o : objects) lists.push_back(o->parent_ ? &o->parent_->children_ : &o->scene_->roots_);
    std::sort(lists.begin(), lists.end());
    lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
    for (auto* list : lists)
      std::erase_if(*list, [&](GameObject* o) { return std::binary_search(gone.begin(), gone.end(), o); });
    for (GameObject* o : objects) o->parent_ = nullptr;
    for (Scene* s : scenes()) std::erase_if(s->objects_, [](auto& p) { return p->destroyed_; });
  }

  if (pendingLoad_ >= 0) {
    const int index = pendingLoad_;
    pendingLoad_ = -1;
    std::unique_ptr<Scene> next;
    if (Status err = loadInto(index, next); !err.ok()) {
      log_.error(err.message());
      return;
    }
    for (auto& s : scenes_) unloadScene(*s);
    scenes_.clear();
    scenes_.push_back(std::move(next));
    finishLoad(*scenes_.back());
  }
}

void Engine::trace(std::string_view what, const GameObject& o, std::string_view detail) {
  if (!tracing_) return;
  std::string line = "trace: ";
  line += what;
  line += " \"";
  line += o.path();
  line += "\"";
  line += detail;
  log_.info(line);
}

}  // namespace eng
