// Lifecycle order over creation, activation, disabling and destroying; weak handles;
// deferred destroy; time scale; messages by name; finding by type; deep trees.
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/describe.h"
#include "fixtures.h"

using test::Recorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// googletest builds a new fixture for every test, so each one starts with an engine without
// objects and an empty trace. Most tests attach recorders to an inactive object, activate it, and
// clear the trace before the step they are about.
class LifecycleTest : public ::testing::Test {
 protected:
  eng::Engine engine;
  std::vector<std::string> trace;
};

TEST_F(LifecycleTest, ActivationRunsCreationAndEnableThenStartBeforeFirstFrameStep) {
  auto& o = test::inactiveObject(engine, "O");
  test::addRecorder(o, "A", trace);
  test::addRecorder(o, "B", trace);
  EXPECT_THAT(trace, IsEmpty()) << "an inactive object runs no steps";

  // Awake and enable run inside setActive, one component at a time: A has finished both before B
  // gets its first.
  o.setActive(true);
  EXPECT_THAT(trace, ElementsAre("A.awake", "A.enable", "B.awake", "B.enable"));
  trace.clear();

  engine.frame(0.01);  // shorter than a physics step: no fixed step yet
  // The steps go in passes over all components: every start, then every update, then every late
  // update. A component is never updated before the start steps of its frame are done.
  EXPECT_THAT(trace, ElementsAre("A.start", "B.start", "A.update", "B.update", "A.late", "B.late"));
  trace.clear();

  // Together with the 0.01 s before, 0.03 s of game time has passed, which is room for one physics
  // step of 0.02 s but not two. The fixed step comes before the frame step, and start is not
  // repeated.
  engine.frame(0.02);
  EXPECT_THAT(trace, ElementsAre("A.fixed", "B.fixed", "A.update", "B.update", "A.late", "B.late"));
}

TEST_F(LifecycleTest, DeactivatingAParentDisablesTheSubtreeAndReactivatingDoesNotRepeatCreation) {
  auto& parent = test::inactiveObject(engine, "P");
  // The child is active in itself, but under an inactive parent it counts as inactive, so its
  // recorder gets no steps before the parent is activated.
  auto& child = engine.createObject("C", &parent);
  test::addRecorder(parent, "P", trace);
  test::addRecorder(child, "C", trace);
  parent.setActive(true);
  // Frames of 0.001 s, here and in other tests, stay far below a physics step, so no fixed steps
  // turn up in the trace.
  engine.frame(0.001);
  trace.clear();

  // The disable steps run inside this call, parent first. Only the child's state in the hierarchy
  // changes; its own flag stays true, which is what brings it back when the parent returns.
  parent.setActive(false);
  EXPECT_FALSE(child.activeInHierarchy());
  EXPECT_TRUE(child.activeSelf());
  EXPECT_THAT(trace, ElementsAre("P.disable", "C.disable"));
  trace.clear();
  engine.frame(0.001);
  EXPECT_THAT(trace, IsEmpty());

  parent.setActive(true);
  engine.frame(0.001);
  // Awake and start belong to the first activation only. Enable runs again, inside setActive, and
  // the frame goes straight on to the update.
  EXPECT_THAT(trace, ElementsAre("P.enable", "C.enable", "P.update", "C.update", "P.late", "C.late"));
}

TEST_F(LifecycleTest, DisabledComponentIsCreatedButNotEnabledOrStartedUntilEnabled) {
  auto& o = test::inactiveObject(engine, "O");
  auto& r = test::addRecorder(o, "A", trace);
  // Awake depends on the object being active, while enable and start also need the component
  // itself to be enabled. Switching it off before activation therefore leaves awake alone in the
  // trace.
  r.setEnabled(false);
  o.setActive(true);
  engine.frame(0.001);
  EXPECT_THAT(trace, ElementsAre("A.awake"));
  trace.clear();

  // Enable runs at once inside this call, but start waits for the next frame, just before the
  // first update.
  r.setEnabled(true);
  EXPECT_THAT(trace, ElementsAre("A.enable"));
  engine.frame(0.001);
  EXPECT_THAT(trace, ElementsAre("A.enable", "A.start", "A.update", "A.late"));
  trace.clear();
  r.setEnabled(false);
  engine.frame(0.001);
  EXPECT_THAT(trace, ElementsAre("A.disable"));
}

TEST_F(LifecycleTest, ComponentAddedAtRunTimeRunsCreationAndEnableAtOnce) {
  auto& o = engine.createObject("O");
  engine.frame(0.001);
  // On an active object the steps run inside addComponent, before the trace is attached:
  // observe them through a second recorder's state instead.
  auto& r = o.addComponent<Recorder>();
  EXPECT_TRUE(r.isActiveAndEnabled());
  r.trace = &trace;
  r.label = "A";
  // Awake and enable went by before the label and trace were set, so they are not recorded. Start
  // is, because it waits for this frame.
  engine.frame(0.001);
  EXPECT_THAT(trace, ElementsAre("A.start", "A.update", "A.late"));
}

TEST_F(LifecycleTest, DestroyReadsAsDestroyedAtOnceAndRunsDestroyStepAtEndOfFrame) {
  auto& o = test::inactiveObject(engine, "O");
  auto& child = engine.createObject("Child", &o);
  auto& r = test::addRecorder(o, "A", trace);
  o.setActive(true);
  engine.frame(0.001);
  trace.clear();

  eng::Ref<eng::GameObject> obj = &o, kid = &child;
  eng::Ref<Recorder> comp = &r;
  // Destroying marks the object, its children and their components at once, so the handles read
  // empty although the memory stays until the frame ends. After the next frame only the handles
  // may be used; the references `o`, `child` and `r` then point at nothing.
  engine.destroy(o);
  EXPECT_FALSE(obj);
  EXPECT_FALSE(kid) << "children go with their parent";
  EXPECT_FALSE(comp);
  EXPECT_TRUE(o.destroyed());  // the memory is still there until the frame ends
  EXPECT_EQ(engine.find("O"), nullptr);
  // The disable step has already run inside destroy; the destroy step is still to come.
  EXPECT_THAT(trace, ElementsAre("A.disable"));

  engine.frame(0.001);
  EXPECT_THAT(trace, ElementsAre("A.disable", "A.destroy")) << "no frame step after destroy";
  EXPECT_EQ(engine.activeScene().objects().size(), 0u);
}

struct Killer : eng::ComponentOf<Killer> {
  static constexpr const char* kTypeName = "Killer";
  eng::Ref<eng::GameObject> victim;
  void update() override {
    // The handle reads empty once the victim is destroyed, so a later update of the killer does
    // nothing.
    if (auto* v = victim.get()) engine().destroy(*v);
  }
};

TEST_F(LifecycleTest, DestroyDuringFrameStepEndsAtEndOfThatFrame) {
  auto& victim = test::inactiveObject(engine, "Victim");
  test::addRecorder(victim, "V", trace);
  victim.setActive(true);
  engine.createObject("K").addComponent<Killer>().victim = &victim;
  engine.frame(0.001);
  // The victim was created first, so its frame step ran before the killer's.
  EXPECT_THAT(trace, ElementsAre("V.awake", "V.enable", "V.start", "V.update", "V.disable", "V.destroy"));
}

TEST_F(LifecycleTest, HandleToReusedSlotStaysEmpty) {
  auto& a = engine.createObject("A");
  eng::Ref<eng::GameObject> ra = &a;
  engine.destroy(a);
  engine.frame(0.001);
  auto& b = engine.createObject("B");  // likely takes the freed slot
  // A handle that compared addresses alone would come back to life here if the new object took the
  // old place. The check below shows that a handle made to the new object does work.
  EXPECT_FALSE(ra);
  EXPECT_EQ(eng::Ref<eng::GameObject>(&b).get(), &b);
}

TEST_F(LifecycleTest, RemovedComponentReadsEmptyAndGetsItsDisableAndDestroySteps) {
  auto& o = test::inactiveObject(engine, "O");
  auto& r = test::addRecorder(o, "A", trace);
  o.setActive(true);
  engine.frame(0.001);
  trace.clear();
  eng::Ref<Recorder> ref = &r;
  // As with a destroyed object, the handle and the lookup are empty at once, before a frame has
  // run. The component leaves the object's own list by the end of the frame.
  o.removeComponent(r);
  EXPECT_FALSE(ref);
  EXPECT_EQ(o.getComponent<Recorder>(), nullptr);
  engine.frame(0.001);
  EXPECT_THAT(trace, ElementsAre("A.disable", "A.destroy"));
  EXPECT_TRUE(o.components().empty());
}

TEST_F(LifecycleTest, TimeScaleZeroStopsPhysicsButNotFrameSteps) {
  auto& t = engine.createObject("T").addComponent<test::Ticker>();
  engine.run(10, 0.02);
  EXPECT_EQ(t.frames, 10);
  EXPECT_EQ(t.fixed, 10);
  // Game time stands still at 10 x 0.02 = 0.2 s and its delta is 0, so no physics step falls due,
  // while update still runs once per frame and reaches 20.
  engine.setTimeScale(0);
  engine.run(10, 0.02);
  EXPECT_EQ(t.frames, 20);
  EXPECT_EQ(t.fixed, 10);
  EXPECT_NEAR(engine.time().time, 0.2, 1e-9);
  EXPECT_EQ(engine.deltaTime(), 0.0f);
  engine.setTimeScale(0.5);
  engine.run(4, 0.02);  // 0.04 game seconds: two physics steps
  EXPECT_EQ(t.fixed, 12);
}

TEST_F(LifecycleTest, LongFrameIsClampedForGameTime) {
  // A long stall counts as at most kMaxDelta of game time, so the game does not jump ahead by five
  // seconds. The real clock takes the full length.
  engine.frame(5.0);
  EXPECT_NEAR(engine.time().time, eng::Time::kMaxDelta, 1e-9);
  EXPECT_NEAR(engine.realtime(), 5.0, 1e-9);
}

TEST_F(LifecycleTest, DelayedAndRepeatingCallsRunInGameTime) {
  auto& o = test::inactiveObject(engine, "O");
  auto& r = test::addRecorder(o, "A", trace);
  o.setActive(true);
  engine.frame(0.001);
  trace.clear();
  // A single call after 0.1 s, and a repeating one that first runs after 0.2 s and then every 0.1
  // s. The times in the comments below count from here.
  r.invoke("Ping", 0.1);
  r.invokeRepeating("Ping", 0.2, 0.1);
  // Only the exact entry "A.Ping" is counted, since the update and late steps of every frame land
  // in the same trace.
  auto pings = [&] { return std::count(trace.begin(), trace.end(), "A.Ping"); };

  engine.setTimeScale(0);
  engine.run(50, 0.02);
  EXPECT_EQ(pings(), 0) << "delayed calls hold while the time scale is 0";
  engine.setTimeScale(1);
  engine.run(5, 0.02);  // t = 0.1
  EXPECT_EQ(pings(), 1);
  engine.run(5, 0.02);  // t = 0.2: repeating starts
  EXPECT_EQ(pings(), 2);
  engine.run(10, 0.02);  // t = 0.4: two more
  EXPECT_EQ(pings(), 4);
  // The single call ran long ago, so it is the repeating one that is still pending. Without a
  // name, isInvoking asks about all operations.
  EXPECT_TRUE(r.isInvoking("Ping"));
  r.cancelInvoke("Ping");
  engine.run(20, 0.02);
  EXPECT_EQ(pings(), 4);
  EXPECT_FALSE(r.isInvoking());
}

TEST_F(LifecycleTest, InvokeOfUnknownOperationIsAnError) {
  auto& r = engine.createObject("O").addComponent<Recorder>();
  // The error is logged by the call itself: no frame runs before the check, even though the delay
  // is 0.
  r.invoke("Nope", 0);
  EXPECT_TRUE(engine.log().contains("invoke: Recorder has no operation \"Nope\""));
}

TEST_F(LifecycleTest, MessagesByNameReachEveryComponentWithTheOperation) {
  auto& o = test::inactiveObject(engine, "Target");
  test::addRecorder(o, "A", trace);
  test::addRecorder(o, "B", trace);
  o.setActive(true);
  trace.clear();

  // The result is the number of components that ran the operation. An operation without a
  // parameter, like Ping, still runs and the text is dropped.
  EXPECT_EQ(engine.sendMessage("Target", "Say", "hi"), 2);
  EXPECT_EQ(engine.sendMessage("Target", "Ping", "dropped"), 2);
  EXPECT_THAT(trace, ElementsAre("A.Say:hi", "B.Say:hi", "A.Ping", "B.Ping"));
  trace.clear();

  struct Case {
    const char* object;
    const char* op;
  };
  // Three ways to reach nobody: no object of that name, no such operation, and an operation whose
  // number parameter is not filled from a text, even one that reads "1".
  for (Case c : {Case{"Nobody", "Ping"}, Case{"Target", "Unknown"}, Case{"Target", "SetCount"}}) {
    EXPECT_EQ(engine.sendMessage(c.object, c.op, "1"), 0) << c.object << "." << c.op;
  }
  o.setActive(false);
  trace.clear();
  EXPECT_EQ(engine.sendMessage("Target", "Ping", ""), 0) << "inactive objects get no messages";
  EXPECT_THAT(trace, IsEmpty());
}

TEST_F(LifecycleTest, CallOperationPassesArgumentsAndSetActive) {
  auto& o = engine.createObject("O");
  auto& r = o.addComponent<Recorder>();
  EXPECT_EQ(engine.callOperation(o, "Recorder", "SetCount", eng::Arg(7.0)), 1);
  EXPECT_EQ(r.count, 7);
  // The second argument limits the call to components of that type, and the object has none called
  // "Other". Left empty, it means no limit, and SetActive then reaches the object itself, as
  // Recorder declares no such operation.
  EXPECT_EQ(engine.callOperation(o, "Other", "SetCount", eng::Arg(9.0)), 0);
  engine.callOperation(o, "", "SetActive", eng::Arg(false));
  EXPECT_FALSE(o.activeSelf());
}

// Passes a call on to another object's components, by name, from inside an operation.
struct Relay : eng::ComponentOf<Relay> {
  static constexpr const char* kTypeName = "Relay";
  static void describe(eng::TypeBuilder<Relay>& b) { b.op("Pass", &Relay::Pass); }
  std::string label;
  eng::Ref<eng::GameObject> to;
  // Has to be set before Pass is called, as Pass writes to it without asking, unlike Recorder.
  std::vector<std::string>* trace = nullptr;
  void Pass() {
    trace->push_back(label + ".Pass");
    if (auto* o = to.get()) engine().callOperation(*o, "", "Ping", eng::Arg());
  }
};

TEST_F(LifecycleTest, ACallMadeInsideAnOperationLeavesTheOuterCallsComponentsToRun) {
  auto& b = engine.createObject("B");
  test::addRecorder(b, "B1", trace);
  test::addRecorder(b, "B2", trace);
  test::addRecorder(b, "B3", trace);
  auto& a = engine.createObject("A");
  // The inner call visits three components and the outer one two. If both calls shared one working
  // list, the inner would overwrite the outer's and A2 would be lost.
  for (const char* label : {"A1", "A2"}) {
    auto& r = a.addComponent<Relay>();
    r.label = label;
    r.to = &b;
    r.trace = &trace;
  }
  struct Case {
    const char* how;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"by operation", [&] { return engine.callOperation(a, "", "Pass", eng::Arg()); }},
      {"by message", [&] { return engine.sendMessage("A", "Pass", ""); }},
  };
  for (const Case& c : cases) {
    trace.clear();
    // Only the outer call's own components are counted, not the three pings each of them sets off.
    EXPECT_EQ(c.call(), 2) << c.how;
    EXPECT_THAT(trace, ElementsAre("A1.Pass", "B1.Ping", "B2.Ping", "B3.Ping", "A2.Pass", "B1.Ping", "B2.Ping", "B3.Ping"))
        << c.how;
  }
}

TEST_F(LifecycleTest, FindingSeesActiveObjectsOnlyInCreationOrder) {
  auto& a = engine.createObject("Same");
  auto& b = engine.createObject("Same");
  a.setTag("Player");
  b.setTag("Player");
  // The ticker goes on `b` first, so finding the one on `a` shows that the age of the object
  // decides, not that of the component.
  b.addComponent<test::Ticker>();
  a.addComponent<test::Ticker>();
  EXPECT_EQ(engine.find("Same"), &a);
  EXPECT_EQ(engine.findWithTag("Player"), &a);
  EXPECT_EQ(&engine.findObjectOfType<test::Ticker>()->object(), &a);
  a.setActive(false);
  EXPECT_EQ(engine.find("Same"), &b);
  EXPECT_EQ(engine.findWithTag("Player"), &b);
  EXPECT_EQ(&engine.findObjectOfType<test::Ticker>()->object(), &b);
  b.setActive(false);
  EXPECT_EQ(engine.findObjectOfType<test::Ticker>(), nullptr);
}

TEST_F(LifecycleTest, WorldPoseSurvivesReparentingAndDetach) {
  auto& parent = engine.createObject("P");
  parent.setPose({10, 0, 0}, eng::eulerDegrees({0, 90, 0}));
  parent.setLocalScale({2, 2, 2});
  auto& child = engine.createObject("C", &parent);
  // The parent's scale turns the local (0, 0, 1) into (0, 0, 2), its 90 degree turn into (2, 0,
  // 0), and its position adds 10 along x, giving (12, 0, 0).
  child.setLocalPosition({0, 0, 1});  // 2 units ahead along the parent's forward (+X)
  EXPECT_NEAR(glm::distance(child.position(), eng::Vec3(12, 0, 0)), 0, 1e-5);
  const auto worldRot = child.rotation();

  child.setParent(nullptr);
  EXPECT_EQ(child.parent(), nullptr);
  EXPECT_NEAR(glm::distance(child.position(), eng::Vec3(12, 0, 0)), 0, 1e-5);
  EXPECT_LT(eng::angleBetween(child.rotation(), worldRot), 0.01f);
  parent.setPosition({0, 0, 0});
  EXPECT_NEAR(glm::distance(child.position(), eng::Vec3(12, 0, 0)), 0, 1e-5) << "detached: stays where it is";

  // Attaching keeps the place in the world as well and works out a new local position. The parent
  // now stands at the origin, still turned and scaled by 2, so (12, 0, 0) becomes (0, 0, 6)
  // locally.
  child.setParent(&parent);
  EXPECT_NEAR(glm::distance(child.position(), eng::Vec3(12, 0, 0)), 0, 1e-4);
  EXPECT_EQ(parent.child("C"), &child);
  EXPECT_EQ(child.path(), "P/C");
}

TEST_F(LifecycleTest, InstantiateCopiesTreeFieldsAndRemapsInnerReferences) {
  auto& tmpl = test::inactiveObject(engine, "Head");
  auto& inner = engine.createObject("Inner", &tmpl);
  auto& outside = engine.createObject("Outside");
  auto& r = tmpl.addComponent<Recorder>();
  r.label = "copy";
  r.count = 3;
  // One reference points inside the template and the other, on the inner object, outside it. The
  // first must lead to the copy's own child, the second must stay as it is, or copies would share
  // parts or lose their surroundings.
  r.other = &inner;
  auto& r2 = inner.addComponent<Recorder>();
  r2.other = &outside;

  auto& copy = engine.instantiate(tmpl, {1, 2, 3}, eng::eulerDegrees({0, 45, 0}));
  EXPECT_TRUE(copy.activeInHierarchy()) << "the copy of an inactive template is live";
  EXPECT_FALSE(tmpl.activeSelf());
  EXPECT_NEAR(glm::distance(copy.position(), eng::Vec3(1, 2, 3)), 0, 1e-5);
  auto* cr = copy.getComponent<Recorder>();
  ASSERT_NE(cr, nullptr);
  EXPECT_EQ(cr->label, "copy");
  EXPECT_EQ(cr->count, 3);
  ASSERT_NE(copy.child("Inner"), nullptr);
  EXPECT_EQ(cr->other.get(), copy.child("Inner")) << "a reference inside the template points into the copy";
  EXPECT_EQ(copy.child("Inner")->getComponent<Recorder>()->other.get(), &outside);
  // Moving the template afterwards shows that the copy has a position of its own.
  tmpl.setPosition({50, 0, 0});
  EXPECT_NEAR(glm::distance(copy.position(), eng::Vec3(1, 2, 3)), 0, 1e-5);
}

// ---- Finding by type ----------------------------------------------------------------

class Shape : public eng::Component {
 public:
  // Square, Circle and Triangle name this class as their base, so a search for Shape finds all
  // three kinds. A search by the name "Shape" finds none, since each reports its own type name.
  static constexpr const char* kTypeName = "Shape";
};
struct Square : eng::ComponentOf<Square, Shape> {
  static constexpr const char* kTypeName = "Square";
};
struct Circle : eng::ComponentOf<Circle, Shape> {
  static constexpr const char* kTypeName = "Circle";
};

// Starts from an empty list on every call, because findObjectsOfType adds to what the list already
// holds.
template <class T>
std::vector<T*> all(eng::Engine& e) {
  std::vector<T*> out;
  e.findObjectsOfType(out);
  return out;
}

TEST_F(LifecycleTest, FindingByTypeTakesObjectsInCreationOrderThenTheirComponentsAcrossSubtypes) {
  // Asking this early matters: whatever the engine remembers from an empty search must still take
  // in the shapes added later.
  EXPECT_THAT(all<Shape>(engine), IsEmpty()) << "asked before any shape exists";
  auto& o1 = engine.createObject("O1");
  auto& o2 = engine.createObject("O2");
  auto& o3 = engine.createObject("O3");
  // Added out of object order: a component added later to an older object still comes first.
  Shape* c2 = &o2.addComponent<Circle>();
  Shape* s1 = &o1.addComponent<Square>();
  Shape* s3 = &o3.addComponent<Square>();
  Shape* c1 = &o1.addComponent<Circle>();
  Shape* s2 = &o2.addComponent<Square>();

  // Objects come in the order they were created, and within one object its components in the order
  // they were added: O1 gives s1, c1, then O2 gives c2, s2, then O3 gives s3.
  EXPECT_THAT(all<Shape>(engine), ElementsAre(s1, c1, c2, s2, s3));
  EXPECT_THAT(all<Square>(engine), ElementsAre(s1, s2, s3));
  EXPECT_THAT(all<Circle>(engine), ElementsAre(c1, c2));
  EXPECT_EQ(engine.findObjectOfType<Shape>(), s1);
  EXPECT_EQ(engine.findObjectOfType<Circle>(), c1);

  std::vector<Shape*> appended{nullptr};
  engine.findObjectsOfType(appended);
  EXPECT_THAT(appended, ElementsAre(nullptr, s1, c1, c2, s2, s3)) << "found ones are appended";

  o1.setActive(false);
  EXPECT_THAT(all<Shape>(engine), ElementsAre(c2, s2, s3)) << "inactive objects are not found";
  EXPECT_EQ(engine.findObjectOfType<Shape>(), c2);
  o2.removeComponent(*c2);
  EXPECT_THAT(all<Shape>(engine), ElementsAre(s2, s3)) << "a removed component is gone at once";
  // One circle has just been removed and the other sits on the inactive O1, so neither counts.
  EXPECT_EQ(engine.findComponentOfType("Circle"), nullptr);
  engine.destroy(o2);
  EXPECT_THAT(all<Shape>(engine), ElementsAre(s3)) << "a destroyed object is gone at once";
  engine.frame(0.001);
  // The frame before has finished off O2 and the removed circle. O1 returns with its components in
  // their old place, ahead of O3.
  o1.setActive(true);
  EXPECT_THAT(all<Shape>(engine), ElementsAre(s1, c1, s3));
  EXPECT_EQ(engine.findComponentOfType("Circle"), c1);
  EXPECT_EQ(engine.findComponentOfType("Shape"), nullptr) << "by name: the registered type only";
}

// Used by the next test alone, so no other test in this file has asked for the type beforehand.
struct Triangle : eng::ComponentOf<Triangle, Shape> {
  static constexpr const char* kTypeName = "Triangle";
};

TEST_F(LifecycleTest, ATypeFirstAskedForWhenNoneIsLeftIsFoundOnceOneIsAdded) {
  auto& o = engine.createObject("O");
  o.addComponent<Triangle>();
  engine.destroy(o);
  engine.frame(0.001);  // no triangle left, not even a destroyed one
  EXPECT_EQ(engine.findObjectOfType<Triangle>(), nullptr);
  auto& t = engine.createObject("P").addComponent<Triangle>();
  EXPECT_EQ(engine.findObjectOfType<Triangle>(), &t);
  EXPECT_THAT(all<Shape>(engine), ElementsAre(&t));
}

// ---- Steps during a pass ------------------------------------------------------------

/// Runs its action once, in its next frame step.
struct Actor : eng::ComponentOf<Actor> {
  static constexpr const char* kTypeName = "Actor";
  std::function<void()> action;
  void update() override {
    // The member is emptied before the action is called, so the action runs once, and the function
    // object stays alive as a temporary until its call returns.
    if (action) std::exchange(action, nullptr)();
  }
};

/// A ticker that reports its base's registered type but steps in its own way.
struct DoubleTicker : test::Ticker {
  void update() override { frames += 2; }
};

TEST_F(LifecycleTest, ASubclassReportingItsBaseTypeRunsItsOwnSteps) {
  auto& plain = engine.createObject("A").addComponent<test::Ticker>();
  auto& doubled = engine.createObject("B").addComponent<DoubleTicker>();
  // Both share one type, yet each must run its own update: stepping the second as a plain ticker
  // would leave it at 3 frames instead of 6. The fixed step is inherited and counts as usual.
  EXPECT_EQ(&doubled.type(), &plain.type());
  engine.run(3, 0.02);
  EXPECT_EQ(plain.frames, 3);
  EXPECT_EQ(doubled.frames, 6);
  EXPECT_EQ(doubled.fixed, 3);
}

struct PassCase {
  const char* name;
  bool startDisabled;  // the watched component is disabled (never started) before the action
  std::function<void(eng::Engine&, eng::GameObject& watched, Recorder& r, std::vector<std::string>& trace)> act;
  // The complete trace of two frames: the one in which the actor makes the change, with its late
  // pass and end, and the one after, which shows that nothing lingers.
  std::vector<std::string> actingFrame, nextFrame;
};

class StepPassTest : public ::testing::TestWithParam<PassCase> {};

// An actor stepped before the watched recorder changes it in the same pass.
TEST_P(StepPassTest, ChangesMadeDuringAPassTakeEffectAtOnce) {
  const PassCase& pc = GetParam();
  eng::Engine engine;
  std::vector<std::string> trace;
  // Created first, so its update comes before the recorder's in the same pass; the cases depend on
  // that order.
  auto& actor = engine.createObject("Actor").addComponent<Actor>();
  auto& watched = test::inactiveObject(engine, "Y");
  auto& r = test::addRecorder(watched, "Y", trace);
  if (pc.startDisabled) r.setEnabled(false);
  watched.setActive(true);
  // Gets awake and start out of the way while the actor has no action yet. A recorder that starts
  // out disabled has only had its awake by now.
  engine.frame(0.001);
  trace.clear();

  actor.action = [&] { pc.act(engine, watched, r, trace); };
  engine.frame(0.001);
  EXPECT_EQ(trace, pc.actingFrame);
  trace.clear();
  engine.frame(0.001);
  EXPECT_EQ(trace, pc.nextFrame);
}

// In the first four cases Y is switched off or taken away before its turn, so "Y.update" is
// missing from the very pass that is under way. Destroying and removing add the destroy step at
// the end of that same frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepPassTest,
    ::testing::Values(
        PassCase{"Disabled", false, [](auto&, auto&, auto& r, auto&) { r.setEnabled(false); }, {"Y.disable"}, {}},
        PassCase{"Deactivated", false, [](auto&, auto& o, auto&, auto&) { o.setActive(false); }, {"Y.disable"}, {}},
        PassCase{"Destroyed", false, [](auto& e, auto& o, auto&, auto&) { e.destroy(o); }, {"Y.disable", "Y.destroy"}, {}},
        PassCase{"Removed", false, [](auto&, auto& o, auto& r, auto&) { o.removeComponent(r); },
                 {"Y.disable", "Y.destroy"}, {}},
        // Never started: it starts and steps in this very pass, as it comes after the actor.
        PassCase{"Enabled", true, [](auto&, auto&, auto& r, auto&) { r.setEnabled(true); },
                 {"Y.enable", "Y.start", "Y.update", "Y.late"},
                 {"Y.update", "Y.late"}},
        // Added after the watched one (same type, so the same run of the list): no frame step
        // in the pass it was added in; the late pass starts it.
        PassCase{"Added", false,
                 [](auto& e, auto&, auto&, auto& trace) {
                   // Built inactive so that the trace is attached in time: awake and enable then
                   // run inside setActive, in the middle of the actor's update, and head the
                   // expected list.
                   auto& z = test::inactiveObject(e, "Z");
                   test::addRecorder(z, "Z", trace);
                   z.setActive(true);
                 },
                 {"Z.awake", "Z.enable", "Y.update", "Y.late", "Z.start", "Z.late"},
                 {"Y.update", "Z.update", "Y.late", "Z.late"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Deep trees ---------------------------------------------------------------------

TEST_F(LifecycleTest, AVeryDeepTreeActivatesNamesMovesAndDestroysWithoutRunningOutOfStack) {
  constexpr int kDepth = 200000;  // far deeper than a call per level could go
  auto& root = test::inactiveObject(engine, "root");
  eng::GameObject* tip = &root;
  // Makes kDepth objects in all, counting the root: kDepth - 2 named "n" and the last one "leaf".
  // The expected path below starts its loop at 2 to add the same number of "/n" parts.
  for (int i = 1; i < kDepth; ++i) tip = &engine.createObject(i + 1 < kDepth ? "n" : "leaf", tip);
  auto& ticker = tip->addComponent<test::Ticker>();
  EXPECT_FALSE(tip->activeInHierarchy());

  root.setActive(true);
  EXPECT_TRUE(tip->activeInHierarchy());
  std::string expected = "root";
  for (int i = 2; i < kDepth; ++i) expected += "/n";
  expected += "/leaf";
  EXPECT_EQ(tip->path(), expected);
  engine.frame(0.001);
  EXPECT_EQ(ticker.frames, 1);

  root.setActive(false);
  EXPECT_FALSE(tip->activeInHierarchy());
  EXPECT_FALSE(ticker.isActiveAndEnabled());
  engine.keepAcrossLoads(root);
  EXPECT_EQ(tip->scene()->name(), "DontDestroyOnLoad") << "the whole subtree moves with its root";
  EXPECT_EQ(tip->scene()->objects().size(), static_cast<size_t>(kDepth));

  eng::Ref<eng::GameObject> leaf = tip;
  eng::Ref<test::Ticker> tick = &ticker;
  engine.destroy(root);
  EXPECT_FALSE(leaf);
  EXPECT_FALSE(tick);
  engine.frame(0.001);
  // Every scene is checked, as the tree was moved out of the one it was made in and must be left
  // behind in neither.
  for (eng::Scene* s : engine.scenes()) EXPECT_THAT(s->objects(), IsEmpty()) << s->name();
}

}  // namespace
