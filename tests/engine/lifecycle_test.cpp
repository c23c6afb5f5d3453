// Lifecycle order over creation, activation, disabling and destroying; weak handles;
// deferred destroy; time scale; messages by name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"

using test::Recorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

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

  o.setActive(true);
  EXPECT_THAT(trace, ElementsAre("A.awake", "A.enable", "B.awake", "B.enable"));
  trace.clear();

  engine.frame(0.01);  // shorter than a physics step: no fixed step yet
  EXPECT_THAT(trace, ElementsAre("A.start", "B.start", "A.update", "B.update", "A.late", "B.late"));
  trace.clear();

  engine.frame(0.02);
  EXPECT_THAT(trace, ElementsAre("A.fixed", "B.fixed", "A.update", "B.update", "A.late", "B.late"));
}

TEST_F(LifecycleTest, DeactivatingAParentDisablesTheSubtreeAndReactivatingDoesNotRepeatCreation) {
  auto& parent = test::inactiveObject(engine, "P");
  auto& child = engine.createObject("C", &parent);
  test::addRecorder(parent, "P", trace);
  test::addRecorder(child, "C", trace);
  parent.setActive(true);
  engine.frame(0.001);
  trace.clear();

  parent.setActive(false);
  EXPECT_FALSE(child.activeInHierarchy());
  EXPECT_TRUE(child.activeSelf());
  EXPECT_THAT(trace, ElementsAre("P.disable", "C.disable"));
  trace.clear();
  engine.frame(0.001);
  EXPECT_THAT(trace, IsEmpty());

  parent.setActive(true);
  engine.frame(0.001);
  EXPECT_THAT(trace, ElementsAre("P.enable", "C.enable", "P.update", "C.update", "P.late", "C.late"));
}

TEST_F(LifecycleTest, DisabledComponentIsCreatedButNotEnabledOrStartedUntilEnabled) {
  auto& o = test::inactiveObject(engine, "O");
  auto& r = test::addRecorder(o, "A", trace);
  r.setEnabled(false);
  o.setActive(true);
  engine.frame(0.001);
  EXPECT_THAT(trace, ElementsAre("A.awake"));
  trace.clear();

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
  engine.destroy(o);
  EXPECT_FALSE(obj);
  EXPECT_FALSE(kid) << "children go with their parent";
  EXPECT_FALSE(comp);
  EXPECT_TRUE(o.destroyed());  // the memory is still there until the frame ends
  EXPECT_EQ(engine.find("O"), nullptr);
  EXPECT_THAT(trace, ElementsAre("A.disable"));

  engine.frame(0.001);
  EXPECT_THAT(trace, ElementsAre("A.disable", "A.destroy")) << "no frame step after destroy";
  EXPECT_EQ(engine.activeScene().objects().size(), 0u);
}

struct Killer : eng::ComponentOf<Killer> {
  static constexpr const char* kTypeName = "Killer";
  eng::Ref<eng::GameObject> victim;
  void update() override {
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
  r.invoke("Ping", 0.1);
  r.invokeRepeating("Ping", 0.2, 0.1);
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
  EXPECT_TRUE(r.isInvoking("Ping"));
  r.cancelInvoke("Ping");
  engine.run(20, 0.02);
  EXPECT_EQ(pings(), 4);
  EXPECT_FALSE(r.isInvoking());
}

TEST_F(LifecycleTest, InvokeOfUnknownOperationIsAnError) {
  auto& r = engine.createObject("O").addComponent<Recorder>();
  r.invoke("Nope", 0);
  EXPECT_TRUE(engine.log().contains("invoke: Recorder has no operation \"Nope\""));
}

TEST_F(LifecycleTest, MessagesByNameReachEveryComponentWithTheOperation) {
  auto& o = test::inactiveObject(engine, "Target");
  test::addRecorder(o, "A", trace);
  test::addRecorder(o, "B", trace);
  o.setActive(true);
  trace.clear();

  EXPECT_EQ(engine.sendMessage("Target", "Say", "hi"), 2);
  EXPECT_EQ(engine.sendMessage("Target", "Ping", "dropped"), 2);
  EXPECT_THAT(trace, ElementsAre("A.Say:hi", "B.Say:hi", "A.Ping", "B.Ping"));
  trace.clear();

  struct Case {
    const char* object;
    const char* op;
  };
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
  EXPECT_EQ(engine.callOperation(o, "Other", "SetCount", eng::Arg(9.0)), 0);
  engine.callOperation(o, "", "SetActive", eng::Arg(false));
  EXPECT_FALSE(o.activeSelf());
}

TEST_F(LifecycleTest, FindingSeesActiveObjectsOnlyInCreationOrder) {
  auto& a = engine.createObject("Same");
  auto& b = engine.createObject("Same");
  a.setTag("Player");
  b.setTag("Player");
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
  child.setLocalPosition({0, 0, 1});  // 2 units ahead along the parent's forward (+X)
  EXPECT_NEAR(glm::distance(child.position(), eng::Vec3(12, 0, 0)), 0, 1e-5);
  const auto worldRot = child.rotation();

  child.setParent(nullptr);
  EXPECT_EQ(child.parent(), nullptr);
  EXPECT_NEAR(glm::distance(child.position(), eng::Vec3(12, 0, 0)), 0, 1e-5);
  EXPECT_LT(eng::angleBetween(child.rotation(), worldRot), 0.01f);
  parent.setPosition({0, 0, 0});
  EXPECT_NEAR(glm::distance(child.position(), eng::Vec3(12, 0, 0)), 0, 1e-5) << "detached: stays where it is";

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
  tmpl.setPosition({50, 0, 0});
  EXPECT_NEAR(glm::distance(copy.position(), eng::Vec3(1, 2, 3)), 0, 1e-5);
}

}  // namespace
