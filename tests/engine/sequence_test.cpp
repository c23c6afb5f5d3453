// Timed sequences: waits in game and real time, one frame and requests; ownership by the
// object (deactivation and destroy end them, disabling the component does not); handles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/scheduler.h"
#include "fixtures.h"

using ::testing::ElementsAre;

namespace {

struct Flag : eng::Request {
  bool done = false;
  bool isDone() const override { return done; }
};

// Runs scripted sequences and writes their progress to `trace` with the game time.
class Runner : public eng::ComponentOf<Runner> {
 public:
  static constexpr const char* kTypeName = "Runner";
  std::vector<std::string> trace;

  eng::Sequence Game(std::string name, double seconds, int repeats) {
    for (int i = 0; i < repeats; ++i) {
      trace.push_back(name + " wait");
      co_await eng::waitSeconds(seconds);
      trace.push_back(name + " after " + std::to_string(i + 1));
    }
  }
  eng::Sequence Real(double seconds) {
    co_await eng::waitRealSeconds(seconds);
    trace.push_back("real done");
  }
  eng::Sequence Frames(int n) {
    for (int i = 0; i < n; ++i) co_await eng::waitFrame();
    trace.push_back("frames done");
  }
  eng::Sequence WaitFor(const Flag& f) {
    co_await eng::waitFor(f);
    trace.push_back("request done");
  }
  eng::Sequence StopSelf() {
    trace.push_back("before");
    co_await eng::waitFrame();
    stopSequence(self);
    co_await eng::waitFrame();
    trace.push_back("after stop");  // never reached
  }
  eng::Sequence Throw() {
    co_await eng::waitFrame();
    throw std::runtime_error("boom");
  }
  eng::SequenceHandle self;
};

class SequenceTest : public ::testing::Test {
 protected:
  eng::Engine engine;
  eng::GameObject& obj = engine.createObject("O");
  Runner& r = obj.addComponent<Runner>();
};

TEST_F(SequenceTest, RunsToFirstWaitAtOnceAndResumesAfterGameSeconds) {
  r.startSequence(r.Game("a", 1.0, 2));
  EXPECT_THAT(r.trace, ElementsAre("a wait"));
  engine.run(49, 0.02);
  EXPECT_EQ(r.trace.size(), 1u);
  engine.run(1, 0.02);  // t = 1.0
  EXPECT_THAT(r.trace, ElementsAre("a wait", "a after 1", "a wait"));
  engine.run(50, 0.02);
  EXPECT_EQ(r.trace.back(), "a after 2");
  EXPECT_EQ(engine.scheduler().alive(), 0u);
}

TEST_F(SequenceTest, TimeScaleZeroHoldsGameWaitsButNotRealWaits) {
  r.startSequence(r.Game("g", 0.5, 1));
  r.startSequence(r.Real(0.5));
  engine.setTimeScale(0);
  engine.run(30, 0.02);  // 0.6 real seconds
  EXPECT_THAT(r.trace, ElementsAre("g wait", "real done"));
  engine.setTimeScale(1);
  engine.run(25, 0.02);
  EXPECT_THAT(r.trace, ElementsAre("g wait", "real done", "g after 1"));
}

TEST_F(SequenceTest, ZeroSecondWaitAndFrameWaitResumeNextFrame) {
  r.startSequence(r.Game("z", 0.0, 1));
  r.startSequence(r.Frames(2));
  EXPECT_EQ(r.trace.size(), 1u);
  engine.frame(0.02);
  EXPECT_THAT(r.trace, ElementsAre("z wait", "z after 1"));
  engine.frame(0.02);
  EXPECT_EQ(r.trace.back(), "frames done");
}

TEST_F(SequenceTest, WaitsForARequest) {
  Flag f;
  r.startSequence(r.WaitFor(f));
  engine.run(10, 0.02);
  EXPECT_TRUE(r.trace.empty());
  f.done = true;
  engine.frame(0.02);
  EXPECT_THAT(r.trace, ElementsAre("request done"));
}

TEST_F(SequenceTest, DisablingTheComponentKeepsItRunning) {
  r.startSequence(r.Game("d", 0.1, 1));
  r.setEnabled(false);
  engine.run(5, 0.02);
  EXPECT_EQ(r.trace.back(), "d after 1");
}

TEST_F(SequenceTest, DeactivatingTheObjectEndsItEvenIfReactivatedAtOnce) {
  r.startSequence(r.Game("x", 0.1, 1));
  obj.setActive(false);
  obj.setActive(true);
  engine.run(10, 0.02);
  EXPECT_THAT(r.trace, ElementsAre("x wait"));
  EXPECT_EQ(engine.scheduler().alive(), 0u);
}

TEST_F(SequenceTest, DeactivatingAnAncestorEndsIt) {
  auto& parent = engine.createObject("P");
  auto& child = engine.createObject("C", &parent);
  auto& cr = child.addComponent<Runner>();
  cr.startSequence(cr.Game("c", 0.1, 1));
  parent.setActive(false);
  parent.setActive(true);
  engine.run(10, 0.02);
  EXPECT_THAT(cr.trace, ElementsAre("c wait"));
}

TEST_F(SequenceTest, StartOnInactiveObjectDoesNothing) {
  obj.setActive(false);
  EXPECT_FALSE(r.startSequence(r.Game("n", 0.1, 1)));
  EXPECT_TRUE(r.trace.empty());
}

TEST_F(SequenceTest, DestroyingTheObjectEndsIt) {
  r.startSequence(r.Game("k", 0.1, 1));
  engine.destroy(obj);
  engine.run(10, 0.02);
  EXPECT_EQ(engine.scheduler().alive(), 0u);
}

TEST_F(SequenceTest, StopByHandleAndTwoIndependentCopies) {
  auto first = r.startSequence(r.Game("a", 0.1, 1));
  auto second = r.startSequence(r.Game("a", 0.1, 1));
  EXPECT_EQ(engine.scheduler().alive(), 2u);
  r.stopSequence(first);
  r.stopSequence(first);  // stale: nothing
  engine.run(10, 0.02);
  EXPECT_THAT(r.trace, ElementsAre("a wait", "a wait", "a after 1"));
  r.stopSequence(second);  // already finished: nothing
  EXPECT_EQ(engine.scheduler().alive(), 0u);
}

TEST_F(SequenceTest, StaleHandleDoesNotStopANewSequenceInTheSameSlot) {
  auto old = r.startSequence(r.Game("a", 0.02, 1));
  engine.run(2, 0.02);
  r.startSequence(r.Game("b", 0.1, 1));  // reuses the slot
  r.stopSequence(old);
  engine.run(10, 0.02);
  EXPECT_EQ(r.trace.back(), "b after 1");
}

TEST_F(SequenceTest, ASequenceCanStopItself) {
  r.self = r.startSequence(r.StopSelf());
  engine.run(3, 0.02);
  EXPECT_THAT(r.trace, ElementsAre("before"));
  EXPECT_EQ(engine.scheduler().alive(), 0u);
}

TEST_F(SequenceTest, RemovingTheComponentEndsItsSequences) {
  r.startSequence(r.Game("rm", 0.1, 1));
  obj.removeComponent(r);
  engine.run(10, 0.02);
  EXPECT_EQ(engine.scheduler().alive(), 0u);
}

TEST_F(SequenceTest, AnExceptionEndsTheSequenceWithAnErrorLine) {
  r.startSequence(r.Throw());
  engine.run(2, 0.02);
  EXPECT_TRUE(engine.log().contains("timed sequence ended by an exception: boom"));
  EXPECT_EQ(engine.scheduler().alive(), 0u);
}

}  // namespace
