// Engine core figures: frame-step overhead against a bare loop of virtual calls, timed
// sequences (start, resume, heap allocations) with 100,000 alive, and durable store writes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "engine/core/engine.h"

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

class Adder : public eng::ComponentOf<Adder> {
 public:
  static constexpr const char* kTypeName = "Adder";
  float value = 0;
  void update() override { value += 1.0f; }
};

constexpr int kComponents = 10000;

void BM_FrameSteps(benchmark::State& state) {
  eng::Engine e;
  e.log().setConsole(false);
  for (int i = 0; i < kComponents; ++i) e.createObject("A").addComponent<Adder>();
  e.frame(0.0);  // start steps
  for (auto _ : state) e.frame(0.0);
  state.counters["ns_per_component"] =
      benchmark::Counter(static_cast<double>(kComponents), benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameSteps)->Unit(benchmark::kMicrosecond);

// The same components updated by a bare loop of virtual calls.
void BM_BareVirtualLoop(benchmark::State& state) {
  eng::Engine e;
  std::vector<eng::Component*> list;
  for (int i = 0; i < kComponents; ++i) list.push_back(&e.createObject("A").addComponent<Adder>());
  for (auto _ : state) {
    for (eng::Component* c : list) c->update();
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_component"] =
      benchmark::Counter(static_cast<double>(kComponents), benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareVirtualLoop)->Unit(benchmark::kMicrosecond);

class Waiter : public eng::ComponentOf<Waiter> {
 public:
  static constexpr const char* kTypeName = "Waiter";
  eng::Sequence Loop() {
    for (;;) co_await eng::waitFrame();
  }
  eng::Sequence Once() { co_await eng::waitSeconds(1e9); }
};

constexpr int kSequences = 100000;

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

// One frame resuming 100,000 sequences that each wait one frame: time and allocations per wait.
void BM_SequenceResume(benchmark::State& state) {
  eng::Engine e;
  e.log().setConsole(false);
  auto& w = e.createObject("W").addComponent<Waiter>();
  for (int i = 0; i < kSequences; ++i) w.startSequence(w.Loop());
  e.frame(0.02);
  uint64_t allocs = 0, frames = 0;
  for (auto _ : state) {
    const uint64_t before = gAllocs.load();
    e.frame(0.02);
    allocs += gAllocs.load() - before;
    ++frames;
  }
  state.counters["ns_per_resume"] =
      benchmark::Counter(static_cast<double>(kSequences), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
  state.counters["allocs_per_wait"] = static_cast<double>(allocs) / static_cast<double>(frames * kSequences);
}
BENCHMARK(BM_SequenceResume)->Unit(benchmark::kMillisecond);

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
