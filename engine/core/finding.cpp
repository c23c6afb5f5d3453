// Finding objects and components: by type through the per-type lists, by tag, name and path.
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

// Results are cached per `queryId`, so an id must keep the same predicate: slots already sorted
// are not tested again. The returned list is the cache itself, and a later call with that id may
// append to it.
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
  // `seen` persists between calls: if 5 slots were seen and there are now 7, only slots 5 and 6
  // are visited here.
  for (; q.seen < typeSlots_.size(); ++q.seen)
    if (!sortOut(q.seen)) q.unresolved.push_back(q.seen);
  // `sortOut` also files the matches; it returns true for a tested type, matching or not, so only
  // the still empty ones stay.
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
        // Lists are sorted, so the first findable entry is the best of its slot; slots sharing the
        // name are compared with each other.
        if (!best || findsBefore(c, best)) best = c;
        break;
      }
  }
  return best;
}

GameObject* Engine::findWithTag(std::string_view tag) {
  // Destroyed objects stay listed until the end of the frame, hence the check.
  for (Scene* s : scenes())
    for (const auto& o : s->objects_)
      if (o->activeInHierarchy_ && !o->destroyed_ && o->tag_ == tag) return o.get();
  return nullptr;
}

// Appends to `out` without clearing it.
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

// Inactive objects match too, unlike in `find`. The first match at each level is final: with two
// roots "A", only the first is searched for "A/B".
GameObject* Scene::findPath(std::string_view path) const {
  size_t start = 0;
  const GameObject* cur = nullptr;
  // For "A/B", `start` goes 0, 2, 4 and stops past size 3. With `<=`, an empty path or a trailing
  // slash still looks up an empty name.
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

}  // namespace eng
