// Engine core figures: frame-step overhead against a bare loop of virtual calls, timed
// sequences (start, resume, waits, heap allocations) with 100,000 alive beside a minimal
// coroutine, delayed calls beside direct calls, and durable store writes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <exception>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "engine/core/engine.h"
#include "engine/core/registry.h"
#include "engine/core/scheduler.h"

// Counts heap allocations of the whole process.
static std::atomic<uint64_t> gAllocs{0};
void* operator new(std::size_t n) {
  gAllocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Runs one timed frame of 0.02 s per iteration; the heap allocations per frame.
double allocationsPerFrame(benchmark::State& state, eng::Engine& e) {
  uint64_t allocs = 0, frames = 0;
  for (auto _ : state) {
    const uint64_t before = gAllocs.load();
    e.frame(0.02);
    allocs += gAllocs.load() - before;
    ++frames;
  }
  return frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0.0;
}

// ---- Frame steps and finding -------------------------------------------------------

class Adder : public eng::ComponentOf<Adder> {
 public:
  static constexpr const char* kTypeName = "Adder";
  float value = 0;
  void update() override { value += 1.0f; }
};

// The component counts of the frame-step figures: 10,000 fits the caches, 100,000 does not.
constexpr int kComponents = 10000;
constexpr int kManyComponents = 100000;

benchmark::Counter perComponent(const benchmark::State& state) {
  return benchmark::Counter(static_cast<double>(state.range(0)),
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Where the stepped components lie: the median distance in bytes from one to the next in
// stepping order, and the 64-byte cache lines they touch per component (a component of 72
// bytes packed with its kind touches 1.125; one beside its object, 2).
void layoutCounters(benchmark::State& state, const std::vector<eng::Component*>& list) {
  std::vector<size_t> gaps;
  std::vector<uintptr_t> lines;
  for (size_t i = 0; i < list.size(); ++i) {
    const auto at = reinterpret_cast<uintptr_t>(list[i]);
    if (i) {
      const auto before = reinterpret_cast<uintptr_t>(list[i - 1]);
      gaps.push_back(at > before ? at - before : before - at);
    }
    for (uintptr_t l = at / 64; l <= (at + sizeof(Adder) - 1) / 64; ++l) lines.push_back(l);
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  state.counters["bytes_apart"] = gaps.empty() ? 0.0 : static_cast<double>(gaps[gaps.size() / 2]);
  state.counters["lines_per_component"] = static_cast<double>(lines.size()) / static_cast<double>(list.size());
}

void BM_FrameSteps(benchmark::State& state) {
  eng::Engine e;
  e.log().setConsole(false);
  std::vector<eng::Component*> made;
  for (int64_t i = 0; i < state.range(0); ++i) made.push_back(&e.createObject("A").addComponent<Adder>());
  e.frame(0.0);  // start steps
  for (auto _ : state) e.frame(0.0);
  state.counters["ns_per_component"] = perComponent(state);
  layoutCounters(state, made);
}
BENCHMARK(BM_FrameSteps)->Arg(kComponents)->Arg(kManyComponents)->Unit(benchmark::kMicrosecond);

// The same components updated by a bare loop of virtual calls.
void BM_BareVirtualLoop(benchmark::State& state) {
  eng::Engine e;
  std::vector<eng::Component*> list;
  for (int64_t i = 0; i < state.range(0); ++i) list.push_back(&e.createObject("A").addComponent<Adder>());
  for (auto _ : state) {
    for (eng::Component* c : list) c->update();
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_component"] = perComponent(state);
  layoutCounters(state, list);
}
BENCHMARK(BM_BareVirtualLoop)->Arg(kComponents)->Arg(kManyComponents)->Unit(benchmark::kMicrosecond);

// Virtual calls over components that lie side by side in one array (no engine, no objects
// between them): the floor a frame step is measured against.
void BM_BareVirtualLoopContiguous(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  std::unique_ptr<Adder[]> block(new Adder[count]);
  std::vector<eng::Component*> list;
  for (size_t i = 0; i < count; ++i) list.push_back(&block[i]);
  benchmark::DoNotOptimize(list.data());
  for (auto _ : state) {
    for (eng::Component* c : list) c->update();
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_component"] = perComponent(state);
  layoutCounters(state, list);
}
BENCHMARK(BM_BareVirtualLoopContiguous)->Arg(kComponents)->Arg(kManyComponents)->Unit(benchmark::kMicrosecond);

// A family of types for finding: one base, two kinds below it.
class Marker : public eng::Component {
 public:
  static constexpr const char* kTypeName = "Marker";
};
class RedMarker : public eng::ComponentOf<RedMarker, Marker> {
 public:
  static constexpr const char* kTypeName = "RedMarker";
};
class BlueMarker : public eng::ComponentOf<BlueMarker, Marker> {
 public:
  static constexpr const char* kTypeName = "BlueMarker";
};
class Filler : public eng::ComponentOf<Filler> {
 public:
  static constexpr const char* kTypeName = "Filler";
};

// A world of 10,000 objects with a filler each; every 100th also carries a marker, red and
// blue in turn.
void buildMarkedWorld(eng::Engine& e) {
  for (int i = 0; i < kComponents; ++i) {
    auto& o = e.createObject("O");
    o.addComponent<Filler>();
    if (i % 100 == 0) {
      if (i % 200 == 0) o.addComponent<RedMarker>();
      else o.addComponent<BlueMarker>();
    }
  }
}

// Times `find(e, found)` filling `found` with the markers of the marked world, and reports how
// many it found: the two ways of finding below are measured alike.
template <class Find>
void findMarkers(benchmark::State& state, Find find) {
  eng::Engine e;
  buildMarkedWorld(e);
  std::vector<Marker*> found;
  for (auto _ : state) {
    found.clear();
    find(e, found);
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["found"] = static_cast<double>(found.size());
}

void BM_FindObjectsOfTypeSubtypes(benchmark::State& state) {
  findMarkers(state, [](eng::Engine& e, std::vector<Marker*>& found) { e.findObjectsOfType(found); });
}
BENCHMARK(BM_FindObjectsOfTypeSubtypes)->Unit(benchmark::kMicrosecond);

// What finding cost before the per-type index: a dynamic_cast on every component of the world.
void BM_FindByScanReference(benchmark::State& state) {
  findMarkers(state, [](eng::Engine& e, std::vector<Marker*>& found) {
    for (eng::Scene* s : e.scenes())
      for (const auto& o : s->objects())
        if (o->activeInHierarchy() && !o->destroyed())
          for (const auto& c : o->components())
            if (c->alive())
              if (auto* m = dynamic_cast<Marker*>(c.get())) found.push_back(m);
  });
}
BENCHMARK(BM_FindByScanReference)->Unit(benchmark::kMicrosecond);

void BM_FindObjectOfType(benchmark::State& state) {
  eng::Engine e;
  buildMarkedWorld(e);
  e.createObject("Last").addComponent<Adder>();
  for (auto _ : state) benchmark::DoNotOptimize(e.findObjectOfType<Adder>());
}
BENCHMARK(BM_FindObjectOfType)->Unit(benchmark::kNanosecond);

// A small scene whose components find each other every frame by every kind of finding.
class Seeker : public eng::ComponentOf<Seeker> {
 public:
  static constexpr const char* kTypeName = "Seeker";
  std::vector<Marker*> markers;
  std::vector<eng::GameObject*> tagged;
  size_t seen = 0;
  void update() override {
    eng::Engine& e = engine();
    markers.clear();
    tagged.clear();
    e.findObjectsOfType(markers);
    e.findAllWithTag("Player", tagged);
    seen = markers.size() + tagged.size();
    seen += e.findObjectOfType<Filler>() != nullptr;
    seen += e.findComponentOfType("RedMarker") != nullptr;
    seen += e.find("Door") != nullptr;
    seen += e.findWithTag("Player") != nullptr;
    seen += e.findPath("Hall/Door") != nullptr;
    e.forEachObject([&](eng::GameObject& o) { seen += o.activeInHierarchy(); });
    for (eng::Scene* s : e.scenes()) seen += s->roots().size();
  }
  void fixedUpdate() override { seen += engine().findObjectOfType<Marker>() != nullptr; }
  void lateUpdate() override { seen += engine().findObjectOfType<BlueMarker>() != nullptr; }
};

// Heap allocations per steady frame of that scene (physics steps included): the counter
// reports allocations divided by frames.
void BM_SteadyFrameAllocations(benchmark::State& state) {
  eng::Engine e;
  e.log().setConsole(false);
  auto& hall = e.createObject("Hall");
  e.createObject("Door", &hall).addComponent<RedMarker>();
  auto& player = e.createObject("Player");
  player.setTag("Player");
  player.addComponent<BlueMarker>();
  player.addComponent<Filler>();
  for (int i = 0; i < 20; ++i) {
    auto& prop = e.createObject("Prop", i % 4 == 0 ? &hall : nullptr);
    prop.addComponent<Adder>();
    if (i % 5 == 0) prop.addComponent<Seeker>();
  }
  e.keepAcrossLoads(e.createObject("Kept"));
  for (int i = 0; i < 10; ++i) e.frame(0.02);  // first finds and growth of the buffers
  state.counters["allocs_per_frame"] = allocationsPerFrame(state, e);
}
BENCHMARK(BM_SteadyFrameAllocations)->Unit(benchmark::kMicrosecond);

// ---- Timed sequences and delayed calls --------------------------------------------------
// Each engine figure runs beside a reference: a minimal coroutine type, resumed in a loop.

class Waiter : public eng::ComponentOf<Waiter> {
 public:
  static constexpr const char* kTypeName = "Waiter";
  eng::Sequence Loop() {
    for (;;) co_await eng::waitFrame();
  }
  eng::Sequence Once() { co_await eng::waitSeconds(1e9); }
  eng::Sequence Every(double seconds) {
    for (;;) co_await eng::waitSeconds(seconds);
  }
  int ticks = 0;
  void Tick() { ++ticks; }
  static void describe(eng::TypeBuilder<Waiter>& b) { b.op("Tick", &Waiter::Tick); }
};

// The reference: a coroutine that suspends forever, its frame from the heap.
struct Bare {
  struct promise_type {
    Bare get_return_object() { return Bare{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  std::coroutine_handle<promise_type> h;
};

Bare bareLoop(int& counter) {
  for (;;) {
    ++counter;
    co_await std::suspend_always{};
  }
}

constexpr int kSequences = 100000;

eng::Engine& quietEngine(eng::Engine& e) {
  e.log().setConsole(false);
  return e;
}

// Reference for the resume: 100,000 minimal coroutines resumed one after the other.
void BM_BareCoroutineResume(benchmark::State& state) {
  int counter = 0;
  std::vector<std::coroutine_handle<>> hs;
  for (int i = 0; i < kSequences; ++i) hs.push_back(bareLoop(counter).h);
  for (auto _ : state) {
    for (auto h : hs) h.resume();
    benchmark::DoNotOptimize(counter);
  }
  for (auto h : hs) h.destroy();
  state.counters["ns_per_resume"] =
      benchmark::Counter(static_cast<double>(kSequences), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareCoroutineResume)->Unit(benchmark::kMillisecond);

// One frame resuming 100,000 sequences that each wait one frame: time and allocations per wait,
// and the pool's bytes per sequence (its frame block with the header, and the chunks' slack).
void BM_SequenceResume(benchmark::State& state) {
  eng::Engine e;
  quietEngine(e);
  auto& w = e.createObject("W").addComponent<Waiter>();
  for (int i = 0; i < kSequences; ++i) w.startSequence(w.Loop());
  e.frame(0.02);
  e.frame(0.02);  // both frame lists (filled and walked in turn) have grown
  const double perFrame = allocationsPerFrame(state, e);
  state.counters["ns_per_resume"] =
      benchmark::Counter(static_cast<double>(kSequences), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
  state.counters["allocs_per_wait"] = perFrame / kSequences;
  state.counters["pool_bytes_per_sequence"] = static_cast<double>(e.scheduler().pool().reservedBytes()) / kSequences;
}
BENCHMARK(BM_SequenceResume)->Unit(benchmark::kMillisecond);

// Reference for the start: a minimal coroutine made, run to its first suspension and destroyed.
void BM_BareCoroutineStart(benchmark::State& state) {
  int counter = 0;
  for (auto _ : state) {
    auto h = bareLoop(counter).h;
    h.resume();
    h.destroy();
  }
  benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_BareCoroutineStart);

// Starting with 100,000 sequences alive: time and heap allocations per start.
void BM_SequenceStart(benchmark::State& state) {
  eng::Engine e;
  auto& w = e.createObject("W").addComponent<Waiter>();
  for (int i = 0; i < kSequences; ++i) w.startSequence(w.Once());
  std::vector<eng::SequenceHandle> started;
  started.reserve(1 << 20);
  uint64_t allocs = 0, starts = 0;
  for (auto _ : state) {
    const uint64_t before = gAllocs.load();
    started.push_back(w.startSequence(w.Once()));
    allocs += gAllocs.load() - before;
    ++starts;
    if (started.size() == started.capacity()) {
      state.PauseTiming();
      for (auto h : started) w.stopSequence(h);
      started.clear();
      state.ResumeTiming();
    }
  }
  state.counters["allocs_per_start"] = static_cast<double>(allocs) / static_cast<double>(starts);
}
BENCHMARK(BM_SequenceStart);

// Heap allocations of a start and a stop once the pool has grown (the steady state of a game).
void BM_SequenceStartStop(benchmark::State& state) {
  eng::Engine e;
  auto& w = e.createObject("W").addComponent<Waiter>();
  for (int i = 0; i < kSequences; ++i) w.startSequence(w.Once());
  w.stopSequence(w.startSequence(w.Once()));
  uint64_t allocs = 0, starts = 0;
  for (auto _ : state) {
    const uint64_t before = gAllocs.load();
    w.stopSequence(w.startSequence(w.Once()));
    allocs += gAllocs.load() - before;
    ++starts;
  }
  state.counters["allocs_per_start"] = static_cast<double>(allocs) / static_cast<double>(starts);
}
BENCHMARK(BM_SequenceStartStop);

// A frame with 100,000 sequences each waiting 0.5 s, started over 25 frames: a twenty-fifth of
// them is due each frame. Arg 0: the same number waiting 1e9 s (none due).
void BM_SequencesWaiting(benchmark::State& state) {
  eng::Engine e;
  quietEngine(e);
  auto& w = e.createObject("W").addComponent<Waiter>();
  const double wait = state.range(0) ? 0.5 : 1e9;
  for (int f = 0; f < 25; ++f) {
    for (int i = 0; i < kSequences / 25; ++i) w.startSequence(w.Every(wait));
    e.frame(0.02);
  }
  for (auto _ : state) e.frame(0.02);
  state.counters["due_per_frame"] = state.range(0) ? kSequences / 25 : 0;
}
BENCHMARK(BM_SequencesWaiting)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Reference for the delayed calls: 4,000 calls of a registered operation through the registry.
constexpr int kCalls = 100000;
void BM_BareOperationCalls(benchmark::State& state) {
  eng::Engine e;
  auto& w = e.createObject("W").addComponent<Waiter>();
  const eng::OpInfo* op = w.type().findOp("Tick");
  for (auto _ : state) {
    for (int i = 0; i < kCalls / 25; ++i) op->call(w, eng::Arg());
    benchmark::DoNotOptimize(w.ticks);
  }
}
BENCHMARK(BM_BareOperationCalls)->Unit(benchmark::kMicrosecond);

// A frame with 100,000 repeating calls every 0.5 s, added over 25 frames: 4,000 due a frame.
void BM_RepeatingCalls(benchmark::State& state) {
  eng::Engine e;
  quietEngine(e);
  auto& w = e.createObject("W").addComponent<Waiter>();
  for (int f = 0; f < 25; ++f) {
    for (int i = 0; i < kCalls / 25; ++i) w.invokeRepeating("Tick", 0.5, 0.5);
    e.frame(0.02);
  }
  state.counters["allocs_per_frame"] = allocationsPerFrame(state, e);
}
BENCHMARK(BM_RepeatingCalls)->Unit(benchmark::kMicrosecond);

// ---- End of timed sequences and delayed calls ---------------------------------------------

void BM_StoreDurableWrite(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "he-bench-store";
  fs::remove_all(dir);
  eng::Log log;
  auto store = eng::openSqliteStore((dir / "store.db").string(), log);
  int64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(store->setInt("Coin", ++i));
  store.reset();
  fs::remove_all(dir);
}
BENCHMARK(BM_StoreDurableWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
