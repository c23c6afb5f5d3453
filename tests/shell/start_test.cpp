// Start screens, ad triggers and popups.
#include <gmock/gmock.h>

#include "engine/core/describe.h"
#include "engine/media/media.h"
#include "game_engine.h"
#include "engine/scene/scene_file.h"
#include "gate/area_ad_mgr.h"
#include "recording_host.h"
#include "shell/adss.h"
#include "shell/start_screens.h"

namespace {

using ::testing::ElementsAre;

// Tests run an engine whose host only records, so an ad request shows up in `calls` and a reward
// is played back by hand with sendMessage. HostTest(false) leaves the arguments out of the record,
// which is why expectations list bare method names such as "ShowAD_YS". Time passes only when a
// test runs frames.
class StartTest : public HostTest {
 protected:
  StartTest() : HostTest(false) {}
  // Rounds to the nearest whole number of 0.02 s frames: 2.98 gives 149. Without the 0.5, a
  // quotient that lands just under a whole number would lose a frame in the cast.
  void seconds(double s) { engine.run(static_cast<int>(s / 0.02 + 0.5), 0.02); }
  /// A build list of scenes made by code: each entry names a scene and fills it.
  void scenes(std::vector<std::pair<std::string, std::function<void(eng::Engine&)>>> list) {
    std::vector<eng::BuildEntry> build;
    // Each fill is captured by value because the engine calls it at load time, after `list` is
    // gone. The position in the list becomes the scene's build index.
    for (auto& [name, fill] : list)
      build.push_back({name, [fill](eng::Engine& e, eng::Scene&) {
                         // A null fill makes an empty scene; calling an empty std::function would
                         // throw.
                         if (fill) fill(e);
                         return eng::Status();
                       }});
    engine.setBuildList(build);
  }
  // Counts over the whole log, which the tests never clear, so a test with several loads must
  // compare against an earlier count.
  int errors() {
    int n = 0;
    for (const auto& l : engine.log().lines()) n += l.level == eng::LogLevel::Error;
    return n;
  }
};

// The splash requires a direct child named "policy". It starts hidden, so finding it active later
// proves that the splash turned it on.
void splash(eng::Engine& e) {
  auto& s = e.createObject("Splash");
  s.addComponent<Splansh2024>();
  e.createObject("policy", &s).setActive(false);
}

TEST_F(StartTest, TheSplashShowsItsPromptOncePerRunAndStartsTheGateEveryTime) {
  scenes({{"Start", splash}, {"Other", nullptr}});
  ASSERT_EQ(engine.loadSceneNow("Start").message(), "");
  // Stops at 149 frames, just short of the 3 s prompt; the next two frames carry the time to 3.02
  // s.
  seconds(2.98);
  EXPECT_FALSE(engine.findPath("Splash/policy")->activeSelf());
  seconds(0.04);
  EXPECT_TRUE(engine.findPath("Splash/policy")->activeSelf());
  EXPECT_TRUE(engine.log().contains("!isNoFirst"));
  EXPECT_TRUE(engine.log().contains("policyShow"));
  auto& gate = AreaAdMgr::Ins(engine);
  EXPECT_TRUE(gate.禁区判断);
  EXPECT_TRUE(gate.gotSpecialDayInfo);
  EXPECT_EQ(errors(), 1) << "the lookup without a host: one error line";
  // loadScene only asks for the change, which happens as frames run, unlike loadSceneNow above.
  // Passing through another scene makes the second start build a new Splash object.
  engine.loadScene("Other");
  seconds(0.1);
  engine.loadScene("Start");
  seconds(0.1);
  EXPECT_FALSE(engine.findPath("Splash")->activeSelf()) << "hidden at once on a second start";
  // Runs well past 3 s, so a prompt that was merely late would be caught. activeSelf reads the
  // child's own flag, so the hidden parent cannot mask a change.
  seconds(4);
  EXPECT_FALSE(engine.findPath("Splash/policy")->activeSelf());
  EXPECT_EQ(errors(), 1) << "the gate ignored the second requests";
}

TEST_F(StartTest, TheStoreStartScreenMovesOnByItselfOrWaitsForAgree) {
  scenes({{"Start",
           [](eng::Engine& e) {
             e.createObject("T0").addComponent<TarqStart>();
           }},
          {"Policy",
           [](eng::Engine& e) {
             e.createObject("T1").addComponent<TarqStart>().m_index = 1;
           }},
          {"Menu", nullptr}});
  ASSERT_EQ(engine.loadSceneNow("Start").message(), "");
  seconds(1.9);
  EXPECT_EQ(engine.activeScene().name(), "Start");
  seconds(0.2);
  EXPECT_EQ(engine.activeScene().name(), "Policy");
  seconds(5);
  EXPECT_EQ(engine.activeScene().name(), "Policy") << "m_index 1 waits";
  engine.find("T1")->getComponent<TarqStart>()->Agree();
  seconds(0.02);
  // "Policy" has index 1, so agreeing leads to index 2, "Menu".
  EXPECT_EQ(engine.activeScene().buildIndex(), 2);
}

// The scene's name is the stored level plus one, with nothing stored counting as 0: 4 loads "5". A
// stored 7 asks for "8", which is not in the build list, so "Home" stays active and one error is
// logged.
TEST_F(StartTest, HomeStartLoadsTheStoredLevelPlusOne) {
  scenes({{"Home", [](eng::Engine& e) { e.createObject("Start").addComponent<homeSrc>(); }},
          {"1", nullptr},
          {"5", nullptr}});
  struct Case {
    int64_t stored;  // -1: nothing stored
    const char* scene;
  };
  for (Case c : {Case{-1, "1"}, Case{4, "5"}, Case{7, "Home"}}) {
    if (c.stored < 0) {
      ASSERT_TRUE(engine.store().remove("Level"));
    } else {
      ASSERT_TRUE(engine.store().setInt("Level", c.stored));
    }
    // Loads "Home" again for each row, since the row before may have left it.
    ASSERT_EQ(engine.loadSceneNow("Home").message(), "");
    const int before = errors();
    engine.find("Start")->getComponent<homeSrc>()->开始游戏();
    seconds(0.02);
    EXPECT_EQ(engine.activeScene().name(), c.scene) << c.stored;
    EXPECT_EQ(errors() - before, std::string(c.scene) == "Home" ? 1 : 0) << "a missing level: one error line";
  }
}

TEST_F(StartTest, BothEnableFlagsAskForTwoNativeAdsOnTheFirstEnabling) {
  auto& o = engine.createObject("Ads");
  // The object is off while the component is added and its flags are set; otherwise it would be
  // enabled before the flags were true.
  o.setActive(false);
  auto& s = o.addComponent<ShowAD>();
  s.isEnableShow = true;
  s.isDiffrentShow = true;
  o.setActive(true);
  // Each flag asks for its own ad, and ElementsAre compares the whole list, so a third request
  // would fail too.
  EXPECT_THAT(calls, ElementsAre("ShowAD_YS", "ShowAD_YS"));
}

// Each reward hides the monster and starts its own 10 s wait; a later reward neither cancels nor
// extends an earlier one. With rewards at 0 s and 4 s, the showings fall at 10 s and 14 s.
TEST_F(StartTest, TwoMonsterRewardsFourSecondsApartShowTheMonsterTenSecondsAfterTheFirst) {
  auto& monster = engine.createObject("Monster");
  auto& s = engine.createObject("Ads").addComponent<ShowAD>();
  s.monster = &monster;
  s.MonsterJL();
  EXPECT_THAT(calls, ElementsAre("ShowAD_JL"));
  EXPECT_TRUE(monster.activeSelf()) << "nothing before the reward";
  // Plays the host's part: the reward arrives as a message to the object "ADSS".
  engine.sendMessage("ADSS", "RVCallBack", "");
  EXPECT_FALSE(monster.activeSelf());
  seconds(4);
  s.MonsterJL();
  engine.sendMessage("ADSS", "RVCallBack", "");
  // 4 + 5.9 = 9.9 s after the first reward; the 0.2 s below crosses 10 s.
  seconds(5.9);
  EXPECT_FALSE(monster.activeSelf());
  seconds(0.2);
  EXPECT_TRUE(monster.activeSelf()) << "10 s after the first reward";
  // Hidden by hand at 10.1 s, so the second showing makes a visible difference by 14.1 s.
  monster.setActive(false);
  seconds(4);
  EXPECT_TRUE(monster.activeSelf()) << "the second re-showing comes 10 s after the second reward";
}

TEST_F(StartTest, ShowJLRunsItsActionOnTheReward) {
  auto& s = engine.createObject("Ads").addComponent<ShowAD>();
  int coins = 0;
  s.Show_JL([&] { coins += 50; });
  engine.sendMessage("ADSS", "RVCallBack", "");
  EXPECT_EQ(coins, 50);
}

TEST_F(StartTest, ShowYSAdTurnsEveryButtonBelowIntoANativeAdTriggerKeepingItsOwnAction) {
  auto& root = engine.createObject("Panel");
  // Kept off until the whole tree and its component are in place, so the search for buttons meets
  // the finished panel.
  root.setActive(false);
  auto& a = engine.createObject("A", &root).addComponent<eng::Button>();
  auto& hidden = engine.createObject("Hidden", &root);
  hidden.setActive(false);
  auto& b = engine.createObject("B", &hidden).addComponent<eng::Button>();
  int own = 0;
  a.onClick.addListener([&] { ++own; });
  root.addComponent<showYSAd>();
  root.setActive(true);
  engine.frame(0.02);
  EXPECT_EQ(root.getComponent<showYSAd>()->objs.size(), 2u) << "inactive buttons included";
  a.Click();
  EXPECT_EQ(own, 1);
  EXPECT_THAT(calls, ElementsAre("ShowAD_YS"));
  // B got its trigger while its parent was hidden, and the trigger still works once the parent is
  // shown. One more entry per click shows that no button was hooked twice.
  hidden.setActive(true);
  b.Click();
  EXPECT_THAT(calls, ElementsAre("ShowAD_YS", "ShowAD_YS"));
}

// The bar falls from 1 to 0 in 2 s, while the chest itself lasts until 5 s. The checks fall just
// before and after both limits: 1.9 and 2.1 s, then 4.9 and 5.04 s.
TEST_F(StartTest, TheChestDrainsInTwoSecondsAndClosesAtFiveWithUeThenAct) {
  auto& target = engine.createObject("Target");
  auto& ps = target.addComponent<eng::ParticleSystem>();
  auto& chest = engine.createObject("Chest");
  auto& slider = engine.createObject("Bar", &chest).addComponent<eng::Slider>();
  slider.setValue(1);
  auto& c = chest.addComponent<BaoXiangClick>();
  c.m_slider = &slider;
  std::vector<std::string> order;
  // Records the play count at the moment the listener runs. "ue:1" therefore means that the Play
  // call bound below had already run, although the listener was added first.
  c.ue.addListener([&] { order.push_back("ue:" + std::to_string(ps.playCount())); });
  c.ue.calls.push_back({&target, "", "Play", {}});
  c.act = [&] { order.push_back("act"); };
  // Watches the chest's lifetime without touching it after it is destroyed: the reference turns
  // false then.
  eng::Ref<eng::GameObject> ref = &chest;
  seconds(1.9);
  EXPECT_GT(slider.value(), 0);
  seconds(0.2);
  EXPECT_EQ(slider.value(), 0) << "empty after 2 s";
  seconds(2.8);
  EXPECT_TRUE(ref);
  seconds(0.14);  // noClickTime sums frame times in single precision: 5 s is reached within a frame or two
  EXPECT_FALSE(ref) << "closed at 5 s";
  EXPECT_THAT(order, ElementsAre("ue:1", "act"));
  EXPECT_EQ(ps.playCount(), 1);
}

TEST_F(StartTest, NoCoinHidesAfterTwoSeconds) {
  auto& popup = engine.createObject("金币不足");
  popup.addComponent<NoCoin>();
  seconds(1.9);
  EXPECT_TRUE(popup.activeSelf());
  seconds(0.2);
  EXPECT_FALSE(popup.activeSelf());
}

TEST_F(StartTest, TheEyeCarePanelStopsCountdownsReShowingsAndTheDrainUntilItCloses) {
  auto& care = engine.createObject("EyeCare");
  care.addComponent<HuYan>();
  auto& panel = engine.createObject("Panel", &care);
  // Hidden before the component is added, so time runs normally during the half second before the
  // panel is opened.
  panel.setActive(false);
  panel.addComponent<OnHuYanClose>();
  auto& popup = engine.createObject("NoCoin");
  popup.addComponent<NoCoin>();
  auto& monster = engine.createObject("Monster");
  auto& ads = engine.createObject("Ads").addComponent<ShowAD>();
  ads.monster = &monster;
  // Hides the monster and leaves its re-showing pending, which gives the pause a running wait to
  // hold back.
  ads.CloseMonster();
  auto& chest = engine.createObject("Chest");
  auto& slider = engine.createObject("Bar", &chest).addComponent<eng::Slider>();
  slider.setValue(1);
  chest.addComponent<BaoXiangClick>().m_slider = &slider;
  seconds(0.5);
  care.getComponent<HuYan>()->开启护眼();
  EXPECT_EQ(engine.timeScale(), 0);
  const float v = slider.value();
  // 20 s would be enough to end the popup's 2 s, the monster's 10 s and the drain, if any of them
  // ignored the time scale.
  seconds(20);
  EXPECT_TRUE(popup.activeSelf());
  EXPECT_FALSE(monster.activeSelf());
  EXPECT_EQ(slider.value(), v);
  // Hiding the panel is what restores the time scale; no button is needed.
  panel.setActive(false);
  EXPECT_EQ(engine.timeScale(), 1);
  // The popup's count goes on from where it stopped: 0.5 + 1.6 = 2.1 s, just past its 2 s.
  seconds(1.6);
  EXPECT_FALSE(popup.activeSelf());
  EXPECT_LT(slider.value(), v);
}

// Notes the time scale in awake, the scene's earliest moment. The initial -1 cannot be mistaken
// for a reading, so the test fails if awake never ran.
struct Probe : eng::ComponentOf<Probe> {
  static constexpr const char* kTypeName = "Probe";
  double seen = -1;
  void awake() override { seen = engine().timeScale(); }
};

TEST_F(StartTest, UnloadingTheSceneWithThePanelShownRestoresTimeBeforeTheNextScene) {
  scenes({{"Care",
           [](eng::Engine& e) {
             auto& care = e.createObject("EyeCare");
             care.addComponent<HuYan>();
             e.createObject("Panel", &care).addComponent<OnHuYanClose>();
           }},
          {"Next", [](eng::Engine& e) { e.createObject("P").addComponent<Probe>(); }}});
  ASSERT_EQ(engine.loadSceneNow("Care").message(), "");
  // The panel is built active here, so time is stopped from the load on. Unless the unloading
  // undid this, the next scene would start frozen.
  EXPECT_EQ(engine.timeScale(), 0);
  engine.loadScene("Next");
  engine.frame(0.02);
  EXPECT_EQ(engine.find("P")->getComponent<Probe>()->seen, 1);
}

// Messages are compared in full: file, object, type and member, then the reason. The monster is
// required only when something binds a monster operation, here the button's MonsterJL; the last
// load has the same component without a binding and succeeds.
TEST_F(StartTest, MissingSceneReferencesAreLoadErrors) {
  struct Case {
    const char* objects;
    const char* message;
  };
  for (Case c : {Case{R"([{"name": "Ads", "components": [{"type": "ShowAD"}]},
                         {"name": "B", "components": [{"type": "Button", "onClick": [{"target": "Ads", "op": "MonsterJL"}]}]}])",
                      "s.json: Ads: ShowAD.monster: its monster operations are bound, so it needs the monster's object"},
                 Case{R"([{"name": "C", "components": [{"type": "BaoXiangClick"}]}])",
                      "s.json: C: BaoXiangClick.m_slider: the chest needs its bar"},
                 Case{R"([{"name": "S", "components": [{"type": "Splansh2024"}]}])",
                      "s.json: S: Splansh2024.isNoFirst: the splash needs a direct child named \"policy\""},
                 Case{R"([{"name": "H", "components": [{"type": "HuYan"}]}])",
                      "s.json: H: HuYan.开启护眼: the eye-care button needs its panel as its first child"}}) {
    EXPECT_EQ(support::loadObjects(engine, c.objects, "s.json").message(), c.message);
  }
  const char* unbound = R"([{"name": "Ads", "components": [{"type": "ShowAD"}]}])";
  EXPECT_EQ(support::loadObjects(engine, unbound, "s.json").message(), "") << "without monster bindings, no monster is needed";
}

}  // namespace
