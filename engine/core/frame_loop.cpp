// The frame loop: pending start steps, game time and physics steps, the step lists, due
// sequences and calls, and the end of frame (destroys, then a requested scene load).
#include "engine/core/engine.h"
#include "engine/core/invoker.h"
#include "engine/core/leave_depth.h"
#include "engine/core/scheduler.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

namespace eng {

using detail::LeaveDepth;

namespace {
constexpr double kTimeEpsilon = 1e-9;  // absorbs rounding in sums of frame times
}  // namespace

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
