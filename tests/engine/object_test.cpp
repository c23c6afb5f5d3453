// Finding components on an object and below it by type: base classes, a second base that is
// not a component, and the same answers once many other classes have been asked about.
#include <gtest/gtest.h>

#include <utility>

#include "engine/core/describe.h"
#include "engine/core/engine.h"

namespace {

struct Base : eng::ComponentOf<Base> {
  static constexpr const char* kTypeName = "Base";
};
struct Derived : eng::ComponentOf<Derived, Base> {
  static constexpr const char* kTypeName = "Derived";
};
struct Other : eng::ComponentOf<Other> {
  static constexpr const char* kTypeName = "Other";
};
struct Mixin {
  virtual ~Mixin() = default;
  int tag = 7;
};
// The Mixin part sits after the component part: the pointer handed back must be adjusted.
struct Mixed : eng::ComponentOf<Mixed>, Mixin {
  static constexpr const char* kTypeName = "Mixed";
};
template <int N>
struct Filler : eng::ComponentOf<Filler<N>> {
  static constexpr const char* kTypeName = "Filler";
};

// Asks about more classes than the kept answers hold, so the next question starts afresh.
template <int... N>
void askAboutMany(eng::GameObject& o, std::integer_sequence<int, N...>) {
  ((o.addComponent<Filler<N>>(), (void)o.getComponent<Base>(), (void)o.getComponent<Mixin>()), ...);
}

TEST(ComponentLookup, TheSameAnswersFirstTimeAgainAndAfterManyOtherClasses) {
  eng::Engine e;
  auto& plain = e.createObject("Plain");
  Base& base = plain.addComponent<Base>();
  auto& rich = e.createObject("Rich");
  rich.addComponent<Other>();
  Derived& derived = rich.addComponent<Derived>();
  Mixed& mixed = rich.addComponent<Mixed>();
  auto& child = e.createObject("Child", &plain);
  Derived& below = child.addComponent<Derived>();
  auto& noise = e.createObject("Noise");

  struct Row {
    const char* what;
    const void* (*ask)(eng::GameObject&);
    eng::GameObject* on;
    const void* expected;
  };
  const Row rows[] = {
      {"a base finds the derived one", [](eng::GameObject& o) -> const void* { return o.getComponent<Base>(); }, &rich,
       static_cast<Base*>(&derived)},
      {"a derived type is not found on a plain base", [](eng::GameObject& o) -> const void* { return o.getComponent<Derived>(); },
       &plain, nullptr},
      {"the plain base itself", [](eng::GameObject& o) -> const void* { return o.getComponent<Base>(); }, &plain, &base},
      {"a second base, pointer adjusted", [](eng::GameObject& o) -> const void* { return o.getComponent<Mixin>(); }, &rich,
       static_cast<Mixin*>(&mixed)},
      {"no second base on a plain object", [](eng::GameObject& o) -> const void* { return o.getComponent<Mixin>(); }, &plain,
       nullptr},
      {"below: the child's derived one", [](eng::GameObject& o) -> const void* { return o.getComponentInChildren<Derived>(true); },
       &plain, &below},
  };
  for (int round = 0; round < 3; ++round) {
    for (const Row& r : rows) EXPECT_EQ(r.ask(*r.on), r.expected) << r.what << ", round " << round;
    if (round == 1) askAboutMany(noise, std::make_integer_sequence<int, 40>());
  }
  EXPECT_EQ(rich.getComponent<Mixin>()->tag, 7);

  std::vector<Base*> all;
  plain.getComponentsInChildren(all, true);
  EXPECT_EQ(all, (std::vector<Base*>{&base, static_cast<Base*>(&below)}));
  EXPECT_EQ(rich.getComponents<Base>(), (std::vector<Base*>{static_cast<Base*>(&derived)}));
}

}  // namespace
