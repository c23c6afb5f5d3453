// Scenes and the build list: loading by name and index at the end of the frame, unloading
// with disable and destroy steps, objects kept across loads, failed loads changing nothing,
// and the order of finding across the loaded scene and the kept one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"

using ::testing::ElementsAre;

namespace {

class SceneTest : public ::testing::Test {
 protected:
  eng::Engine engine;
  std::vector<std::string> trace;

  void SetUp() override {
    auto scene = [this](std::string label) {
      return [this, label](eng::Engine& e, eng::Scene&) {
        auto& o = e.createObject(label + "Obj");
        test::addRecorder(o, label, trace);
        return eng::Status();
      };
    };
    engine.setBuildList({{"A", scene("A")},
                         {"B", scene("B")},
                         {"Broken", [](eng::Engine& e, eng::Scene&) {
                            e.createObject("Half");
                            return eng::Status::error("Broken.json: /Half: bad field");
                          }}});
  }
};

TEST_F(SceneTest, LoadReplacesTheSceneAtTheEndOfTheFrame) {
  ASSERT_EQ(engine.loadSceneNow("A").message(), "");
  EXPECT_THAT(trace, ElementsAre("A.awake", "A.enable")) << "steps run once the whole scene is built";
  engine.frame(0.001);
  trace.clear();
  eng::Ref<eng::GameObject> old = engine.find("AObj");

  engine.loadScene("B");
  EXPECT_TRUE(old) << "nothing changes before the frame ends";
  engine.frame(0.001);
  EXPECT_FALSE(old);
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
  EXPECT_THAT(all(), ElementsAre(a, k));

  engine.loadScene("B");
  engine.frame(0.001);
  auto* b = engine.find("BObj")->getComponent<test::Recorder>();
  EXPECT_THAT(all(), ElementsAre(b, k)) << "the kept scene comes last, though its object is older";
  EXPECT_EQ(engine.findObjectOfType<test::Recorder>(), b);

  // Kept later, a newer object takes its place among the kept ones by creation order.
  auto& late = engine.createObject("Late");
  auto* l = &late.addComponent<test::Recorder>();
  EXPECT_THAT(all(), ElementsAre(b, l, k));
  engine.keepAcrossLoads(late);
  EXPECT_THAT(all(), ElementsAre(b, k, l));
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
  EXPECT_THAT(trace, ElementsAre("A.update", "A.late"));
  EXPECT_EQ(engine.loadSceneNow("Broken").message(), "Broken.json: /Half: bad field");
}

TEST_F(SceneTest, PathsFindChildrenIncludingInactiveOnes) {
  ASSERT_EQ(engine.loadSceneNow("A").message(), "");
  auto& canvas = engine.createObject("Canvas");
  auto& pause = engine.createObject("Pause", &canvas);
  auto& resume = engine.createObject("Resume", &pause);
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
