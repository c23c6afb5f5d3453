// Walks over an object's subtree on the engine's own stack: activation, deactivation, moving to
// another scene, destroying, and the destroy steps at the end of the frame.
#include "engine/core/engine.h"
#include "engine/core/invoker.h"
#include "engine/core/scheduler.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

namespace eng {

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

}  // namespace eng
