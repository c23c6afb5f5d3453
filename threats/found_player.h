// The player as the threats look for it every frame: the active object tagged "Player", kept
// as a handle found once and looked up again only when that object is gone (destroyed or out
// of the active hierarchy). Tags are set when a scene loads and do not change while it runs.
#pragma once

#include "engine/core/engine.h"

class FoundPlayer {
 public:
  /// The tagged player as finding would return it this frame, or nullptr.
  eng::GameObject* get(eng::Engine& e) {
    eng::GameObject* o = object_.get();
    if (!o || o->destroyed() || !o->activeInHierarchy()) {
      // While the player is away (hidden, or not made yet) nothing is found until some object
      // is made, switched on or off, or destroyed: the search waits for that.
      const uint64_t activity = e.versions().activity;
      if (searchedEmpty_ && activity == searchedAt_) return nullptr;
      o = e.findWithTag("Player");
      object_ = o;
      searchedEmpty_ = o == nullptr;
      searchedAt_ = activity;
    }
    return o;
  }

 private:
  eng::Ref<eng::GameObject> object_;
  uint64_t searchedAt_ = 0;  // the activity version of the last search that found nothing
  bool searchedEmpty_ = false;
};
