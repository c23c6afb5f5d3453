// The shipped scenes' UI: the game from its first screen as a new player clicks through it,
// with the home interface gone in level 1 and back at Home; and every button of every scene
// and panel, clicked at its centre, runs its own handler and no other, while a button under
// an open panel gets nothing (a modal panel covers the whole screen).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/runner.h"
#include "engine/core/engine.h"
#include "engine/media/media.h"
#include "engine/scene/scene_file.h"
#include "engine/services/store.h"
#include "tests/app/shipped_scenes.h"

namespace {

bool under(const eng::GameObject& o, const eng::GameObject& root) {
  for (const eng::GameObject* at = &o; at; at = at->parent())
    if (at == &root) return true;
  return false;
}

class ShippedUI : public ShippedScenes {
 protected:
  /// Plays frames of 0.02 s until `scene` is the active scene and has run a frame.
  void playUntilScene(const std::string& scene, double maxSeconds) {
    for (int i = 0; i < maxSeconds / 0.02 && e.activeScene().name() != scene; ++i) e.frame(0.02);
    ASSERT_EQ(e.activeScene().name(), scene);
    e.frame(0.02);
  }
  void playSeconds(double s) { e.run(static_cast<int>(s / 0.02), 0.02); }
  /// The elements drawn this frame below `root`.
  std::vector<std::string> drawnUnder(const eng::GameObject& root) {
    std::vector<eng::UIElement*> elements;
    eng::elementsInDrawOrder(e, elements);
    std::vector<std::string> out;
    for (eng::UIElement* el : elements)
      if (el->isActiveAndEnabled() && under(el->object(), root)) out.push_back(el->object().path());
    return out;
  }
};

TEST_F(ShippedUI, FromTheFirstScreenTheHomeInterfaceLeavesWithHomeAndComesBackWithIt) {
  ASSERT_EQ(e.loadSceneNow(e.buildList().front().name).message(), "");
  playSeconds(3.2);  // the privacy prompt comes after 3 s
  click("Splash/policy/Agree");
  playUntilScene("Menu", 1);
  click("Canvas/Menu/Start");
  playUntilScene("Home", 3);
  eng::GameObject& reward = at("RewardUI");
  EXPECT_FALSE(drawnUnder(at("RewardUI/主页")).empty()) << "the home bar is on screen at Home";
  EXPECT_TRUE(at("RewardUI/签到").activeInHierarchy()) << "the sign-in panel opens by itself at the first start";
  EXPECT_FALSE(eng::reachable(e, buttonAt("Start"))) << "the sign-in panel lies over Home's Start until it is closed";
  click("RewardUI/签到/关闭");
  click("Start");
  playUntilScene("1", 1);

  // The reward interface is kept (it lives for the run) but nothing of it is drawn.
  ASSERT_EQ(e.findPath("RewardUI"), &reward);
  const std::vector<std::string> drawn = drawnUnder(reward);
  EXPECT_TRUE(drawn.empty()) << drawn.size() << " elements, the first " << (drawn.empty() ? "" : drawn.front());
  // The intro panel is on top over the whole of its back, and its Start takes the click.
  const eng::UIRect back = at("Canvas/Intro/Back").getComponent<eng::Image>()->rect;
  for (float x = back.x + 1; x < back.x + back.w; x += 40)
    for (float y = back.y + 1; y < back.y + back.h; y += 40) {
      const eng::UIHit hit = eng::hitAt(e, x, y, eng::kCanvasWidth, eng::kCanvasHeight);
      ASSERT_NE(hit.element, nullptr);
      EXPECT_TRUE(under(hit.element->object(), at("Canvas/Intro"))) << x << "," << y << ": " << hit.element->object().path();
    }
  click("Canvas/Intro/Start");
  e.frame(0.02);
  EXPECT_EQ(e.timeScale(), 1) << "the level runs";

  // Back at Home the bar is there again, on the one reward interface of the run.
  e.loadScene("Home");
  playUntilScene("Home", 1);
  e.frame(0.02);
  int live = 0;
  e.forEachObject([&](eng::GameObject& o) { live += o.name() == "RewardUI" && !o.destroyed(); });
  EXPECT_EQ(live, 1);
  ASSERT_EQ(e.findPath("RewardUI"), &reward) << "the kept copy survives; Home's own copy goes";
  EXPECT_FALSE(drawnUnder(at("RewardUI/主页")).empty());
  EXPECT_FALSE(at("RewardUI/签到").activeInHierarchy()) << "the sign-in panel opens by itself once a run";
  const int64_t coins = e.store().getInt("Coin");
  click("RewardUI/主页/金币/金币激励");
  EXPECT_EQ(e.store().getInt("Coin"), coins + 10);
  // The raffle opens from the bar and closes with its own button.
  click("RewardUI/主页/Raffle");
  EXPECT_TRUE(at("RewardUI/抽奖").activeInHierarchy());
  EXPECT_FALSE(eng::reachable(e, buttonAt("Start"))) << "the open raffle lies over Home's Start";
  click("RewardUI/抽奖/主抽奖/关闭");
  EXPECT_FALSE(at("RewardUI/抽奖").activeInHierarchy());
  EXPECT_TRUE(eng::reachable(e, buttonAt("Start")));
}

// With no coins, buying stamina for coins opens "not enough coins" over the stamina panel that
// asked for it: its video button takes the click, the stamina panel's own buttons none.
TEST_F(ShippedUI, TheNotEnoughCoinsPopupOpensOverTheStaminaPanelAndTakesTheClicks) {
  ASSERT_EQ(e.loadSceneNow("Home").message(), "");
  e.frame(0.02);
  at("RewardUI/签到").setActive(false);
  ASSERT_TRUE(e.store().setInt("Coin", 0));
  at("RewardUI/体力").setActive(true);
  click("RewardUI/体力/Box/金币体力");
  ASSERT_TRUE(at("RewardUI/金币不足").activeInHierarchy());
  // Drawn last: every element of the popup comes after every element of the stamina panel.
  std::vector<eng::UIElement*> order;
  eng::elementsInDrawOrder(e, order);
  auto last = [&](const char* root) {
    long i = -1;
    for (size_t k = 0; k < order.size(); ++k)
      if (under(order[k]->object(), at(root))) i = static_cast<long>(k);
    return i;
  };
  const auto popupFirst = std::find_if(order.begin(), order.end(), [&](eng::UIElement* el) {
    return under(el->object(), at("RewardUI/金币不足"));
  });
  ASSERT_NE(popupFirst, order.end());
  EXPECT_GT(popupFirst - order.begin(), last("RewardUI/体力"));
  EXPECT_FALSE(eng::reachable(e, buttonAt("RewardUI/体力/Box/金币体力")));
  EXPECT_FALSE(eng::reachable(e, buttonAt("RewardUI/体力/Box/Close/CloseBtn")));
  click("RewardUI/金币不足/金币激励");
  EXPECT_EQ(e.store().getInt("Coin"), 10);
}

// A modal panel covers the whole canvas, not just its rectangle: the free parts of the screen
// around it take a click and give it to nothing, and a panel it opens lies over it in turn.
TEST_F(ShippedUI, AModalPanelTakesEveryClickOutsideItsRectangle) {
  ASSERT_EQ(e.loadSceneNow("Home").message(), "");
  e.frame(0.02);
  ASSERT_TRUE(at("RewardUI/签到").activeInHierarchy()) << "the sign-in panel opens by itself at the first start";
  const eng::Image* panel = at("RewardUI/签到").getComponent<eng::Image>();
  for (const auto& [x, y] : std::vector<std::pair<float, float>>{{5, 5}, {640, 640}, {1275, 715}, {100, 360}}) {
    ASSERT_FALSE(panel->rect.contains(x, y));
    const eng::UIHit hit = eng::hitAt(e, x, y, eng::kCanvasWidth, eng::kCanvasHeight);
    EXPECT_EQ(hit.element, panel) << x << "," << y;
    EXPECT_EQ(hit.button, nullptr) << x << "," << y;
  }
  EXPECT_EQ(eng::topModalPanel(e), panel);
  EXPECT_EQ(eng::clickAt(e, 640, 632), nullptr) << "Home's Start lies under the sign-in panel";
  click("RewardUI/签到/关闭");
  EXPECT_EQ(eng::topModalPanel(e), nullptr);
  EXPECT_TRUE(eng::reachable(e, buttonAt("Start")));
}

// The level's HUD texts lie over the world, where a lamp's glare or the bloom can be behind
// them: none is on a panel, so every one gets the player's dark backing; the intro's texts
// lie on its panel and need none.
TEST_F(ShippedUI, TheLevelsHudTextsAreOverTheWorldAndTheIntrosOnItsPanel) {
  ASSERT_EQ(e.loadSceneNow("1").message(), "");
  e.frame(0.02);
  std::vector<eng::UIElement*> order;
  eng::elementsInDrawOrder(e, order);
  int hud = 0, intro = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    if (!dynamic_cast<eng::Text*>(order[i]) || !order[i]->isActiveAndEnabled()) continue;
    const std::string path = order[i]->object().path();
    if (under(order[i]->object(), at("Canvas/HUD"))) {
      ++hud;
      EXPECT_FALSE(eng::onOpaquePanel(order, i)) << path;
    } else if (under(order[i]->object(), at("Canvas/Intro"))) {
      ++intro;
      EXPECT_TRUE(eng::onOpaquePanel(order, i)) << path;
    }
  }
  EXPECT_GE(hud, 4) << "the objective, the tally, the stamina label, the pause hint";
  EXPECT_EQ(intro, 3);
}

// ---- every button ------------------------------------------------------------------

/// A fresh game in `scene`, after its first frame (so start steps have run and buttons that
/// code adds exist).
struct SceneRun {
  eng::Engine e;
  explicit SceneRun(const std::string& scene) {
    app::registerAllTypes(e.registry());
    e.log().setConsole(false);
    std::vector<eng::BuildEntry> list;
    if (!eng::loadBuildList(e, HE_SOURCE_DIR "/scenes/build.json", list).ok()) return;
    e.setBuildList(list);
    if (e.loadSceneNow(scene).ok()) e.frame(0.02);
  }
  std::vector<eng::Button*> buttons() {
    std::vector<eng::Button*> out;
    e.forEachObject([&](eng::GameObject& o) {
      if (auto* b = o.getComponent<eng::Button>(); b && !o.destroyed()) out.push_back(b);
    });
    return out;
  }
  /// Every button's handler is replaced by a note of its path, so clicks change nothing else.
  std::vector<std::string> ran;
  void recordClicks() {
    for (eng::Button* b : buttons()) {
      b->onClick = eng::Event{};
      const std::string path = b->object().path();
      b->onClick.addListener([this, path] { ran.push_back(path); });
    }
  }
  std::vector<std::string> clickCentreOf(eng::Button& b) {
    ran.clear();
    const eng::UIRect r = b.rect;
    eng::clickAt(e, r.x + r.w / 2, r.y + r.h / 2);
    return ran;
  }
};

/// Shows `o` the way a player sees its panel: it and its ancestors active, and whatever is
/// drawn after its panel chain (later siblings of it and of each ancestor, later roots and the
/// kept objects) hidden, so that only the button's own screen is open.
void openAlone(eng::Engine& e, eng::GameObject& o) {
  std::set<eng::GameObject*> chain;
  for (eng::GameObject* at = &o; at; at = at->parent()) chain.insert(at);
  for (eng::GameObject* at = &o; at; at = at->parent()) {
    at->setActive(true);
    std::vector<eng::GameObject*> siblings;
    if (at->parent()) siblings = at->parent()->children();
    else
      for (eng::Scene* s : e.scenes()) siblings.insert(siblings.end(), s->roots().begin(), s->roots().end());
    bool after = false;
    for (eng::GameObject* s : siblings) {
      if (s == at) after = true;
      else if (after && !chain.count(s)) s->setActive(false);
    }
  }
}

TEST(ShippedButtons, EachButtonOnItsOwnScreenRunsItsHandlerAndNoOther) {
  std::set<std::string> checked;
  for (const char* scene : {"Start", "Policy", "Menu", "Home", "1", "Sample", "Proving"}) {
    std::vector<std::string> paths;
    {
      SceneRun first(scene);
      ASSERT_EQ(first.e.activeScene().name(), scene);
      for (eng::Button* b : first.buttons()) paths.push_back(b->object().path());
    }
    for (const std::string& path : paths) {
      SceneRun run(scene);
      eng::Button* b = run.e.findPath(path)->getComponent<eng::Button>();
      ASSERT_NE(b, nullptr) << path;
      run.recordClicks();
      openAlone(run.e, b->object());
      EXPECT_EQ(run.clickCentreOf(*b), std::vector<std::string>{path}) << scene << ": " << path;
      checked.insert(path);
    }
  }
  // Among them the panels' own: the ones that lay over others before, and the ones added.
  for (const char* p : {"Splash/policy/Agree", "Canvas/Credits/Back", "Canvas/ControlsHelp/Back", "Canvas/Keypad/Key0",
                        "RewardUI/签到/关闭", "RewardUI/签到/主签到/Day1/guang", "RewardUI/抽奖/主抽奖/关闭",
                        "RewardUI/体力/Box/Close/CloseBtn", "Canvas/GameOver/Retry"})
    EXPECT_TRUE(checked.count(p)) << p;
}

// Panels open over others: what lies under them gets nothing, their own buttons get the click.
struct CoveredCase {
  const char* scene;
  std::vector<const char*> open;  // panels shown, in this order
  const char* button;             // clicked at its centre
  const char* handler;            // whose handler runs; "" for none
};

std::ostream& operator<<(std::ostream& o, const CoveredCase& c) { return o << c.scene << ": " << c.button; }

class ShippedCover : public ::testing::TestWithParam<CoveredCase> {
 protected:
};

TEST_P(ShippedCover, OnlyTheTopmostButtonRuns) {
  const CoveredCase& c = GetParam();
  SceneRun run(c.scene);
  // Shown in the row's order, from hidden (a panel may have opened by itself at the start).
  for (const char* p : c.open) {
    eng::GameObject* o = run.e.findPath(p);
    ASSERT_NE(o, nullptr) << p;
    o->setActive(false);
  }
  for (const char* p : c.open) run.e.findPath(p)->setActive(true);
  run.recordClicks();
  eng::Button* b = run.e.findPath(c.button)->getComponent<eng::Button>();
  const std::vector<std::string> want = *c.handler ? std::vector<std::string>{c.handler} : std::vector<std::string>{};
  EXPECT_EQ(run.clickCentreOf(*b), want) << c.scene << ": " << c.button;
  EXPECT_EQ(eng::reachable(run.e, *b), std::string(c.handler) == c.button) << c.scene << ": " << c.button;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShippedCover,
    ::testing::Values(
        // The credits lie over the whole menu; their Back lies over Quit, so a click there
        // goes back to the menu and does not quit.
        CoveredCase{"Menu", {"Canvas/Credits"}, "Canvas/Menu/Quit", "Canvas/Credits/Back"},
        CoveredCase{"Menu", {"Canvas/Credits"}, "Canvas/Menu/Credits", ""},
        CoveredCase{"Menu", {"Canvas/Credits"}, "Canvas/Menu/Start", ""},
        CoveredCase{"Menu", {"Canvas/Credits"}, "Canvas/Credits/Back", "Canvas/Credits/Back"},
        CoveredCase{"Menu", {}, "Canvas/Menu/Quit", "Canvas/Menu/Quit"},
        // The controls help covers the pause menu; its Back lies over Restart.
        CoveredCase{"1", {"Canvas/Pause", "Canvas/ControlsHelp"}, "Canvas/Pause/Restart", ""},
        CoveredCase{"1", {"Canvas/Pause", "Canvas/ControlsHelp"}, "Canvas/Pause/Resume", ""},
        CoveredCase{"1", {"Canvas/Pause", "Canvas/ControlsHelp"}, "Canvas/Pause/Banish", ""},
        CoveredCase{"1", {"Canvas/Pause", "Canvas/ControlsHelp"}, "Canvas/ControlsHelp/Back", "Canvas/ControlsHelp/Back"},
        CoveredCase{"Proving", {"Canvas/Pause", "Canvas/ControlsHelp"}, "Canvas/Pause/Quit", ""},
        // The game-over panel under the blood tint still takes its clicks.
        CoveredCase{"1", {"Canvas/GameOver", "Canvas/Blood"}, "Canvas/GameOver/Retry", "Canvas/GameOver/Retry"},
        // Home's panels are modal: each lies over everything shown before it, the bar and Home's
        // Start included, wherever they are on the screen; a panel shown later lies on top.
        CoveredCase{"Home", {"RewardUI/抽奖"}, "Start", ""},
        CoveredCase{"Home", {"RewardUI/抽奖"}, "RewardUI/主页/金币/金币激励", ""},
        CoveredCase{"Home", {"RewardUI/签到"}, "Start", ""},
        CoveredCase{"Home", {"RewardUI/签到"}, "RewardUI/主页/Raffle", ""},
        CoveredCase{"Home", {"RewardUI/签到"}, "RewardUI/签到/关闭", "RewardUI/签到/关闭"},
        CoveredCase{"Home", {"RewardUI/体力"}, "Start", ""},
        CoveredCase{"Home", {"RewardUI/体力"}, "RewardUI/主页/SignIn", ""},
        CoveredCase{"Home", {"RewardUI/体力", "RewardUI/签到"}, "RewardUI/体力/Box/视频体力", ""},
        CoveredCase{"Home", {"RewardUI/签到", "RewardUI/体力"}, "RewardUI/体力/Box/视频体力", "RewardUI/体力/Box/视频体力"},
        CoveredCase{"Home", {"RewardUI/签到", "RewardUI/体力"}, "RewardUI/签到/关闭", ""},
        CoveredCase{"Home", {"RewardUI/签到", "RewardUI/抽奖"}, "RewardUI/抽奖/主抽奖/关闭", "RewardUI/抽奖/主抽奖/关闭"},
        CoveredCase{"Home", {"RewardUI/抽奖", "RewardUI/签到"}, "RewardUI/抽奖/主抽奖/关闭", ""},
        // "Not enough coins" opened from the stamina panel lies over it.
        CoveredCase{"Home", {"RewardUI/体力", "RewardUI/金币不足"}, "RewardUI/金币不足/金币激励", "RewardUI/金币不足/金币激励"},
        CoveredCase{"Home", {"RewardUI/体力", "RewardUI/金币不足"}, "RewardUI/体力/Box/Close/CloseBtn", ""},
        // The prize dialogs lie over their panels, the parts outside the dialog included.
        CoveredCase{"Home", {"RewardUI/签到", "RewardUI/签到/领取"}, "RewardUI/签到/关闭", ""},
        CoveredCase{"Home", {"RewardUI/签到", "RewardUI/签到/领取"}, "RewardUI/签到/领取/双倍领取", "RewardUI/签到/领取/双倍领取"},
        CoveredCase{"Home", {"RewardUI/抽奖", "RewardUI/抽奖/领取"}, "RewardUI/抽奖/主抽奖/领取", ""},
        CoveredCase{"Home", {"RewardUI/抽奖", "RewardUI/抽奖/领取"}, "RewardUI/抽奖/主抽奖/关闭", ""},
        CoveredCase{"Home", {"RewardUI/抽奖", "RewardUI/抽奖/领取"}, "RewardUI/抽奖/领取/单倍领取", "RewardUI/抽奖/领取/单倍领取"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
