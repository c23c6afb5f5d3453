// Scenes and the build list: loading by name and index at the end of the frame, unloading
// with disable and destroy steps, objects kept across loads, failed loads changing nothing,
// and the order of finding across the loaded scene and the kept one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/describe.h"
#include "fixtures.h"

using ::testing::ElementsAre;

namespace {

// Drives an engine through scene loads and checks which objects survive and in what order their
// steps run. Each scene test gets a fresh engine whose build list holds two working scenes, each
// making one recorded object, and one that reports an error. loadSceneNow returns its result at
// once, while loadScene acts when the next frame ends, so a frame must run before its effect is
// checked. Recorders append to the shared trace, which tests clear between phases so that an
// expectation covers only the latest steps. A separate test, with its own engine, compares world
// placements with those composed from local ones.
class SceneTest : public ::testing::Test {
 protected:
  eng::Engine engine;
  std::vector<std::string> trace;

  void SetUp() override {
    auto scene = [this](std::string label) {
      // The label is captured by value because the engine calls this builder after SetUp's
      // parameter is gone; the trace is reached through the fixture.
      return [this, label](eng::Engine& e, eng::Scene&) {
        auto& o = e.createObject(label + "Obj");
        test::addRecorder(o, label, trace);
        return eng::Status();
      };
    };
    // Position in this list is the build index: A is 0, B is 1 and Broken is 2. Tests load B by 1
    // and use 7 as an index past the end, so reordering the entries breaks them.
    engine.setBuildList({{"A", scene("A")},
                         {"B", scene("B")},
                         {"Broken", [](eng::Engine& e, eng::Scene&) {
                            // Created before the error is returned, so that a failed load has a
                            // half-built object to discard.
                            e.createObject("Half");
                            return eng::Status::error("Broken.json: /Half: bad field");
                          }}});
  }
};

TEST_F(SceneTest, LoadReplacesTheSceneAtTheEndOfTheFrame) {
  ASSERT_EQ(engine.loadSceneNow("A").message(), "");
  EXPECT_THAT(trace, ElementsAre("A.awake", "A.enable")) << "steps run once the whole scene is built";
  // Uses up A's first frame, where its start step runs, so the trace checked below begins with a
  // plain update.
  engine.frame(0.001);
  trace.clear();
  // The Ref turns false once its object is destroyed; a raw pointer would dangle after the load
  // and could not be tested.
  eng::Ref<eng::GameObject> old = engine.find("AObj");

  engine.loadScene("B");
  EXPECT_TRUE(old) << "nothing changes before the frame ends";
  engine.frame(0.001);
  EXPECT_FALSE(old);
  // The outgoing scene still gets its full frame, then is disabled and destroyed before B wakes.
  // B's start step waits for the next frame.
  EXPECT_THAT(trace, ElementsAre("A.update", "A.late", "A.disable", "A.destroy", "B.awake", "B.enable"));
  EXPECT_EQ(engine.activeScene().name(), "B");
  EXPECT_EQ(engine.activeScene().buildIndex(), 1);
  trace.clear();
  engine.frame(0.001);
  EXPECT_THAT(trace, ElementsAre("B.start", "B.update", "B.late"));
}

TEST_F(SceneTest, LoadByIndexAndUnknownScenes) {
  ASSERT_EQ(engine.loadSceneNow("A").message(), "");
  engine.loadScene(1);
  engine.frame(0.001);
  EXPECT_EQ(engine.activeScene().name(), "B");
  engine.loadScene("Nowhere");
  engine.loadScene(7);
  engine.frame(0.001);
  EXPECT_EQ(engine.activeScene().name(), "B");
  // A deferred load has no caller left to answer, so its failure goes to the log; loadSceneNow
  // returns its own wording instead.
  EXPECT_TRUE(engine.log().contains("Scene 'Nowhere' couldn't be loaded because it is not in the build list"));
  EXPECT_EQ(engine.loadSceneNow("Nowhere").message(), "scene \"Nowhere\" is not in the build list");
}

TEST_F(SceneTest, ObjectKeptAcrossLoadsSurvivesAndKeepsRunning) {
  ASSERT_EQ(engine.loadSceneNow("A").message(), "");
  auto& keeper = engine.createObject("Keeper");
  auto& t = keeper.addComponent<test::Ticker>();
  engine.keepAcrossLoads(keeper);
  eng::Ref<eng::GameObject> kept = &keeper;
  engine.frame(0.001);
  engine.loadScene("B");
  engine.frame(0.001);
  ASSERT_TRUE(kept);
  EXPECT_EQ(engine.find("Keeper"), &keeper);
  EXPECT_EQ(engine.find("AObj"), nullptr);
  engine.frame(0.001);
  // Counts the frame before the load, the frame that ends with it and the one after: the switch
  // costs the kept object no update.
  EXPECT_EQ(t.frames, 3);
}

TEST_F(SceneTest, ObjectsKeptAcrossLoadsAreFoundAfterTheLoadedSceneInCreationOrder) {
  ASSERT_EQ(engine.loadSceneNow("A").message(), "");
  auto* a = engine.find("AObj")->getComponent<test::Recorder>();
  auto& keeper = engine.createObject("Keeper");
  auto* k = &keeper.addComponent<test::Recorder>();
  auto all = [&] {
    std::vector<test::Recorder*> out;
    engine.findObjectsOfType(out);
    return out;
  };
  EXPECT_THAT(all(), ElementsAre(a, k));
  engine.keepAcrossLoads(keeper);
  // Keeping the object leaves the order as it was, since AObj is both older and in the loaded
  // scene. Only the load of B below tells the two orderings apart.
  EXPECT_THAT(all(), ElementsAre(a, k));

  engine.loadScene("B");
  engine.frame(0.001);
  auto* b = engine.find("BObj")->getComponent<test::Recorder>();
  EXPECT_THAT(all(), ElementsAre(b, k)) << "the kept scene comes last, though its object is older";
  EXPECT_EQ(engine.findObjectOfType<test::Recorder>(), b);

  // Kept later, a newer object takes its place among the kept ones by creation order.
  auto& late = engine.createObject("Late");
  auto* l = &late.addComponent<test::Recorder>();
  // Late still belongs to scene B here, so it comes before the older Keeper. Once kept, it moves
  // behind it: b, l, k becomes b, k, l.
  EXPECT_THAT(all(), ElementsAre(b, l, k));
  engine.keepAcrossLoads(late);
  EXPECT_THAT(all(), ElementsAre(b, k, l));
  // With BObj inactive, the single-object searches skip the loaded scene's only recorder and fall
  // through to the oldest kept one.
  engine.find("BObj")->setActive(false);
  EXPECT_EQ(engine.findObjectOfType<test::Recorder>(), k);
  EXPECT_EQ(engine.findComponentOfType("Recorder"), k);

  std::vector<std::string> names;
  for (eng::Scene* s : engine.scenes()) names.push_back(s->name());
  EXPECT_THAT(names, ElementsAre("B", "DontDestroyOnLoad"));
  std::vector<std::string> kept;
  engine.forEachObject([&](eng::GameObject& o) { kept.push_back(o.scene()->name() + ":" + o.name()); });
  EXPECT_THAT(kept, ElementsAre("B:BObj", "DontDestroyOnLoad:Keeper", "DontDestroyOnLoad:Late"));
}

TEST_F(SceneTest, FailedLoadKeepsTheCurrentSceneUntouched) {
  ASSERT_EQ(engine.loadSceneNow("A").message(), "");
  engine.frame(0.001);
  trace.clear();
  engine.loadScene("Broken");
  engine.frame(0.001);
  EXPECT_TRUE(engine.log().contains("Broken.json: /Half: bad field"));
  EXPECT_EQ(engine.activeScene().name(), "A");
  EXPECT_NE(engine.find("AObj"), nullptr);
  EXPECT_EQ(engine.find("Half"), nullptr);
  // No disable or destroy step appears, so the old scene was not torn down before the new one
  // failed.
  EXPECT_THAT(trace, ElementsAre("A.update", "A.late"));
  EXPECT_EQ(engine.loadSceneNow("Broken").message(), "Broken.json: /Half: bad field");
}

TEST_F(SceneTest, PathsFindChildrenIncludingInactiveOnes) {
  ASSERT_EQ(engine.loadSceneNow("A").message(), "");
  auto& canvas = engine.createObject("Canvas");
  auto& pause = engine.createObject("Pause", &canvas);
  auto& resume = engine.createObject("Resume", &pause);
  // Resume is never switched off itself; it becomes inactive through its parent, which is enough
  // to hide it from find.
  pause.setActive(false);
  EXPECT_EQ(engine.findPath("Canvas/Pause/Resume"), &resume);
  EXPECT_EQ(engine.findPath("Canvas/Nope"), nullptr);
  EXPECT_EQ(engine.find("Resume"), nullptr) << "find by name sees active objects only";
}

TEST_F(SceneTest, QuitRequest) {
  EXPECT_FALSE(engine.quitRequested());
  engine.quit();
  EXPECT_TRUE(engine.quitRequested());
}

}  // namespace

namespace {

using eng::Quat;
using eng::Vec3;

// The world placement worked out from the local ones up the chain, without any kept result.
eng::Mat4 composed(const eng::GameObject& o) {
  // Read from right to left: scale, then rotate, then translate. The parent's matrix goes on the
  // left; with the root at (5, 0, -3) and local offsets (1, 0, 0) and (0, 2, 0), the leaf lands at
  // (6, 2, -3).
  const eng::Mat4 local = glm::translate(eng::Mat4(1.0f), o.localPosition()) * glm::mat4_cast(o.localRotation()) *
                          glm::scale(eng::Mat4(1.0f), o.localScale());
  return o.parent() ? composed(*o.parent()) * local : local;
}

// A chain of three objects read after each kind of change, each read twice (the second may be
// the kept one): every read agrees with the chain worked out afresh.
TEST(WorldPlacement, ReadsAfterEveryKindOfChangeAgreeWithTheChainWorkedOutAfresh) {
  eng::Engine e;
  auto& root = e.createObject("Root");
  auto& mid = e.createObject("Mid", &root);
  auto& leaf = e.createObject("Leaf", &mid);
  auto& other = e.createObject("Other");
  mid.setLocalPosition({1, 0, 0});
  leaf.setLocalPosition({0, 2, 0});
  eng::GameObject* copy = nullptr;
  // The changes run in this order on the same objects and build on each other: moving the new
  // parent affects mid only because the step before put mid under it.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"root moved", [&] { root.setPosition({5, 0, -3}); }},
      {"root turned", [&] { root.setRotation(eng::eulerDegrees({0, 90, 0})); }},
      {"mid scaled", [&] { mid.setLocalScale({2, 2, 2}); }},
      {"mid turned locally", [&] { mid.setLocalRotation(eng::eulerDegrees({30, 0, 0})); }},
      {"leaf placed in the world", [&] { leaf.setPose({1, 1, 1}, eng::eulerDegrees({0, 0, 45})); }},
      {"mid moved under another parent, keeping its place", [&] { mid.setParent(&other, true); }},
      {"the new parent moved", [&] { other.setPosition({-4, 2, 0}); }},
      {"mid back at the root, not keeping its place", [&] { mid.setParent(&root, false); }},
      {"a copy of mid made at a place", [&] { copy = &e.instantiate(mid, {3, 3, 3}, eng::eulerDegrees({0, 10, 0})); }},
      {"root turned about its up axis", [&] { root.rotateAboutUp(20); }},
  };
  auto agrees = [](const eng::GameObject& o) {
    for (int read = 0; read < 2; ++read) {
      const eng::Mat4 want = composed(o);
      const eng::Mat4 got = o.localToWorld();
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], 1e-4f) << o.path() << " read " << read;
      EXPECT_NEAR(glm::distance(o.position(), Vec3(want[3])), 0, 1e-4f) << o.path();
      // A w of 0 leaves translation out, and normalizing removes the length that scale adds, so
      // only the direction is compared.
      const Vec3 f = o.forward(), wantF = glm::normalize(Vec3(want * eng::Vec4(eng::kForward, 0)));
      EXPECT_NEAR(glm::dot(f, wantF), 1, 1e-4f) << o.path();
    }
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // Every object read before the change, so that each has a kept placement to go stale.
    for (const eng::GameObject* o : {&root, &mid, &leaf, &other}) (void)o->localToWorld(), (void)o->rotation();
    change();
    // All four are checked, not just the changed one, since a change to a parent must also reach
    // the kept placements below it.
    for (const eng::GameObject* o : {&root, &mid, &leaf, &other}) agrees(*o);
    // Null until the instantiate step; from then on the copy and its first child are checked too,
    // including after the last turn of the root.
    if (copy)
      for (const auto* c : {copy, copy->children().empty() ? copy : copy->children().front()}) agrees(*c);
  }
}

}  // namespace
