// One engine instance: its scenes and objects, the frame loop, time, timed sequences,
// delayed calls, messages by name, and its replaceable services.
//
// Frame order (frame(dt)):
//   1. input sampled (edges of this frame visible for the whole frame)
//   2. real time advanced; host messages; pending start steps; then game time advanced at
//      the time scale those left (a start step that stops time stops this frame too); fixed
//      physics steps of 0.02 game seconds from an accumulator (none while the scale is 0)
//   3. frame steps (a component's start step runs before its first frame step)
//   4. timed sequences and delayed calls that are due
//   5. late steps
//   6. end of frame: destroys, then a requested scene load
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"
#include "engine/core/sequence.h"
#include "engine/core/status.h"
#include "engine/services/clock.h"
#include "engine/services/input.h"
#include "engine/services/log.h"
#include "engine/services/random.h"
#include "engine/services/store.h"

namespace eng {

class Engine;

/// Hooks of the physics layer, driven from the frame loop.
class PhysicsHooks {
 public:
  virtual ~PhysicsHooks() = default;
  /// Advances the simulation by dt game seconds and reports contacts.
  virtual void step(float dt) = 0;
};

/// A subsystem of the engine layer that lives as long as its engine (physics, navigation).
class Extension {
 public:
  virtual ~Extension() = default;
  /// Called once a loaded scene's objects have run their creation and enable steps.
  virtual void sceneLoaded(Scene&) {}
};

struct Time {
  static constexpr double kFixedDelta = 0.02;   ///< Game seconds per physics step.
  static constexpr double kMaxDelta = 1.0 / 3;  ///< Longest frame counted, in seconds.

  double timeScale = 1;
  float deltaTime = 0;          ///< Scaled frame time (the fixed step inside physics steps).
  float unscaledDeltaTime = 0;  ///< Real frame time, after the clamp on long frames.
  double time = 0;              ///< Game seconds since start (scaled).
  double unscaledTime = 0;      ///< Real seconds since start, as counted by frames.
  uint64_t frameCount = 0;
  bool inFixedStep = false;
};

/// A loaded scene: its name and build index, and the objects it owns.
class Scene {
 public:
  const std::string& name() const { return name_; }
  int buildIndex() const { return buildIndex_; }
  const std::vector<GameObject*>& roots() const { return roots_; }
  /// Every object of the scene in creation order.
  const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }
  /// The object at a slash-separated path from a root ("Canvas/Pause/Resume"), or nullptr.
  GameObject* findPath(std::string_view path) const;
  /// A 64-bit hash of the file the scene was built from (0: not built from a file), for
  /// caches of what is derived from the file (the navigation mesh).
  uint64_t sourceHash() const { return sourceHash_; }
  void setSourceHash(uint64_t h) { sourceHash_ = h; }

 private:
  friend class Engine;
  friend class GameObject;
  std::string name_;
  int buildIndex_ = -1;
  uint64_t sourceHash_ = 0;
  uint64_t rank_ = 0;  // place in the order of finding: loading order, the kept scene last
  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<GameObject*> roots_;
};

/// The loaded scenes in loading order, then the scene of objects kept across loads: a view
/// over the engine's own lists, valid until the next scene load or unload.
class SceneView {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Scene*;
    using difference_type = std::ptrdiff_t;
    using pointer = Scene* const*;
    using reference = Scene*;
    iterator() = default;
    Scene* operator*() const { return view_->at(i_); }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    friend class SceneView;
    iterator(const SceneView* v, size_t i) : view_(v), i_(i) {}
    const SceneView* view_ = nullptr;
    size_t i_ = 0;
  };

  size_t size() const { return loaded_->size() + 1; }
  /// The i-th scene: loaded ones first, the kept scene at size() - 1.
  Scene* at(size_t i) const { return i < loaded_->size() ? (*loaded_)[i].get() : kept_; }
  Scene* operator[](size_t i) const { return at(i); }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

 private:
  friend class Engine;
  SceneView(const std::vector<std::unique_ptr<Scene>>& loaded, Scene* kept) : loaded_(&loaded), kept_(kept) {}
  const std::vector<std::unique_ptr<Scene>>* loaded_;
  Scene* kept_;
};

/// Fills a freshly made scene; on error nothing of the scene is kept.
using SceneLoader = std::function<Status(Engine&, Scene&)>;

struct BuildEntry {
  std::string name;
  SceneLoader loader;
};

class Scheduler;
class Invoker;

/// Adds the engine layer's own component types (colliders, bodies, agents, animators, sound,
/// renderers, UI, cameras); defined with them in engine/register.cpp, above the core.
void registerEngineTypes(Registry& r);

class Engine {
 public:
  /// `types` registers the component types the engine knows from its start: by default the
  /// engine layer's own (the call is made here, at the caller, so the core names no module).
  explicit Engine(void (*types)(Registry&) = registerEngineTypes);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- Services ----
  Input& input() { return input_; }
  Random& random() { return random_; }
  Log& log() { return log_; }
  Clock& clock() { return *clock_; }
  /// The store; a store in memory until setStore() is called.
  Store& store();
  void setClock(std::unique_ptr<Clock> c) { clock_ = std::move(c); }
  void setStore(std::unique_ptr<Store> s) { store_ = std::move(s); }
  void setPhysics(PhysicsHooks* p) { physics_ = p; }
  HandleTable& handles() { return handles_; }
  /// The component types this engine knows: its own from construction, the game's added by
  /// the game before it loads a scene. Scene files and event bindings look types up here.
  Registry& registry() { return registry_; }
  const Registry& registry() const { return registry_; }
  /// Change counters of this engine's objects (poses, activity), for caches.
  const ObjectVersions& versions() const { return versions_; }

  // ---- Time ----
  const Time& time() const { return time_; }
  double timeScale() const { return time_.timeScale; }
  void setTimeScale(double s) { time_.timeScale = s < 0 ? 0 : s; }
  float deltaTime() const { return time_.deltaTime; }
  /// Real seconds since the engine started, as counted by frames (unclamped).
  double realtime() const { return realtime_; }

  // ---- The frame loop ----
  /// Runs one frame of `realDt` real seconds.
  void frame(double realDt);
  /// Runs `n` frames of `dt` seconds each.
  void run(int n, double dt) {
    for (int i = 0; i < n; ++i) frame(dt);
  }
  void quit() { quitRequested_ = true; }
  /// Opens a web address outside the game through the platform's handler; without one (a
  /// headless run) the request is only logged.
  void openUrl(const std::string& url) {
    if (urlOpener_) urlOpener_(url);
    else log_.info("open link (headless, not opened): " + url);
  }
  void setUrlOpener(std::function<void(const std::string&)> fn) { urlOpener_ = std::move(fn); }
  bool quitRequested() const { return quitRequested_; }

  // ---- Scenes ----
  void setBuildList(std::vector<BuildEntry> list) { buildList_ = std::move(list); }
  const std::vector<BuildEntry>& buildList() const { return buildList_; }
  int buildIndexOf(std::string_view name) const;
  /// Replaces the current scene at the end of this frame. Unknown names are logged and ignored.
  void loadScene(std::string_view name);
  void loadScene(int buildIndex);
  /// Loads a scene now (outside the frame loop), for start-up and tests.
  Status loadSceneNow(std::string_view name);
  /// The scene that new objects go into (the last loaded one).
  Scene& activeScene();
  /// Loaded scenes in loading order, the scene of surviving objects last (no copy is made).
  SceneView scenes() { return SceneView(scenes_, persistent_.get()); }
  /// Moves a root object (with its subtree) to the scene that survives scene loads.
  void keepAcrossLoads(GameObject& root);

  // ---- Objects ----
  /// Creates an active object (a root, or a child of `parent`) in the active scene.
  GameObject& createObject(std::string name, GameObject* parent = nullptr);
  /// Spawns a copy of `source` (children, components, designer fields) at a world pose.
  GameObject& instantiate(const GameObject& source, Vec3 position, Quat rotation, GameObject* parent = nullptr);
  GameObject& instantiate(const GameObject& source);
  /// Destroys at the end of the frame; the object and its subtree read as destroyed at once.
  void destroy(GameObject& o);

  // ---- Finding (active objects only, in a stable order) ----
  // The order: scenes as scenes() gives them, objects in creation order, an object's
  // components in the order they were added. Nothing here allocates, but for `out` growing.
  /// The first component that is a T (its type or a subtype), on an active object.
  template <class T>
  T* findObjectOfType();
  /// Appends every component that is a T on an active object.
  template <class T>
  void findObjectsOfType(std::vector<T*>& out);
  /// The first component of a registered type by name, on an active object; nullptr if none.
  Component* findComponentOfType(std::string_view typeName);
  GameObject* findWithTag(std::string_view tag);
  void findAllWithTag(std::string_view tag, std::vector<GameObject*>& out);
  GameObject* find(std::string_view name);
  /// By path ("Root/Child"), across loaded scenes; inactive objects included.
  GameObject* findPath(std::string_view path);
  /// Calls `fn(GameObject&)` for every object of every loaded scene in a stable order
  /// (inactive and destroyed ones included); objects created meanwhile are visited too.
  template <class F>
  void forEachObject(F&& fn) {
    for (Scene* s : scenes())
      for (size_t i = 0; i < s->objects_.size(); ++i) fn(*s->objects_[i]);
  }

  // ---- Operations by name ----
  /// Calls `op` on every component of the first active object named `objectName` that has it,
  /// passing `text` where the operation takes a text and dropping it where it takes none.
  /// An unknown or inactive object, or an unknown operation, does nothing. Returns the calls made.
  int sendMessage(std::string_view objectName, std::string_view op, std::string_view text);
  /// Calls `op` on the components of `target` (only those of `typeName` when given).
  /// "SetActive" with a bool activates or deactivates the object itself. Returns the calls made.
  /// Both nest (an operation may invoke an event that calls another); a chain of calls deeper
  /// than kMaxCallDepth is a loop in the scene's bindings: it is cut there, the rest of that
  /// chain is skipped, and one error line names the call that started it.
  int callOperation(GameObject& target, std::string_view typeName, std::string_view op, const Arg& arg);
  static constexpr size_t kMaxCallDepth = 64;
  /// One step of a chain of calls, for an operation that code calls directly and that invokes
  /// designer events (a button's click): counted as calls by name are, so that a loop through
  /// it is cut and named from where it started. Run the operation only when entered().
  class CallStep {
   public:
    CallStep(Engine& e, GameObject& target, std::string_view op) : e_(e), entered_(e.enterOpChain(&target, op)) {}
    ~CallStep() {
      if (entered_) --e_.opDepth_;
    }
    CallStep(const CallStep&) = delete;
    CallStep& operator=(const CallStep&) = delete;
    bool entered() const { return entered_; }

   private:
    Engine& e_;
    bool entered_;
  };

  /// The extension of type T, created on first use with T(Engine&).
  template <class T>
  T& extension() {
    // Looked up by a per-type index (this runs many times a frame; a search by dynamic_cast
    // showed in profiles).
    static const size_t id = newExtensionId();
    if (id < extensionById_.size() && extensionById_[id]) return *static_cast<T*>(extensionById_[id]);
    auto p = std::make_unique<T>(*this);
    T& ref = *p;
    extensions_.push_back(std::move(p));
    if (extensionById_.size() <= id) extensionById_.resize(id + 1, nullptr);
    extensionById_[id] = &ref;
    return ref;
  }
  PhysicsHooks* physics() const { return physics_; }
  /// Runs `fn` at the start of every frame, after input is sampled (host messages, for one).
  void addFrameStartHook(std::function<void()> fn) { frameStartHooks_.push_back(std::move(fn)); }

  /// Text settings of the run (the settings file), read by components; empty when unset.
  std::string setting(const std::string& key) const {
    auto it = settings_.find(key);
    return it == settings_.end() ? std::string() : it->second;
  }
  void setSetting(const std::string& key, std::string value) { settings_[key] = std::move(value); }
  /// Whether `key` is set (to any text, empty included).
  bool hasSetting(const std::string& key) const { return settings_.count(key) != 0; }

  /// Whether the run traces what happens in the level (the "trace" setting; off by default).
  bool tracing() const { return tracing_; }
  void setTracing(bool on) { tracing_ = on; }
  /// With tracing on, logs the information line `trace: <what> "<path of o>"<detail>`, for a
  /// designer following pickups, notices, chases, catches, hides, doors and triggers; with it
  /// off, does nothing, so the game's own lines are the same either way.
  void trace(std::string_view what, const GameObject& o, std::string_view detail = {});
  /// The keys of the settings that begin with `prefix`.
  std::vector<std::string> settingKeys(const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto it = settings_.lower_bound(prefix); it != settings_.end() && it->first.rfind(prefix, 0) == 0; ++it)
      out.push_back(it->first);
    return out;
  }

  Scheduler& scheduler() { return *scheduler_; }
  Invoker& invoker() { return *invoker_; }

  /// Whether components attached now run their creation steps at once (false while a scene
  /// or a copy is being assembled).
  bool assembling() const { return assembling_ > 0; }

 private:
  friend class GameObject;
  friend class Component;
  friend void detail::attach(GameObject&, std::unique_ptr<Component>);

  /// The components of one step, in the order they were registered, with the runs of
  /// neighbours that share a step loop (one loop call per run).
  struct StepList {
    struct Run {
      detail::StepRange fn;
      size_t end;  // the run covers entries from the previous run's end to here
    };
    std::vector<Component*> entries;
    std::vector<Run> runs;
    bool runsStale = false;  // entries were removed: runs are rebuilt before the next pass
  };
  /// The live components of one registered type, in the order of finding.
  struct TypeSlot {
    const TypeInfo* type;
    const detail::StepRunners* steps;  // its exact-type loops, or nullptr
    std::vector<Component*> live;
    bool hasRemoved = false;  // some entry was destroyed since the last compaction
  };
  /// The registered types a find<T> matches, learnt by one test per type.
  struct TypeQuery {
    bool (*matches)(const Component&) = nullptr;
    std::vector<uint32_t> slots;       // types that are a T
    std::vector<uint32_t> unresolved;  // types met with no component to test yet
    uint32_t seen = 0;                 // types [0, seen) are sorted into the two above
  };
  struct WalkFrame {
    GameObject* object;
    size_t next;  // the next child to visit
  };

  GameObject& newObject(Scene& scene, std::string name, GameObject* parent);
  std::unique_ptr<Scene> newScene(std::string name);
  void registerComponent(Component& c);
  uint32_t typeSlotOf(const TypeInfo& t);
  static void addToSteps(StepList& list, Component& c, detail::StepRange fn);
  static void compact(StepList& list);
  void compactTypeSlots();
  void sortTypeSlots();
  static size_t newQueryId();
  const std::vector<uint32_t>& matchingSlots(size_t queryId, bool (*matches)(const Component&));
  template <class T>
  const std::vector<uint32_t>& matchingSlots();
  template <class T>
  static T* found(Component* c);
  /// Whether `a` comes before `b` in the order of finding.
  static bool findsBefore(const Component* a, const Component* b);
  static bool findable(const Component* c);
  /// Visits `root`, then each child for which `enter` holds when the walk reaches it, with
  /// its subtree, in order (engine.cpp).
  template <class Enter, class Visit>
  void walkDown(GameObject& root, Enter enter, Visit visit);
  void activateTree(GameObject& o);
  bool activateOne(GameObject& o);
  void deactivateTree(GameObject& o);
  void wake(Component& c);
  void refreshRunnable(Component& c);
  void runPendingStarts();
  void runSteps(StepList& list, detail::StepKind kind);
  void endOfFrame();
  void runDestroySteps(GameObject& root);
  void unloadScene(Scene& s);
  Status loadInto(int index, std::unique_ptr<Scene>& out);
  void finishLoad(Scene& s);
  void compactAll();
  void moveToScene(GameObject& o, Scene& to);
  void removeComponent(Component& c);
  void markDestroyed(GameObject& o);

  Registry registry_;
  HandleTable handles_;
  ObjectVersions versions_;
  Input input_;
  Random random_;
  Log log_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Store> store_;
  PhysicsHooks* physics_ = nullptr;
  std::vector<std::unique_ptr<Extension>> extensions_;
  std::vector<Extension*> extensionById_;  // by the index of extension<T>()
  static size_t newExtensionId();
  Time time_;
  double realtime_ = 0;
  double fixedAccumulator_ = 0;
  bool quitRequested_ = false;
  std::function<void(const std::string&)> urlOpener_;
  std::vector<std::function<void()>> frameStartHooks_;
  std::map<std::string, std::string> settings_;
  bool tracing_ = false;

  std::vector<BuildEntry> buildList_;
  std::vector<std::unique_ptr<Scene>> scenes_;
  std::unique_ptr<Scene> persistent_;
  Scene* loading_ = nullptr;
  int pendingLoad_ = -1;
  uint64_t nextSerial_ = 1;
  uint64_t nextSceneRank_ = 0;
  uint64_t nextComponentOrder_ = 1;
  int assembling_ = 0;

  StepList updateList_, fixedList_, lateList_;
  std::vector<TypeSlot> typeSlots_;
  std::unordered_map<const TypeInfo*, uint32_t> typeSlotByInfo_;
  std::vector<TypeQuery> typeQueries_;  // by the index of matchingSlots<T>()
  bool typeSlotsUnsorted_ = false;      // an object changed scene: lists are sorted before the next find
  // The stack of the tree walks. Walks nest (a step run by one starts another): each works
  // above the depth it found and leaves it so.
  std::vector<WalkFrame> walk_;
  std::vector<Ref<Component>> pendingStart_;
  std::vector<GameObject*> destroyQueue_;
  std::vector<Component*> removeQueue_;
  // Lists the end of frame and the calls by name fill and clear each time, kept so that their
  // room stays. Both nest (a destroy step or an operation may start another), one set a depth;
  // a deque keeps the outer sets in place while an inner one is added.
  struct EndOfFrameLists {
    std::vector<GameObject*> objects;
    std::vector<Component*> comps;
    std::vector<const GameObject*> gone;  // sorted, for the sweep of the lists that held them
    std::vector<std::vector<GameObject*>*> lists;
  };
  static constexpr size_t kQueuedReserved = 16;
  std::deque<EndOfFrameLists> endOfFrameLists_;
  size_t endOfFrameDepth_ = 0;
  std::deque<std::vector<Ref<Component>>> callSnapshots_;
  size_t callDepth_ = 0;
  std::vector<Ref<Component>>& enterCallSnapshot();
  // Calls by name now running, outermost first: the depth bound and the chain's start.
  size_t opDepth_ = 0;
  bool opChainCut_ = false;  // the running chain passed the bound; its other calls are skipped
  Ref<GameObject> opChainTarget_;
  std::string opChainOp_;  // keeps its room, so a steady chain start allocates nothing
  bool enterOpChain(GameObject* target, std::string_view op);

  std::unique_ptr<Scheduler> scheduler_;
  std::unique_ptr<Invoker> invoker_;
};

// ---- Template members --------------------------------------------------------------

inline bool Engine::findable(const Component* c) {
  const GameObject& o = *c->object_;
  return !c->destroyed_ && o.activeInHierarchy_ && !o.destroyed_;
}

inline bool Engine::findsBefore(const Component* a, const Component* b) {
  const GameObject& oa = *a->object_;
  const GameObject& ob = *b->object_;
  if (oa.scene_ != ob.scene_) return oa.scene_->rank_ < ob.scene_->rank_;
  if (&oa != &ob) return oa.serial_ < ob.serial_;
  return a->order_ < b->order_;
}

template <class T>
const std::vector<uint32_t>& Engine::matchingSlots() {
  static_assert(std::is_base_of_v<Component, T>, "finding by type looks for components");
  static const size_t id = newQueryId();
  return matchingSlots(id, [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; });
}

template <class T>
T* Engine::found(Component* c) {
  if constexpr (requires { static_cast<T*>(c); }) return static_cast<T*>(c);
  else return dynamic_cast<T*>(c);  // a component type that is a T through a virtual base
}

template <class T>
T* Engine::findObjectOfType() {
  Component* best = nullptr;
  for (uint32_t s : matchingSlots<T>())
    for (Component* c : typeSlots_[s].live)
      if (findable(c)) {
        if (!best || findsBefore(c, best)) best = c;
        break;
      }
  return best ? found<T>(best) : nullptr;
}

template <class T>
void Engine::findObjectsOfType(std::vector<T*>& out) {
  const size_t first = out.size();
  int types = 0;  // how many types gave any: more than one needs merging into one order
  for (uint32_t s : matchingSlots<T>()) {
    const size_t before = out.size();
    for (Component* c : typeSlots_[s].live)
      if (findable(c)) out.push_back(found<T>(c));
    types += out.size() > before;
  }
  if (types > 1)
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
              [](const T* a, const T* b) { return findsBefore(a, b); });
}

}  // namespace eng
