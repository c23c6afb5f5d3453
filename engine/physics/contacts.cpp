// Trigger contacts kept between physics steps, with a sorted index of pairs so a step finds
// a pair without walking the list.
#include "engine/physics/contacts.h"

#include <algorithm>

#include "engine/physics/physics.h"

namespace eng {

namespace {

using Entry = std::pair<std::pair<const Collider*, const Collider*>, uint32_t>;

bool keyLess(const Entry& e, const std::pair<const Collider*, const Collider*>& k) { return e.first < k; }

}  // namespace

void ContactSet::beginStep() {
  events_.clear();
  for (Pair& p : pairs_) p.seen = false;
}

void ContactSet::touch(Collider& a, Collider& b) {
  const Key key{&a, &b};
  auto it = std::lower_bound(index_.begin(), index_.end(), key, keyLess);
  if (it != index_.end() && it->first == key) {
    Pair& p = pairs_[it->second];
    if (p.a.get() == &a && p.b.get() == &b) {
      if (!p.seen) {
        p.seen = true;
        events_.push_back({p.a, p.b, ContactPhase::Stay});
      }
      return;
    }
    // A pair of colliders gone whose memory two new ones took: it ends unreported.
    p.live = false;
    index_.erase(it);
    it = std::lower_bound(index_.begin(), index_.end(), key, keyLess);
  }
  index_.insert(it, {key, static_cast<uint32_t>(pairs_.size())});
  pairs_.push_back({&a, &b, &a, &b, true, true});
  events_.push_back({&a, &b, ContactPhase::Enter});
}

void ContactSet::endStep() {
  bool dropped = false;
  for (size_t i = 0; i < pairs_.size(); ++i) {
    Pair& p = pairs_[i];
    if (!p.live) {
      dropped = true;
      continue;
    }
    const bool both = p.a && p.b;
    if (!p.seen && both) events_.push_back({p.a, p.b, ContactPhase::Leave});
    if (!p.seen || !both) {
      drop(i);
      dropped = true;
    }
  }
  if (dropped) compact();
}

void ContactSet::forget(const Collider& c) {
  bool dropped = false;
  for (size_t i = 0; i < pairs_.size(); ++i)
    if (pairs_[i].live && (pairs_[i].keyA == &c || pairs_[i].keyB == &c)) {
      drop(i);
      dropped = true;
    }
  if (dropped) compact();
}

void ContactSet::drop(size_t i) {
  Pair& p = pairs_[i];
  p.live = false;
  const Key key{p.keyA, p.keyB};
  auto it = std::lower_bound(index_.begin(), index_.end(), key, keyLess);
  if (it != index_.end() && it->first == key && it->second == i) index_.erase(it);
}

// Closes the gaps dropped pairs left, keeping the order pairs met in, and renumbers the index.
void ContactSet::compact() {
  std::erase_if(pairs_, [](const Pair& p) { return !p.live; });
  for (size_t i = 0; i < pairs_.size(); ++i) {
    const Key key{pairs_[i].keyA, pairs_[i].keyB};
    auto it = std::lower_bound(index_.begin(), index_.end(), key, keyLess);
    it->second = static_cast<uint32_t>(i);
  }
}

}  // namespace eng
