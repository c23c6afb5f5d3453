// Generation-checked weak handles to engine-owned objects and components.
// A handle reads as empty once its target is destroyed or its scene unloaded;
// the slot's generation moves on, so a stale handle never reaches a new occupant.
#pragma once

#include <cassert>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace eng {

class HandleTable;

/// Base of everything a handle can point at (scene objects and components).
class Tracked {
 public:
  Tracked() = default;
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
  virtual ~Tracked() = default;

  /// False from the moment the target is destroyed (before its memory is freed).
  bool alive() const { return slot_ != kNoSlot; }

 private:
  friend class HandleTable;
  template <class T> friend class Ref;
  static constexpr uint32_t kNoSlot = 0xffffffffu;
  HandleTable* table_ = nullptr;
  uint32_t slot_ = kNoSlot;
  uint32_t generation_ = 0;
};

/// Slot table shared by one engine instance. Generation 0 is never issued.
class HandleTable {
 public:
  void add(Tracked& t) {
    assert(!t.alive() && "tracked twice");
    uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      index = static_cast<uint32_t>(slots_.size());
      slots_.push_back({nullptr, 1});
    }
    slots_[index].target = &t;
    t.table_ = this;
    t.slot_ = index;
    t.generation_ = slots_[index].generation;
  }
  /// Makes every handle to `t` read empty at once.
  void remove(Tracked& t) {
    if (!t.alive()) return;
    Slot& s = slots_[t.slot_];
    s.target = nullptr;
    if (++s.generation == 0) s.generation = 1;
    free_.push_back(t.slot_);
    t.slot_ = Tracked::kNoSlot;
  }
  Tracked* resolve(uint32_t index, uint32_t generation) const {
    if (index >= slots_.size()) return nullptr;
    const Slot& s = slots_[index];
    return s.generation == generation ? s.target : nullptr;
  }

 private:
  struct Slot {
    Tracked* target;
    uint32_t generation;
  };
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
};

/// Weak reference to a GameObject or a component type. Cheap to copy; empty by default.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) {  // NOLINT: implicit from a live pointer, as game code writes it
    if (target && target->alive()) {
      const Tracked& t = *target;
      table_ = t.table_;
      index_ = t.slot_;
      generation_ = t.generation_;
    }
  }
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}

  /// The target, or nullptr once it is destroyed. Do not keep the pointer past the current call.
  T* get() const {
    if (!table_) return nullptr;
    return static_cast<T*>(table_->resolve(index_, generation_));
  }
  T* operator->() const {
    T* p = get();
    assert(p && "dereferencing an empty handle");
    return p;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return get() != nullptr; }
  void reset() { table_ = nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }

 private:
  HandleTable* table_ = nullptr;
  uint32_t index_ = 0;
  uint32_t generation_ = 0;
};

}  // namespace eng
