// Where components are made: side by side with their kind in the order of making, whatever
// is made between them; released places taken again; a fresh start once all have gone; and
// classes of another size or alignment left to the general heap.
#include "engine/core/component_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/engine.h"

namespace {

struct Packed : eng::ComponentOf<Packed> {
  static constexpr const char* kTypeName = "Packed";
  float value = 0;
  void update() override { value += 1; }
};
struct Between : eng::ComponentOf<Between> {
  static constexpr const char* kTypeName = "Between";
  char room[200] = {};
};
// Reports its base's type; one of the same size shares the base's pool, a bigger one does not.
struct SameSize : Packed {};
struct Bigger : Packed {
  double more[4] = {};
};
// The same size as its base but a stricter alignment than the base's slots keep.
struct alignas(64) Aligned : eng::ComponentOf<Aligned> {
  static constexpr const char* kTypeName = "Aligned";
  char room[64] = {};
};
struct alignas(128) AlignedMore : Aligned {};

uintptr_t at(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(ComponentPool, OneKindLiesInTheOrderOfMakingWhateverIsMadeBetween) {
  eng::Engine e;
  e.log().setConsole(false);
  std::vector<Packed*> made;
  for (int i = 0; i < 300; ++i) {
    auto& o = e.createObject("O");
    o.addComponent<Between>();
    made.push_back(&o.addComponent<Packed>());
    o.addComponent<Between>();
  }
  // Chunks double from eight slots: within one, each lies right after the one made before.
  size_t adjacent = 0;
  for (size_t i = 1; i < made.size(); ++i) {
    ASSERT_NE(made[i], made[i - 1]);
    if (at(made[i]) == at(made[i - 1]) + sizeof(Packed)) ++adjacent;
  }
  EXPECT_GE(adjacent, made.size() - 8) << "at most one break a chunk";
  e.frame(0.02);
  for (Packed* p : made) EXPECT_EQ(p->value, 1.0f);
}

TEST(ComponentPool, ReleasedPlacesAreTakenAgainAndAllGoneStartsFromTheFirst) {
  eng::detail::ComponentPool pool(40, 8);
  std::vector<void*> a;
  for (int i = 0; i < 20; ++i) a.push_back(pool.allocate());
  EXPECT_EQ(pool.live(), 20u);
  const size_t reserved = pool.reserved();

  pool.release(a[5]);
  pool.release(a[11]);
  EXPECT_EQ(pool.allocate(), a[11]);
  EXPECT_EQ(pool.allocate(), a[5]);
  EXPECT_EQ(pool.reserved(), reserved) << "released room is used before new room is made";

  for (void* p : a) pool.release(p);
  EXPECT_EQ(pool.live(), 0u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(pool.allocate(), a[i]) << "slot " << i;
  EXPECT_EQ(pool.reserved(), reserved);
  for (void* p : a) pool.release(p);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build still catches a use of a destroyed component whose slot is kept.
TEST(ComponentPoolDeathTest, AReleasedSlotIsPoisoned) {
  eng::detail::ComponentPool pool(40, 8);
  void* kept = pool.allocate();  // so that the release below does not start the pool again
  auto* p = static_cast<volatile char*>(pool.allocate());
  pool.release(const_cast<char*>(p));
  EXPECT_DEATH(p[8] = 1, "use-after-poison");
  pool.release(kept);
}
#endif

TEST(ComponentPool, SlotsKeepTheirAlignmentAcrossChunks) {
  eng::detail::ComponentPool pool(72, 32);
  std::vector<void*> slots;
  for (int i = 0; i < 100; ++i) {
    slots.push_back(pool.allocate());
    EXPECT_EQ(at(slots.back()) % 32, 0u) << "slot " << i;
  }
  EXPECT_EQ(pool.live(), 100u);
  for (void* p : slots) pool.release(p);
}

// Each row makes one component of a class and tells whether the pool of `Packed` holds it;
// every class is destroyed through the engine (the sanitizer build checks the matching free).
TEST(ComponentPool, OtherSizesAndStricterAlignmentsComeFromTheHeap) {
  struct Row {
    const char* what;
    eng::Component& (*make)(eng::GameObject&);
    bool inPackedPool;
    size_t alignment;
  };
  const Row rows[] = {
      {"the type itself", [](eng::GameObject& o) -> eng::Component& { return o.addComponent<Packed>(); }, true,
       alignof(Packed)},
      {"a subclass of the same size", [](eng::GameObject& o) -> eng::Component& { return o.addComponent<SameSize>(); },
       true, alignof(SameSize)},
      {"a bigger subclass", [](eng::GameObject& o) -> eng::Component& { return o.addComponent<Bigger>(); }, false,
       alignof(Bigger)},
      {"a subclass of the same size, aligned more strictly",
       [](eng::GameObject& o) -> eng::Component& { return o.addComponent<AlignedMore>(); }, false, 128},
      {"an aligned type in its own pool",
       [](eng::GameObject& o) -> eng::Component& { return o.addComponent<Aligned>(); }, false, 64},
  };
  static_assert(sizeof(SameSize) == sizeof(Packed) && sizeof(Bigger) != sizeof(Packed));
  static_assert(sizeof(AlignedMore) == sizeof(Aligned) && alignof(AlignedMore) > alignof(Aligned));
  eng::detail::ComponentPool& packed = eng::detail::poolOf<Packed>();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const size_t before = packed.live();
    {
      eng::Engine e;
      e.log().setConsole(false);
      eng::Component& c = row.make(e.createObject("O"));
      EXPECT_EQ(at(&c) % row.alignment, 0u);
      EXPECT_EQ(packed.live(), before + (row.inPackedPool ? 1 : 0));
    }
    EXPECT_EQ(packed.live(), before) << "destroying the engine gives the place back";
  }
}

TEST(ComponentPool, ARemovedComponentGivesItsPlaceBackAtTheEndOfTheFrame) {
  eng::Engine e;
  e.log().setConsole(false);
  eng::detail::ComponentPool& pool = eng::detail::poolOf<Packed>();
  const size_t before = pool.live();
  auto& o = e.createObject("O");
  Packed& p = o.addComponent<Packed>();
  e.frame(0.02);
  o.removeComponent(p);
  EXPECT_EQ(pool.live(), before + 1) << "still there until the frame ends";
  e.frame(0.02);
  EXPECT_EQ(pool.live(), before);
  Packed& again = o.addComponent<Packed>();
  EXPECT_EQ(&again, &p) << "the released place is taken again";
}

}  // namespace
