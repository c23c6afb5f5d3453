// Watching placement: several watchers on one object, each told once and keeping its own mark;
// moves of ancestors; watch counts; re-parenting.
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "tests/support/case_name.h"

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Records the names of the objects it is told about, in order.
struct Watcher final : eng::PoseWatcher {
  std::vector<std::string> told;
  void poseMoved(eng::GameObject& o) override { told.push_back(o.name()); }
};

// Root > Mid > Leaf, and Side under Root. `a` watches Mid and Leaf, `b` watches Leaf only;
// nobody watches Root or Side.
class PoseWatchTest : public ::testing::Test {
 protected:
  eng::Engine engine;
  Watcher a, b;
  eng::GameObject& root = engine.createObject("Root");
  eng::GameObject& mid = engine.createObject("Mid", &root);
  eng::GameObject& leaf = engine.createObject("Leaf", &mid);
  eng::GameObject& side = engine.createObject("Side", &root);
  void SetUp() override {
    mid.watchPose(a);
    leaf.watchPose(a);
    leaf.watchPose(b);
  }
  eng::GameObject& named(const std::string& n) { return *(n == "Root" ? &root : n == "Mid" ? &mid : n == "Leaf" ? &leaf : &side); }
};

struct MoveCase {
  const char* moved;
  std::vector<std::string> toldA, toldB;
};
class PoseWatchMoveTest : public PoseWatchTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PoseWatchMoveTest, EachWatcherIsToldOnceOfEachWatchedObjectAtOrBelowTheMove) {
  eng::GameObject& o = named(GetParam().moved);
  for (int move = 0; move < 2; ++move) {  // the second before anyone cleared a mark
    if (move == 0) o.setPosition({1, 0, 0});
    else o.setLocalRotation(eng::eulerDegrees({0, 30, 0}));
    EXPECT_THAT(a.told, ElementsAreArray(GetParam().toldA)) << GetParam().moved << " move " << move;
    EXPECT_THAT(b.told, ElementsAreArray(GetParam().toldB)) << GetParam().moved << " move " << move;
  }
  for (eng::GameObject* w : {&mid, &leaf}) {
    const bool movedUnder = std::count(GetParam().toldA.begin(), GetParam().toldA.end(), w->name()) > 0;
    EXPECT_EQ(w->poseMarked(a), movedUnder) << w->name();
  }
  EXPECT_EQ(leaf.poseMarked(b), !GetParam().toldB.empty());
  EXPECT_FALSE(mid.poseMarked(b)) << "b does not watch Mid";
}
INSTANTIATE_TEST_SUITE_P(Table, PoseWatchMoveTest,
                         ::testing::Values(MoveCase{"Root", {"Mid", "Leaf"}, {"Leaf"}},
                                           MoveCase{"Mid", {"Mid", "Leaf"}, {"Leaf"}},
                                           MoveCase{"Leaf", {"Leaf"}, {"Leaf"}},
                                           MoveCase{"Side", {}, {}}),
                         support::byMember(&MoveCase::moved));

TEST_F(PoseWatchTest, AWatcherClearingItsMarkIsToldAgainWhileTheOtherStaysMarked) {
  leaf.setPosition({1, 0, 0});
  leaf.clearPoseMark(a);
  EXPECT_FALSE(leaf.poseMarked(a));
  EXPECT_TRUE(leaf.poseMarked(b)) << "b's mark is its own";
  leaf.setPosition({2, 0, 0});
  EXPECT_THAT(a.told, ElementsAreArray({"Leaf", "Leaf"}));
  EXPECT_THAT(b.told, ElementsAreArray({"Leaf"})) << "b has not cleared its mark";
}

TEST_F(PoseWatchTest, WatchesOfOneWatcherCountAndItsLastOneEndsOnlyItsOwn) {
  leaf.watchPose(a);  // a second watch by a
  leaf.setPosition({1, 0, 0});
  EXPECT_THAT(a.told, ElementsAreArray({"Leaf"})) << "told once for its two watches";
  leaf.unwatchPose(a);
  EXPECT_TRUE(leaf.poseMarked(a)) << "a still watches once: its mark stays";
  leaf.unwatchPose(a);
  EXPECT_FALSE(leaf.poseMarked(a)) << "a's last watch went with its mark";
  EXPECT_TRUE(leaf.poseMarked(b));
  leaf.clearPoseMark(b);
  a.told.clear();
  root.setPosition({5, 0, 0});
  EXPECT_THAT(a.told, ElementsAreArray({"Mid"})) << "a no longer told of Leaf";
  EXPECT_THAT(b.told, ElementsAreArray({"Leaf", "Leaf"}));
  // Watching again starts unmarked and is told of the next move.
  mid.clearPoseMark(a);
  leaf.watchPose(a);
  EXPECT_FALSE(leaf.poseMarked(a));
  leaf.setPosition({0, 0, 0});
  EXPECT_THAT(a.told, ElementsAreArray({"Mid", "Leaf"}));
}

TEST_F(PoseWatchTest, AWatchedSubtreeMovedToAnotherParentFollowsItsNewAncestors) {
  auto& cart = engine.createObject("Cart");
  mid.setParent(&cart);
  mid.clearPoseMark(a);
  leaf.clearPoseMark(a);
  leaf.clearPoseMark(b);
  a.told.clear();
  b.told.clear();
  root.setPosition({3, 0, 0});
  EXPECT_THAT(a.told, IsEmpty()) << "the old parent moved";
  EXPECT_THAT(b.told, IsEmpty());
  cart.setPosition({3, 0, 0});
  EXPECT_THAT(a.told, ElementsAreArray({"Mid", "Leaf"}));
  EXPECT_THAT(b.told, ElementsAreArray({"Leaf"}));
}

}  // namespace

// Any number of watchers on one object, some of their watches ended: those left are each told
// of a move once, in the order they first watched, whether the object holds them itself (two)
// or has moved them all into its list (more).
struct Order final : eng::PoseWatcher {
  std::vector<int>* log = nullptr;
  int id = 0;
  void poseMoved(eng::GameObject&) override { log->push_back(id); }
};
struct WatchersCase {
  std::vector<int> watch;    // watchers in the order they start watching (ids 0 to 4)
  std::vector<int> unwatch;  // then those whose watch ends
  std::vector<int> told;     // the order the move is told in
};
class PoseWatchersTest : public ::testing::TestWithParam<WatchersCase> {};

TEST_P(PoseWatchersTest, TheWatchersLeftAreToldInTheOrderTheyFirstWatched) {
  eng::Engine engine;
  eng::GameObject& o = engine.createObject("O");
  std::vector<int> log;
  Order w[5];
  for (int i = 0; i < 5; ++i) {
    w[i].log = &log;
    w[i].id = i;
  }
  for (int i : GetParam().watch) o.watchPose(w[i]);
  for (int i : GetParam().unwatch) o.unwatchPose(w[i]);
  o.setPosition({1, 0, 0});
  EXPECT_THAT(log, ElementsAreArray(GetParam().told));
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(o.poseMarked(w[i]), std::count(GetParam().told.begin(), GetParam().told.end(), i) > 0) << i;
  // Every watch ended: nothing is told of the next move.
  for (int i : GetParam().told) {
    o.clearPoseMark(w[i]);
    o.unwatchPose(w[i]);
  }
  log.clear();
  o.setPosition({2, 0, 0});
  EXPECT_THAT(log, IsEmpty());
}
INSTANTIATE_TEST_SUITE_P(Table, PoseWatchersTest,
                         ::testing::Values(WatchersCase{{0}, {}, {0}},
                                           WatchersCase{{0, 1}, {0}, {1}},
                                           WatchersCase{{0, 1, 2}, {}, {0, 1, 2}},
                                           WatchersCase{{0, 1, 2, 3}, {1}, {0, 2, 3}},
                                           WatchersCase{{0, 1, 2, 3, 4}, {0, 4, 2}, {1, 3}},
                                           // The first two left, a third come after them.
                                           WatchersCase{{0, 1, 2}, {0, 1}, {2}},
                                           WatchersCase{{0, 1, 1, 2}, {1}, {0, 1, 2}}),
                         [](const ::testing::TestParamInfo<WatchersCase>& i) {
                           std::string n = "watch";
                           for (int w : i.param.watch) n += "_" + std::to_string(w);
                           n += "_unwatch";
                           for (int w : i.param.unwatch) n += "_" + std::to_string(w);
                           return n;
                         });
