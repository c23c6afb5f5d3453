// The engine instance: its making and ending, its services and process-wide ids. Objects, tree
// walks, finding, calls by name, the frame loop and scene loading have files of their own.
#include "engine/core/engine.h"
#include "engine/core/invoker.h"
#include "engine/core/scheduler.h"

#include <atomic>
#include <limits>

namespace eng {

size_t Engine::newExtensionId() {
  static std::atomic<size_t> next{0};
  return next++;
}

size_t Engine::newQueryId() {
  static std::atomic<size_t> next{0};
  return next++;
}

Engine::Engine(void (*types)(Registry&))
    : clock_(std::make_unique<SystemClock>()),
      persistent_(std::make_unique<Scene>()),
      scheduler_(std::make_unique<Scheduler>(*this)),
      invoker_(std::make_unique<Invoker>(*this)) {
  persistent_->name_ = "DontDestroyOnLoad";
  persistent_->rank_ = std::numeric_limits<uint64_t>::max();
  if (types) types(registry_);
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

}  // namespace eng
