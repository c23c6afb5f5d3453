// The shipped home screen as a player meets it: Start costs one stamina point (the stamina
// panel instead when there is none), the raffle's drawn wheel stops with the winning sector
// under its pointer and that sector's label naming the prize; and every text of the shipped
// scenes, and those the game builds at run time, reads in either language.
#include <gtest/gtest.h>

#include <regex>
#include <tuple>

#include <fstream>

#include "app/runner.h"
#include "economy/ad_more.h"
#include "engine/core/engine.h"
#include "engine/media/media.h"
#include "engine/media/texts.h"
#include "engine/scene/scene_file.h"
#include "engine/services/store.h"
#include "tests/app/shipped_scenes.h"

namespace {

class ShippedHome : public ShippedScenes {
 protected:
  /// Home after its first frame, with `stamina` stored and no regeneration due (the last one
  /// lies in the future), the sign-in panel closed.
  void home(int64_t stamina) {
    ASSERT_TRUE(e.store().setInt("TiLiFirst", 1));
    ASSERT_TRUE(e.store().setInt("TiLi", stamina));
    ASSERT_TRUE(e.store().setString("beforeTime", "99999999999999"));
    ASSERT_EQ(e.loadSceneNow("Home").message(), "");
    e.frame(0.02);
    click("RewardUI/签到/关闭");
  }
  void playSeconds(double s) { e.run(static_cast<int>(s / 0.02 + 0.5), 0.02); }
};

struct StartCase {
  int64_t stamina;
  const char* scene;  // the scene after the press
  int64_t left;
  bool panel;  // the stamina panel is shown
};

class HomeStart : public ShippedHome, public ::testing::WithParamInterface<StartCase> {};

TEST_P(HomeStart, StartSpendsOneStaminaPointOrOpensTheStaminaPanel) {
  const StartCase& c = GetParam();
  home(c.stamina);
  EXPECT_FALSE(at("RewardUI/体力").activeInHierarchy());
  click("Start");
  playSeconds(0.1);
  EXPECT_EQ(e.activeScene().name(), c.scene) << c.stamina;
  EXPECT_EQ(e.store().getInt("TiLi"), c.left) << c.stamina;
  EXPECT_EQ(at("RewardUI/体力").activeInHierarchy(), c.panel) << c.stamina;
}

INSTANTIATE_TEST_SUITE_P(Table, HomeStart,
                         ::testing::Values(StartCase{0, "Home", 0, true}, StartCase{1, "1", 0, false},
                                           StartCase{12, "1", 11, false}));

TEST_F(ShippedHome, OutOfStaminaAVideosPointsOrTenCoinsLetTheGameStart) {
  home(0);
  click("Start");
  e.frame(0.02);
  ASSERT_TRUE(at("RewardUI/体力").activeInHierarchy());
  // Ten coins buy a point; with it Start goes on to the level.
  ASSERT_TRUE(e.store().setInt("Coin", 10));
  click("RewardUI/体力/Box/金币体力");
  EXPECT_EQ(e.store().getInt("Coin"), 0);
  click("RewardUI/体力/Box/Close/CloseBtn");
  click("Start");
  playSeconds(0.1);
  EXPECT_EQ(e.activeScene().name(), "1");
  EXPECT_EQ(e.store().getInt("TiLi"), 0);
}

// Seeds chosen to draw different sectors; each spin runs to its stop and the prize dialog.
class RaffleWheel : public ShippedHome, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(RaffleWheel, TheWheelStopsWithTheWonSectorUnderThePointerAndItsLabelNamesThePrize) {
  home(10);
  e.random().seed(GetParam());
  click("RewardUI/主页/Raffle");
  auto* wheel = at("RewardUI/抽奖/主抽奖/wheelVideo").getComponent<eng::Wheel>();
  ASSERT_NE(wheel, nullptr);
  auto* economy = at("RewardUI").getComponent<AdMore>();
  ASSERT_EQ(wheel->sectors(), static_cast<int>(economy->抽奖金币.size()));
  const float before = wheel->turn();
  click("RewardUI/抽奖/主抽奖/领取");
  playSeconds(4);
  EXPECT_TRUE(economy->isMoving);
  EXPECT_NE(wheel->turn(), before) << "the wheel turns while it spins";
  for (int i = 0; i < 3000 && economy->isMoving; ++i) e.frame(0.02);
  ASSERT_FALSE(economy->isMoving);
  ASSERT_GE(economy->r, 0);
  const size_t won = static_cast<size_t>(economy->r);
  EXPECT_EQ(wheel->sectorAtPointer(), economy->r) << "turn " << wheel->turn();
  const std::string prize = std::to_string(economy->抽奖金币[won]) + "金币";
  EXPECT_EQ(wheel->labels[won], prize);
  EXPECT_EQ(at("RewardUI/抽奖/Text金币").getComponent<eng::Text>()->text, prize);
  playSeconds(2.1);
  EXPECT_TRUE(at("RewardUI/抽奖/领取").activeInHierarchy());
}

INSTANTIATE_TEST_SUITE_P(Seeds, RaffleWheel, ::testing::Values(1u, 2u, 3u, 7u, 11u));

TEST_F(ShippedHome, EverySectorsLabelNamesItsPrize) {
  home(10);
  auto* wheel = at("RewardUI/抽奖/主抽奖/wheelVideo").getComponent<eng::Wheel>();
  auto* economy = at("RewardUI").getComponent<AdMore>();
  ASSERT_NE(wheel, nullptr);
  ASSERT_EQ(wheel->labels.size(), economy->抽奖金币.size());
  for (size_t k = 0; k < wheel->labels.size(); ++k)
    EXPECT_EQ(wheel->labels[k], std::to_string(economy->抽奖金币[k]) + "金币") << "sector " << k;
}

// ---- texts ----------------------------------------------------------------------------------

// The texts a scene file puts on screen: labels, buttons, wheel sectors, switched labels and
// the lines that events show.
void textsOf(const eng::Json& o, std::vector<std::string>& out) {
  for (const eng::Json& c : o.value("components", eng::Json::array())) {
    const std::string type = c.value("type", "");
    const std::vector<const char*> keys = type == "Text"          ? std::vector<const char*>{"text"}
                                          : type == "Button"      ? std::vector<const char*>{"label"}
                                          : type == "ActiveLabel" ? std::vector<const char*>{"onText", "offText"}
                                                                  : std::vector<const char*>{};
    for (const char* k : keys)
      if (c.contains(k) && c[k].is_string()) out.push_back(c[k]);
    if (type == "Wheel")
      for (const eng::Json& l : c["labels"]) out.push_back(l);
    for (const auto& [key, v] : c.items())
      if (v.is_array())
        for (const eng::Json& call : v)
          if (call.is_object() && call.value("op", "") == "Show" && call.contains("arg") && call["arg"].is_string())
            out.push_back(call["arg"]);
  }
  for (const eng::Json& ch : o.value("children", eng::Json::array())) textsOf(ch, out);
}

bool hasCjk(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xE3; });
}

TEST(ShippedTexts, EveryTextReadsInEitherLanguage) {
  eng::Json doc;
  ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/texts.json", doc).message(), "");
  eng::TextTable table;
  ASSERT_EQ(eng::TextTable::parse(doc, table).message(), "");
  eng::Json build;
  ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/build.json", build).message(), "");
  std::vector<std::pair<std::string, std::string>> texts;  // where, text
  for (const eng::Json& s : build["scenes"]) {
    eng::Json scene;
    const std::string file = s["file"];
    ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/" + file, scene).message(), "");
    std::vector<std::string> found;
    for (const eng::Json& o : scene["objects"]) textsOf(o, found);
    for (std::string& t : found) texts.emplace_back(file, std::move(t));
  }
  ASSERT_GT(texts.size(), 50u) << "the walk finds the scenes' texts";
  // Texts the game builds at run time: the prize label, the support mailbox, the player's
  // own overlays.
  for (int prize : AdMore().抽奖金币) texts.emplace_back("prize label", std::to_string(prize) + "金币");
  texts.emplace_back("mailbox", "客服邮箱：support");
  for (const char* t : {"Video playing... the reward comes when it ends", "Graphics: high  (G)", "Graphics: low  (G)"})
    texts.emplace_back("desktop player", t);
  for (const auto& [where, text] : texts) {
    std::string buf;
    bool found = false;
    const std::string en(table.show(text, eng::Language::English, buf, found));
    EXPECT_TRUE(found) << where << ": " << text;
    EXPECT_FALSE(hasCjk(en)) << where << ": " << text << " -> " << en;
    const std::string zh(table.show(text, eng::Language::Chinese, buf, found));
    EXPECT_TRUE(found) << where << ": " << text;
    // A Chinese text reads in Chinese unless it is a bare sign such as the close button's X.
    const bool letters = std::any_of(text.begin(), text.end(), [](char c) {
      return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
    });
    if (letters && text != "X") {
      EXPECT_TRUE(hasCjk(zh)) << where << ": " << text << " -> " << zh;
    }
  }
}

// Every text that names a keyboard key says instead what to press on a gamepad and on the
// touch controls, in both languages, and those name no keyboard key (the touch ones no pad's
// button either).
TEST(ShippedTexts, TextsThatNameKeysHaveAGamepadAndATouchText) {
  eng::Json doc;
  ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/texts.json", doc).message(), "");
  eng::TextTable table;
  ASSERT_EQ(eng::TextTable::parse(doc, table).message(), "");
  const std::regex keysEn(R"(\b(Esc|Shift|W/S|A/D|E|F|G|M)\b|mouse)");
  const std::regex keysZh(R"(Esc|Shift|W/S|A/D|鼠标|[EFGM](?![a-z]))");
  const std::regex padEn(R"(\b(Start|A|B|X|Y)\b|[Gg]amepad|stick\b(?! on the left)|D-pad|Shoulders)");
  const std::regex padZh(R"(Start|[ABXY]|手柄|左摇杆|十字键|肩键)");
  int keyed = 0;
  for (const eng::Json& entry : doc["texts"]) {
    const std::string en = entry["en"];
    if (!std::regex_search(en, keysEn)) continue;
    ++keyed;
    for (auto [lang, keys, pad] : {std::tuple{eng::Language::English, &keysEn, &padEn}, std::tuple{eng::Language::Chinese, &keysZh, &padZh}}) {
      std::string buf;
      bool found = false;
      const std::string onPad(table.show(en, lang, eng::InputKind::Gamepad, buf, found));
      const std::string onTouch(table.show(en, lang, eng::InputKind::Touch, buf, found));
      EXPECT_FALSE(std::regex_search(onPad, *keys)) << en << " -> gamepad: " << onPad;
      EXPECT_FALSE(std::regex_search(onTouch, *keys)) << en << " -> touch: " << onTouch;
      EXPECT_FALSE(std::regex_search(onTouch, *pad)) << en << " -> touch: " << onTouch;
    }
  }
  EXPECT_GE(keyed, 10) << "the texts that name keys are found";
}

}  // namespace
