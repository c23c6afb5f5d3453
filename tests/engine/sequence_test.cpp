// Timed sequences: waits in game and real time, one frame and requests; ownership by the
// object (deactivation and destroy end them, disabling the component does not); handles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>

#include "engine/core/describe.h"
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
  // Waits, then deactivates `o` (which may own sequences due in the same frame).
  eng::Sequence Deactivate(std::string name, double seconds, eng::GameObject& o) {
    co_await eng::waitSeconds(seconds);
    trace.push_back(name);
    o.setActive(false);
  }
  // Records the frame each resume comes in.
  eng::Sequence Stamp(std::string name, double seconds) {
    co_await eng::waitSeconds(seconds);
    trace.push_back(name + "@" + std::to_string(engine().time().frameCount));
  }
  eng::Sequence StampReal(std::string name, double seconds) {
    co_await eng::waitRealSeconds(seconds);
    trace.push_back(name + "@" + std::to_string(engine().time().frameCount));
  }
  // Starts another sequence from inside a resume: it too waits until the next frame.
  eng::Sequence Nested() {
    co_await eng::waitFrame();
    startSequence(Stamp("inner", 0));
    trace.push_back("outer@" + std::to_string(engine().time().frameCount));
  }
  eng::SequenceHandle self;

  // Delayed calls: each records itself; AddNow adds a call due at once, Cancel cancels B.
  static void describe(eng::TypeBuilder<Runner>& b) {
    b.op("A", &Runner::A);
    b.op("B", &Runner::B);
    b.op("AddNow", &Runner::AddNow);
    b.op("CancelB", &Runner::CancelB);
  }
  void A() { trace.push_back("A"); }
  void B() { trace.push_back("B"); }
  void AddNow() {
    trace.push_back("AddNow");
    invoke("A", 0);
  }
  void CancelB() {
    trace.push_back("CancelB");
    cancelInvoke("B");
  }
};

// Starts a zero-second wait in its frame step, once.
class StartsInUpdate : public eng::ComponentOf<StartsInUpdate> {
 public:
  static constexpr const char* kTypeName = "StartsInUpdate";
  Runner* runner = nullptr;
  bool done = false;
  void update() override {
    if (done) return;
    done = true;
    runner->trace.push_back("started@" + std::to_string(engine().time().frameCount));
    runner->startSequence(runner->Stamp("zero", 0));
  }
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

TEST_F(SequenceTest, RunningHoldsUntilItEndsOrIsStoppedAndNotForAStaleHandle) {
  const auto ends = r.startSequence(r.Game("a", 0.1, 1));
  const auto stopped = r.startSequence(r.Game("b", 1, 1));
  EXPECT_TRUE(r.sequenceRunning(ends));
  EXPECT_TRUE(r.sequenceRunning(stopped));
  r.stopSequence(stopped);
  EXPECT_FALSE(r.sequenceRunning(stopped));
  EXPECT_TRUE(r.sequenceRunning(ends));
  engine.run(10, 0.02);
  EXPECT_FALSE(r.sequenceRunning(ends));
  const auto again = r.startSequence(r.Game("c", 1, 1));  // in a freed slot
  EXPECT_TRUE(r.sequenceRunning(again));
  EXPECT_FALSE(r.sequenceRunning(ends));
  EXPECT_FALSE(r.sequenceRunning(stopped));
  EXPECT_FALSE(r.sequenceRunning(eng::SequenceHandle{}));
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

TEST_F(SequenceTest, SequencesDueInOneFrameResumeInSlotOrder) {
  // Slots 0, 1, 2; slot 1 is freed and taken by a later start with another kind of wait:
  // slot order is neither the order of starting nor the order of kinds.
  r.startSequence(r.Game("a", 0.1, 1));
  auto b = r.startSequence(r.Game("b", 0.04, 1));
  r.startSequence(r.Game("c", 0.1, 1));
  r.stopSequence(b);
  r.startSequence(r.Real(0.1));  // slot 1
  Flag f;
  f.done = true;
  r.startSequence(r.WaitFor(f));  // slot 3, done already: resumes at the next frame
  r.trace.clear();
  engine.frame(0.02);
  EXPECT_THAT(r.trace, ElementsAre("request done"));
  engine.run(4, 0.02);  // t = 0.1
  EXPECT_THAT(r.trace, ElementsAre("request done", "a after 1", "real done", "c after 1"));
}

// Frame waits in slots freed and taken again (so their list is out of slot order) and timed
// waits due in the same frame: one pass resumes them all lowest slot first.
class Tagger : public eng::ComponentOf<Tagger> {
 public:
  static constexpr const char* kTypeName = "Tagger";
  std::vector<std::string> trace;
  eng::Sequence EachFrame(std::string name) {
    for (;;) {
      co_await eng::waitFrame();
      trace.push_back(name);
    }
  }
  eng::Sequence After(std::string name, double seconds) {
    co_await eng::waitSeconds(seconds);
    trace.push_back(name);
  }
};

TEST_F(SequenceTest, FrameWaitsInReusedSlotsAndDueTimedWaitsResumeInSlotOrder) {
  auto& t = obj.addComponent<Tagger>();
  std::vector<eng::SequenceHandle> hs;
  for (int i = 0; i < 6; ++i) hs.push_back(t.startSequence(t.EachFrame("f" + std::to_string(i))));
  t.stopSequence(hs[4]);
  t.stopSequence(hs[1]);
  t.startSequence(t.After("t1", 0.04));   // slot 1
  t.startSequence(t.EachFrame("f4'"));    // slot 4, filed after slot 5's wait
  engine.frame(0.02);
  EXPECT_THAT(t.trace, ElementsAre("f0", "f2", "f3", "f4'", "f5"));
  t.trace.clear();
  t.stopSequence(hs[2]);
  t.startSequence(t.EachFrame("f2'"));  // slot 2, at the end of the frame list
  engine.frame(0.02);                   // t = 0.04: slot 1 is due as well
  EXPECT_THAT(t.trace, ElementsAre("f0", "t1", "f2'", "f3", "f4'", "f5"));
  t.trace.clear();
  engine.frame(0.02);
  EXPECT_THAT(t.trace, ElementsAre("f0", "f2'", "f3", "f4'", "f5"));
}

TEST_F(SequenceTest, LongWaitsAndClockJumpsResumeAtTheirFirstFrame) {
  // Waits beyond the reach of the near timers, and (real time only: a game frame counts at most
  // a third of a second) frames long enough to pass many of them at once.
  struct Case {
    bool real;
    double seconds;
    double frameTime;
    int frame;  // the first frame whose clock reaches the wait (frames counted from 1)
  };
  const Case cases[] = {
      {false, 15.99, 0.25, 64}, {false, 16.0, 0.25, 64}, {false, 17.0, 0.25, 68}, {false, 100.0, 0.25, 400},
      {false, 20.0, 0.125, 160}, {true, 40.0, 30.0, 2},  {true, 0.3, 30.0, 1},     {true, 1000.0, 600.0, 2},
      {true, 17.5, 5.0, 4},
  };
  for (const Case& c : cases) {
    eng::Engine e;
    auto& runner = e.createObject("O").addComponent<Runner>();
    const uint64_t start = e.time().frameCount;
    runner.startSequence(c.real ? runner.StampReal("s", c.seconds) : runner.Stamp("s", c.seconds));
    for (int i = 0; i < c.frame + 2 && runner.trace.empty(); ++i) e.frame(c.frameTime);
    const std::string what = std::to_string(c.seconds) + " s in frames of " + std::to_string(c.frameTime);
    ASSERT_EQ(runner.trace.size(), 1u) << what;
    EXPECT_EQ(runner.trace[0], "s@" + std::to_string(start + c.frame)) << what;
  }
}

TEST_F(SequenceTest, ADueSequenceThatDeactivatesAnotherObjectEndsItsSequencesInThatPass) {
  auto& other = engine.createObject("Other");
  auto& victim = other.addComponent<Runner>();
  auto& third = engine.createObject("Third").addComponent<Runner>();
  victim.startSequence(victim.Game("early", 0.1, 1));                    // slot 0
  r.startSequence(r.Deactivate("deactivate", 0.1, other));              // slot 1
  victim.startSequence(victim.Game("late", 0.1, 1));                     // slot 2
  victim.startSequence(victim.Game("long", 1e6, 1));                     // slot 3
  third.startSequence(third.Game("third", 0.1, 1));                      // slot 4
  engine.run(5, 0.02);
  // slot 0 ran before the deactivation; slots 2 and 3 ended in the same pass; slot 4 ran.
  EXPECT_THAT(victim.trace, ElementsAre("early wait", "late wait", "long wait", "early after 1"));
  EXPECT_THAT(r.trace, ElementsAre("deactivate"));
  EXPECT_THAT(third.trace, ElementsAre("third wait", "third after 1"));
  EXPECT_EQ(engine.scheduler().alive(), 0u);
}

// A sequence waiting a long time ends at the next frame when its owner goes, not when due.
struct OwnerGone {
  const char* name;
  void (*end)(eng::Engine&, eng::GameObject&, Runner&);
};

class OwnerGoneTest : public SequenceTest, public ::testing::WithParamInterface<OwnerGone> {};

TEST_P(OwnerGoneTest, EndsALongWaitAtTheNextFrame) {
  auto& keep = engine.createObject("Keep").addComponent<Runner>();
  keep.startSequence(keep.Frames(3));
  const auto kept = keep.startSequence(keep.Frames(1000));
  const auto gone = r.startSequence(r.Game("long", 1e6, 1));
  r.startSequence(r.Real(1e6));
  Flag never;
  r.startSequence(r.WaitFor(never));
  r.startSequence(r.Frames(1000));
  ASSERT_EQ(engine.scheduler().alive(), 6u);
  GetParam().end(engine, obj, r);
  // Not running from that moment, though the scheduler lets it go only at the next frame.
  EXPECT_FALSE(keep.sequenceRunning(gone));
  EXPECT_TRUE(keep.sequenceRunning(kept));
  keep.stopSequence(kept);
  engine.frame(0.02);
  EXPECT_EQ(engine.scheduler().alive(), 1u);
  engine.run(2, 0.02);
  EXPECT_THAT(keep.trace, ElementsAre("frames done"));
  EXPECT_EQ(engine.scheduler().alive(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, OwnerGoneTest,
    ::testing::Values(OwnerGone{"deactivate", [](eng::Engine&, eng::GameObject& o, Runner&) { o.setActive(false); }},
                      OwnerGone{"destroy", [](eng::Engine& e, eng::GameObject& o, Runner&) { e.destroy(o); }},
                      OwnerGone{"remove", [](eng::Engine&, eng::GameObject& o, Runner& c) { o.removeComponent(c); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequenceTest, AWaitStartedInAFrameStepOrInAResumeLastsUntilTheNextFrame) {
  auto& s = engine.createObject("S").addComponent<StartsInUpdate>();
  s.runner = &r;
  engine.frame(0.02);  // frame 1: started in the frame step, not resumed in step 4
  EXPECT_THAT(r.trace, ElementsAre("started@1"));
  engine.frame(0.02);
  EXPECT_THAT(r.trace, ElementsAre("started@1", "zero@2"));
  r.trace.clear();
  r.startSequence(r.Nested());
  engine.run(2, 0.02);
  EXPECT_THAT(r.trace, ElementsAre("outer@3", "inner@4"));
}

TEST_F(SequenceTest, ManyTimedWaitsEachResumeAtTheirFirstFrame) {
  // Waits of game and real time in random order, some stopped: each resumes at the first
  // frame whose clock reaches it. The time scale is 0.5, so the two clocks part.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> ticks(1, 200);
  struct Want {
    std::string name;
    int frame;
  };
  std::vector<Want> want;
  std::vector<eng::SequenceHandle> stopLater;
  engine.setTimeScale(0.5);
  for (int i = 0; i < 300; ++i) {
    const int t = ticks(rng);  // in frames of 0.02 real seconds
    const std::string name = "s" + std::to_string(i);
    const bool real = i % 3 == 0;
    eng::SequenceHandle h;
    if (real) {
      h = r.startSequence(r.Real(t * 0.02));
    } else {
      h = r.startSequence(r.Stamp(name, t * 0.01));  // game time runs at half speed
      if (i % 7 == 0) stopLater.push_back(h);
      else want.push_back({name, t});
    }
  }
  for (auto h : stopLater) r.stopSequence(h);
  r.trace.clear();
  engine.run(201, 0.02);
  for (const Want& w : want) {
    const std::string line = w.name + "@" + std::to_string(w.frame);
    EXPECT_EQ(std::count(r.trace.begin(), r.trace.end(), line), 1) << line;
  }
  EXPECT_EQ(std::count(r.trace.begin(), r.trace.end(), "real done"), 100);
  EXPECT_EQ(r.trace.size(), want.size() + 100);
  EXPECT_EQ(engine.scheduler().alive(), 0u);
}

TEST_F(SequenceTest, StartingAgainReusesPooledFrames) {
  std::vector<eng::SequenceHandle> hs;
  auto round = [&] {
    for (int i = 0; i < 500; ++i) hs.push_back(r.startSequence(r.Game("p", 1e6, 1)));
    for (auto h : hs) r.stopSequence(h);
    hs.clear();
    r.trace.clear();
  };
  round();
  const size_t reserved = engine.scheduler().pool().reservedBytes();
  EXPECT_GT(reserved, 0u) << "a member sequence takes its frame from the engine's pool";
  for (int i = 0; i < 5; ++i) round();
  EXPECT_EQ(engine.scheduler().pool().reservedBytes(), reserved);
}

// Sequences that record each resume and may stop another sequence (or themselves) at their
// second resume (the first frame walks every entry, later ones only the due waits): a stop
// must reach a wait wherever the pass has filed it by then.
class Stopper : public eng::ComponentOf<Stopper> {
 public:
  static constexpr const char* kTypeName = "Stopper";
  std::vector<std::string> trace;
  std::vector<eng::SequenceHandle> hs;
  eng::Sequence Each(std::string name, bool timed, int stops) {
    for (int resumes = 1;; ++resumes) {
      if (timed) co_await eng::waitSeconds(0.02);
      else co_await eng::waitFrame();
      trace.push_back(name);
      if (stops >= 0 && resumes == 2) stopSequence(hs[static_cast<size_t>(stops)]);
    }
  }
};

TEST_F(SequenceTest, AStopInAPassReachesTheWaitWhereverItIsFiled) {
  struct Case {
    const char* what;
    bool timed[3];  // the wait of slots 0, 1, 2
    int stopper, target;
    std::vector<std::string> first, second;  // the resumes of the second and third frames
  };
  const Case cases[] = {
      {"a frame wait not reached yet", {false, false, false}, 0, 2, {"s0", "s1"}, {"s0", "s1"}},
      {"a frame wait already filed again", {false, false, false}, 2, 0, {"s0", "s1", "s2"}, {"s1", "s2"}},
      {"a timed wait already filed again", {true, false, false}, 2, 0, {"s0", "s1", "s2"}, {"s1", "s2"}},
      {"a frame wait, from a timed one", {true, false, false}, 0, 2, {"s0", "s1"}, {"s0", "s1"}},
      {"a timed wait, from a frame wait", {false, false, true}, 1, 2, {"s0", "s1"}, {"s0", "s1"}},
      {"itself", {false, false, false}, 1, 1, {"s0", "s1", "s2"}, {"s0", "s2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eng::Engine e;
    auto& st = e.createObject("S").addComponent<Stopper>();
    for (int i = 0; i < 3; ++i)
      st.hs.push_back(st.startSequence(st.Each("s" + std::to_string(i), c.timed[i], i == c.stopper ? c.target : -1)));
    e.frame(0.02);
    EXPECT_THAT(st.trace, ElementsAre("s0", "s1", "s2"));
    st.trace.clear();
    e.frame(0.02);
    EXPECT_EQ(st.trace, c.first);
    st.trace.clear();
    e.frame(0.02);
    EXPECT_EQ(st.trace, c.second);
    EXPECT_EQ(e.scheduler().alive(), 2u);
  }
}

// Starts from inside a resume of the frame list's own pass: the started sequence waits a frame
// like any other and comes in slot order from then on, and a stop reaches its wait in that pass
// and in the next. Roles by slot: 'a' and 'e' wait frames, 'x' is stopped before the first
// frame (its slot is free), 'p' starts "n" at its second resume, 's' stops "n" at each resume,
// 't' waits 0.04 s once; with 'z' the component's frame step of the second frame starts a
// zero-second wait "z" (in the next slot then), filed before that frame's pass.
class Spawner : public eng::ComponentOf<Spawner> {
 public:
  static constexpr const char* kTypeName = "Spawner";
  std::vector<std::string> trace;
  eng::SequenceHandle child;
  bool zeroInSecondFrame = false;
  void update() override {
    if (zeroInSecondFrame && engine().time().frameCount == 2) startSequence(After("z", 0));
  }
  eng::Sequence Each(std::string name) {
    for (;;) {
      co_await eng::waitFrame();
      trace.push_back(name);
    }
  }
  eng::Sequence Parent() {
    for (int resumes = 1;; ++resumes) {
      co_await eng::waitFrame();
      if (resumes == 2) child = startSequence(Each("n"));
      trace.push_back("p");
    }
  }
  eng::Sequence Stops() {
    for (;;) {
      co_await eng::waitFrame();
      stopSequence(child);
      trace.push_back("s");
    }
  }
  eng::Sequence After(std::string name, double seconds) {
    co_await eng::waitSeconds(seconds);
    trace.push_back(name);
  }
};

TEST_F(SequenceTest, ASequenceStartedInTheFramePassJoinsItInSlotOrder) {
  using Trace = std::vector<std::string>;
  struct Case {
    const char* what;
    const char* roles;
    Trace frames[3];  // the resumes of the second frame (the start), the third and the fourth
    size_t alive;
  };
  const Case cases[] = {
      {"into a freed slot below", "axpe", {{"a", "p", "e"}, {"a", "n", "p", "e"}, {"a", "n", "p", "e"}}, 4},
      {"into a new slot", "ape", {{"a", "p", "e"}, {"a", "p", "e", "n"}, {"a", "p", "e", "n"}}, 4},
      {"stopped later in the same pass", "axps", {{"a", "p", "s"}, {"a", "p", "s"}, {"a", "p", "s"}}, 3},
      {"stopped in the next pass, before it", "spe", {{"s", "p", "e"}, {"s", "p", "e"}, {"s", "p", "e"}}, 3},
      {"beside a timed wait due in that pass", "axpte", {{"a", "p", "t", "e"}, {"a", "n", "p", "e"}, {"a", "n", "p", "e"}}, 4},
      {"after a wait filed in the frame step", "aez", {{"a", "e"}, {"a", "e", "z"}, {"a", "e"}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eng::Engine e;
    auto& sp = e.createObject("S").addComponent<Spawner>();
    std::vector<eng::SequenceHandle> freed;
    for (const char* role = c.roles; *role; ++role) {
      switch (*role) {
        case 'p': sp.startSequence(sp.Parent()); break;
        case 's': sp.startSequence(sp.Stops()); break;
        case 't': sp.startSequence(sp.After("t", 0.04)); break;
        case 'z': sp.zeroInSecondFrame = true; break;
        case 'x': freed.push_back(sp.startSequence(sp.Each("x"))); break;
        default: sp.startSequence(sp.Each(std::string(1, *role))); break;
      }
    }
    for (auto h : freed) sp.stopSequence(h);
    e.frame(0.02);  // the first frame walks every entry
    for (int frame = 2; frame <= 4; ++frame) {
      sp.trace.clear();
      e.frame(0.02);
      EXPECT_EQ(sp.trace, c.frames[frame - 2]) << "frame " << frame;
    }
    EXPECT_EQ(e.scheduler().alive(), c.alive);
  }
}

// Throws at its start, after two frame waits (the second resume comes from the frame list's
// own pass) or after two timed waits; a standard exception or not.
class Thrower : public eng::ComponentOf<Thrower> {
 public:
  static constexpr const char* kTypeName = "Thrower";
  int after = 0;
  eng::Sequence Throws(int wait, bool standard) {
    for (int i = 0; i < 2 && wait == 1; ++i) co_await eng::waitFrame();
    for (int i = 0; i < 2 && wait == 2; ++i) co_await eng::waitSeconds(0.02);
    if (standard) throw std::runtime_error("boom");
    throw 7;
  }
  eng::Sequence Counts() {
    for (;;) {
      co_await eng::waitFrame();
      ++after;
    }
  }
};

TEST_F(SequenceTest, AnExceptionAtAnyResumeEndsOnlyItsSequence) {
  for (int wait : {0, 1, 2}) {
    for (bool standard : {true, false}) {
      SCOPED_TRACE("wait " + std::to_string(wait) + (standard ? ", standard" : ", other"));
      eng::Engine e;
      auto& t = e.createObject("T").addComponent<Thrower>();
      t.startSequence(t.Throws(wait, standard));
      t.startSequence(t.Counts());
      e.run(3, 0.02);
      EXPECT_TRUE(e.log().contains(standard ? "timed sequence ended by an exception: boom"
                                            : "timed sequence ended by an exception"));
      EXPECT_EQ(e.scheduler().alive(), 1u);
      EXPECT_EQ(t.after, 3) << "the sequence beside it runs on";
    }
  }
}

// ---- Delayed calls ----

TEST_F(SequenceTest, CallsDueInOneFrameRunInTheOrderAdded) {
  r.invoke("B", 0.05);
  r.invoke("A", 0.03);  // due earlier, added later
  engine.frame(0.06);   // both due in this frame
  EXPECT_THAT(r.trace, ElementsAre("B", "A"));
}

TEST_F(SequenceTest, ACallAddedByADueCallRunsInTheSamePassWhenDueAtOnce) {
  r.invoke("AddNow", 0.02);
  r.invoke("B", 0.02);
  engine.frame(0.02);
  EXPECT_THAT(r.trace, ElementsAre("AddNow", "B", "A"));
  engine.run(3, 0.02);
  EXPECT_THAT(r.trace, ElementsAre("AddNow", "B", "A"));
}

TEST_F(SequenceTest, ACallCancelledByAnEarlierCallOfThePassDoesNotRun) {
  r.invokeRepeating("CancelB", 0.04, 1.0);
  r.invokeRepeating("B", 0.02, 0.02);
  engine.run(3, 0.02);
  EXPECT_THAT(r.trace, ElementsAre("B", "CancelB"));
  EXPECT_FALSE(r.isInvoking("B"));
  EXPECT_TRUE(r.isInvoking("CancelB"));
}

TEST_F(SequenceTest, ARepeatingCallRunsOnceAFrameAndKeepsItsRate) {
  r.invokeRepeating("A", 0.0, 0.01);  // faster than the frame
  engine.run(3, 0.02);
  EXPECT_THAT(r.trace, ElementsAre("A", "A", "A"));
  r.trace.clear();
  r.invokeRepeating("B", 0.1, 0.1);
  engine.run(15, 0.02);  // t = 0.36: due at 0.16, 0.26 and 0.36, counted from the due time
  EXPECT_EQ(std::count(r.trace.begin(), r.trace.end(), "B"), 3);
}

}  // namespace

// The timer wheel against a plain list: random filings, removals and clock steps of every size
// (inside a bucket, across the wheel's reach, backwards never), including ids beyond its reach.
TEST(TimerWheel, TakesExactlyTheDueIdsAsTheClockMoves) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(0, 1);
  eng::TimerWheel wheel;
  std::map<uint32_t, double> model;  // filed id -> due
  double clock = 0;
  const double steps[] = {0.001, 0.016, 0.02, 0.5, 3, 17, 40};
  for (int round = 0; round < 3000; ++round) {
    for (int k = 0; k < 3; ++k) {
      const auto id = static_cast<uint32_t>(rng() % 400);
      if (model.count(id)) {
        wheel.remove(id);
        model.erase(id);
        EXPECT_FALSE(wheel.filed(id));
        continue;
      }
      const double r = unit(rng);
      const double due = r < 0.1 ? clock - 1 : r < 0.2 ? clock : clock + unit(rng) * (r < 0.8 ? 5 : 60);
      wheel.add(id, due);
      model[id] = due;
    }
    clock += steps[rng() % std::size(steps)] * (rng() % 4 == 0 ? 0 : 1);
    std::vector<uint32_t> got;
    wheel.takeDue(clock, [&](uint32_t id) { got.push_back(id); });
    std::sort(got.begin(), got.end());
    std::vector<uint32_t> want;
    for (auto it = model.begin(); it != model.end();) {
      if (clock >= it->second - 1e-9) {
        want.push_back(it->first);
        it = model.erase(it);
      } else {
        ++it;
      }
    }
    ASSERT_EQ(got, want) << "round " << round << " at " << clock;
    for (const auto& [id, due] : model) ASSERT_TRUE(wheel.filed(id)) << id;
  }
}

TEST(TimerWheel, AFarTimeFiledAfterTimesThatAreNeverDueStillComesDue) {
  const double never[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
  for (const double first : never) {
    SCOPED_TRACE(first);
    eng::TimerWheel wheel;
    wheel.add(0, first);
    wheel.add(1, 20);  // beyond the wheel's 16 s
    wheel.add(2, 30);
    wheel.remove(2);
    std::vector<uint32_t> got;
    for (double clock = 0; clock <= 40; clock += 0.5)
      wheel.takeDue(clock, [&](uint32_t id) { got.push_back(id); });
    EXPECT_THAT(got, ElementsAre(1u));
    EXPECT_TRUE(wheel.filed(0));
    EXPECT_FALSE(wheel.filed(2));
  }
}

TEST(TimerWheel, TimesThatAreNotNumbersOrInfiniteAreNeverDue) {
  eng::TimerWheel wheel;
  wheel.add(0, std::numeric_limits<double>::infinity());
  wheel.add(1, std::numeric_limits<double>::quiet_NaN());
  wheel.add(2, 1e300);
  wheel.add(3, -1e300);  // long past: due at once
  std::vector<uint32_t> got;
  for (double clock : {0.0, 1e6, 1e12})
    wheel.takeDue(clock, [&](uint32_t id) { got.push_back(id); });
  EXPECT_THAT(got, ElementsAre(3u));
  for (uint32_t id : {0u, 1u, 2u}) {
    EXPECT_TRUE(wheel.filed(id));
    wheel.remove(id);
    EXPECT_FALSE(wheel.filed(id));
  }
}
