// Trigger contacts between physics steps: which pairs touch, and the enter, stay and leave
// events a step reports. The buffers live as long as the world and are cleared, not freed.
// Also whether two placed shapes touch, in closed form for the level's simple shapes (spheres,
// boxes, capsules), deciding as Bullet's contact test does: boxes keep their margin as rounded
// edges, and shapes within kTouchGap of each other touch (two spheres only when they meet).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/handle.h"

class btCollisionObject;

namespace eng {

class Collider;

/// The gap at which a contact test counts two shapes as touching.
inline constexpr float kTouchGap = 1e-4f;

enum class Touch : uint8_t { Apart, Touching, Unsure };

/// Unsure for shapes without a closed form here, and for two boxes whose rounded edges decide:
/// the caller asks Bullet's general test then.
Touch touchInClosedForm(const btCollisionObject& a, const btCollisionObject& b);

enum class ContactPhase : uint8_t { Enter, Stay, Leave };

struct ContactEvent {
  Ref<Collider> a, b;  // a: the trigger (or the earlier of two triggers)
  ContactPhase phase;
};

/// The pairs touching as of the last step, in the order they first met, looked up by pair.
class ContactSet {
 public:
  /// Room for `pairs` pairs and their events without growing.
  void reserve(size_t pairs);
  /// Starts a step: every pair reads as not seen, and the events of the last step go.
  void beginStep();
  /// A pair found touching in this step: an enter the first time, a stay once per step after.
  void touch(Collider& a, Collider& b);
  /// Ends a step: pairs not seen leave (in the order they met) and are dropped.
  void endStep();
  /// Ends every contact of `c` with no event (a collider switched off or gone).
  void forget(const Collider& c);
  const std::vector<ContactEvent>& events() const { return events_; }
  size_t size() const { return pairs_.size(); }

 private:
  struct Pair {
    Ref<Collider> a, b;
    const Collider* keyA;
    const Collider* keyB;
    bool seen;
    bool live;  // false once dropped, until the list is compacted
  };
  using Key = std::pair<const Collider*, const Collider*>;
  std::vector<Pair> pairs_;                     // in the order the pairs met
  std::vector<std::pair<Key, uint32_t>> index_;  // sorted by key: position in pairs_
  std::vector<ContactEvent> events_;
  size_t hint_ = 0;  // where the next touch is looked for first: steps tend to repeat their order
  void drop(size_t i);
  void compact();
};

}  // namespace eng
