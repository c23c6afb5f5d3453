// Scene loading and unloading: the build list, loads requested for the end of a frame,
// and loads run at once for start-up and tests.
#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/scheduler.h"

namespace eng {

int Engine::buildIndexOf(std::string_view name) const {
  for (size_t i = 0; i < buildList_.size(); ++i)
    if (buildList_[i].name == name) return static_cast<int>(i);
  return -1;
}

void Engine::loadScene(std::string_view name) {
  const int i = buildIndexOf(name);
  if (i < 0) {
    log_.error("Scene '" + cutText(name) + "' couldn't be loaded because it is not in the build list");
    return;
  }
  pendingLoad_ = i;
}

void Engine::loadScene(int index) {
  if (index < 0 || index >= static_cast<int>(buildList_.size())) {
    log_.error("Scene with build index " + std::to_string(index) + " couldn't be loaded: out of range");
    return;
  }
  pendingLoad_ = index;
}

Status Engine::loadSceneNow(std::string_view name) {
  const int i = buildIndexOf(name);
  if (i < 0) return Status::error("scene " + eng::quoted(name) + " is not in the build list");
  std::unique_ptr<Scene> next;
  if (Status err = loadInto(i, next); !err.ok()) return err;
  for (auto& s : scenes_) unloadScene(*s);
  scenes_.clear();
  scenes_.push_back(std::move(next));
  finishLoad(*scenes_.back());
  return {};
}

Status Engine::loadInto(int index, std::unique_ptr<Scene>& out) {
  auto scene = newScene(buildList_[index].name);
  scene->buildIndex_ = index;
  loading_ = scene.get();
  ++assembling_;
  Status err = buildList_[index].loader ? buildList_[index].loader(*this, *scene) : Status();
  --assembling_;
  loading_ = nullptr;
  if (!err.ok()) {
    // Nothing of a failed scene stays: no step of it has run.
    for (auto& o : scene->objects_) {
      o->destroyed_ = true;
      for (auto& c : o->components_) {
        c->destroyed_ = true;
        typeSlots_[c->typeSlot_].hasRemoved = true;
        handles_.remove(*c);
      }
      handles_.remove(*o);
    }
    compactAll();
    return err;
  }
  out = std::move(scene);
  return {};
}

void Engine::finishLoad(Scene& s) {
  // The whole scene reads as active before any creation step runs, so that those steps find
  // each other by type, tag or name wherever they sit in the file.
  // Marked with a stack of its own rather than by recursion: depth costs no call depth.
  const size_t base = walk_.size();
  for (GameObject* o : s.roots_)
    if (o->activeSelf_) walk_.push_back({o, 0});
  while (walk_.size() > base) {
    GameObject& o = *walk_.back().object;
    walk_.pop_back();
    o.activeInHierarchy_ = true;
    ++versions_.activity;
    for (GameObject* ch : o.children_)
      if (ch->activeSelf_) walk_.push_back({ch, 0});
  }
  std::vector<Ref<GameObject>> all;
  for (auto& o : s.objects_) all.emplace_back(o.get());
  for (auto& r : all) {
    GameObject* o = r.get();
    if (!o || !o->activeInHierarchy_) continue;
    for (size_t i = 0; i < o->components_.size() && o->activeInHierarchy_; ++i)
      if (!o->components_[i]->destroyed_) wake(*o->components_[i]);
  }
  for (size_t i = 0; i < extensions_.size(); ++i) extensions_[i]->sceneLoaded(s);
}

void Engine::unloadScene(Scene& s) {
  std::vector<GameObject*> roots = s.roots_;
  for (GameObject* o : roots) destroy(*o);
  // Run the destroy steps and free now; objects kept across loads are in another scene.
  const int load = pendingLoad_;
  pendingLoad_ = -1;
  endOfFrame();
  pendingLoad_ = load;
}

}  // namespace eng
