// The text table (lookups in both directions with digits carried over, prefixes, texts without
// letters, the texts for a gamepad and a touch screen, bad tables), the language of a locale, the warning for a missing translation, and
// the prize wheel's sectors against its turn.
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/media/media.h"
#include "engine/media/texts.h"

namespace {

using eng::Language;

const char* kTable = R"({"format": 1,
  "texts": [{"zh": "开始游戏", "en": "Start game"},
            {"zh": "第#天", "en": "Day #"},
            {"zh": "#金币 +#", "en": "# coins +#"},
            {"zh": "桌上的纸条：“档案室门：#”", "en": "Note on the desk: \"Archive door: #\""},
            {"zh": "X", "en": "X"}],
  "prefixes": [{"zh": "客服", "en": "Help"},
               {"zh": "客服邮箱：", "en": "Support email: "}]})";

eng::TextTable table() {
  eng::TextTable t;
  EXPECT_EQ(eng::TextTable::parse(eng::Json::parse(kTable), t).message(), "");
  return t;
}

struct ShowCase {
  const char* text;
  Language lang;
  const char* shown;
  bool found;
};

class ShowTest : public ::testing::TestWithParam<ShowCase> {};

TEST_P(ShowTest, ShowsTheTextInTheLanguageAsked) {
  const ShowCase& c = GetParam();
  const eng::TextTable t = table();
  std::string buf;
  bool found = false;
  EXPECT_EQ(t.show(c.text, c.lang, buf, found), c.shown);
  EXPECT_EQ(found, c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShowTest,
    ::testing::Values(
        ShowCase{"开始游戏", Language::English, "Start game", true},
        ShowCase{"开始游戏", Language::Chinese, "开始游戏", true},
        ShowCase{"Start game", Language::Chinese, "开始游戏", true},
        // Digits are carried over into the other language's wording, in order.
        ShowCase{"第3天", Language::English, "Day 3", true},
        ShowCase{"Day 12", Language::Chinese, "第12天", true},
        ShowCase{"10金币 +1", Language::English, "10 coins +1", true},
        ShowCase{"Note on the desk: \"Archive door: 4719\"", Language::Chinese, "桌上的纸条：“档案室门：4719”", true},
        // The digits are part of the pattern: without them it is another text.
        ShowCase{"第天", Language::English, "第天", false},
        // Numbers and signs need no translation.
        ShowCase{"0/5", Language::English, "0/5", true},
        ShowCase{"+10", Language::Chinese, "+10", true},
        ShowCase{"", Language::Chinese, "", true},
        ShowCase{"X", Language::Chinese, "X", true},
        // A text built at run time: the longest known start is translated, the rest kept.
        ShowCase{"客服邮箱：support1@example.org", Language::English, "Support email: support1@example.org", true},
        ShowCase{"Support email: help", Language::Chinese, "客服邮箱：help", true},
        ShowCase{"Unknown words", Language::Chinese, "Unknown words", false},
        ShowCase{"未知", Language::English, "未知", false}));

// A text that names keys says what to press on the input in use, in either language; an
// entry without a text for that input shows the keyboard's.
const char* kHints = R"json({"format": 1,
  "texts": [{"zh": "按E开门", "en": "Press E to open the door",
             "gamepad": {"zh": "按A开门", "en": "Press A to open the door"},
             "touch": {"zh": "点「互动」开门", "en": "Tap Use to open the door"}},
            {"zh": "第#关（Esc）", "en": "Level # (Esc)", "touch": {"zh": "第#关", "en": "Level #"}},
            {"zh": "开始游戏", "en": "Start game"}]})json";

struct HintCase {
  const char* text;
  Language lang;
  eng::InputKind input;
  const char* shown;
};

class HintTest : public ::testing::TestWithParam<HintCase> {};

TEST_P(HintTest, ShowsTheTextForTheInputInUse) {
  const HintCase& c = GetParam();
  eng::TextTable t;
  ASSERT_EQ(eng::TextTable::parse(eng::Json::parse(kHints), t).message(), "");
  std::string buf;
  bool found = false;
  EXPECT_EQ(t.show(c.text, c.lang, c.input, buf, found), c.shown) << eng::inputKindName(c.input);
  EXPECT_TRUE(found);
}

using eng::InputKind;
INSTANTIATE_TEST_SUITE_P(
    Table, HintTest,
    ::testing::Values(HintCase{"Press E to open the door", Language::English, InputKind::Keyboard, "Press E to open the door"},
                      HintCase{"Press E to open the door", Language::Chinese, InputKind::Keyboard, "按E开门"},
                      HintCase{"Press E to open the door", Language::English, InputKind::Gamepad, "Press A to open the door"},
                      HintCase{"按E开门", Language::Chinese, InputKind::Gamepad, "按A开门"},
                      HintCase{"Press E to open the door", Language::English, InputKind::Touch, "Tap Use to open the door"},
                      HintCase{"按E开门", Language::Chinese, InputKind::Touch, "点「互动」开门"},
                      // Digits carry over into the input's text; no gamepad text: the keyboard's.
                      HintCase{"Level 3 (Esc)", Language::Chinese, InputKind::Touch, "第3关"},
                      HintCase{"Level 3 (Esc)", Language::English, InputKind::Gamepad, "Level 3 (Esc)"},
                      HintCase{"开始游戏", Language::English, InputKind::Touch, "Start game"}));

// The run's input switches what every text shows from the next lookup on.
TEST(TextsTest, SwitchingTheInputSwitchesTheHintsAtOnce) {
  eng::Engine e;
  auto& texts = eng::textsOf(e);
  ASSERT_EQ(eng::TextTable::parse(eng::Json::parse(kHints), texts.table).message(), "");
  texts.language = Language::English;
  std::string buf;
  EXPECT_EQ(texts.show("Press E to open the door", buf), "Press E to open the door");
  texts.input = InputKind::Touch;
  EXPECT_EQ(texts.show("Press E to open the door", buf), "Tap Use to open the door");
  texts.input = InputKind::Gamepad;
  texts.language = Language::Chinese;
  EXPECT_EQ(texts.show("Press E to open the door", buf), "按A开门");
}

struct ParseCase {
  const char* what;
  const char* doc;
  const char* error;  // empty: the table is read
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ABadTableIsOneLineAndChangesNothing) {
  const ParseCase& c = GetParam();
  eng::TextTable t = table();
  const eng::Status st = eng::TextTable::parse(eng::Json::parse(c.doc), t);
  EXPECT_EQ(st.message(), c.error) << c.what;
  std::string buf;
  bool found = false;
  // A rejected table leaves the one before it in place.
  EXPECT_EQ(t.show("开始游戏", Language::English, buf, found), *c.error ? "Start game" : "开始游戏") << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseTest,
    ::testing::Values(
        ParseCase{"a good table", R"({"format": 1, "texts": [{"zh": "甲", "en": "A"}, {"zh": "甲", "en": "A"}]})", ""},
        ParseCase{"not an object", R"([1])", "expected a JSON object"},
        ParseCase{"another format", R"({"format": 2, "texts": []})", "format: expected 1"},
        ParseCase{"an unknown key", R"({"format": 1, "txets": []})", "unknown key \"txets\""},
        ParseCase{"not a list", R"({"format": 1, "texts": {}})", "texts: expected a list of {\"zh\": ..., \"en\": ...}"},
        ParseCase{"a side missing", R"({"format": 1, "texts": [{"zh": "甲", "en": "A"}, {"zh": "乙"}]})",
                  "texts: entry 2: expected {\"zh\": ..., \"en\": ...}"},
        ParseCase{"an empty side", R"({"format": 1, "prefixes": [{"zh": "", "en": "A"}]})",
                  "prefixes: entry 1: both texts must be given"},
        ParseCase{"a number for a text", R"({"format": 1, "texts": [{"zh": 1, "en": "A"}]})",
                  "texts: entry 1: both texts must be given"},
        ParseCase{"digits on one side only", R"({"format": 1, "texts": [{"zh": "第#天", "en": "Day"}]})",
                  "texts: entry 1: the two texts have a different count of \"#\""},
        ParseCase{"one text, two translations", R"({"format": 1, "texts": [{"zh": "甲", "en": "A"}, {"zh": "乙", "en": "A"}]})",
                  "texts: entry 2: \"A\" is already translated by entry 1"},
        ParseCase{"one text, two touch texts",
                  R"({"format": 1, "texts": [{"zh": "甲", "en": "A", "touch": {"zh": "丙", "en": "C"}}, {"zh": "甲", "en": "A"}]})",
                  "texts: entry 2: \"甲\" is already translated by entry 1"},
        ParseCase{"an unknown input", R"({"format": 1, "texts": [{"zh": "甲", "en": "A", "mouse": {"zh": "乙", "en": "B"}}]})",
                  "texts: entry 1: unknown key \"mouse\" (\"gamepad\" or \"touch\" may be added)"},
        ParseCase{"an input's text with a side missing", R"({"format": 1, "texts": [{"zh": "甲", "en": "A", "touch": {"en": "B"}}]})",
                  "texts: entry 1: touch: expected {\"zh\": ..., \"en\": ...}"},
        ParseCase{"an input's text with other digits",
                  R"({"format": 1, "texts": [{"zh": "第#天", "en": "Day #", "gamepad": {"zh": "第天", "en": "Day #"}}]})",
                  "texts: entry 1: gamepad: \"第天\" has a different count of \"#\" from the entry's texts"},
        ParseCase{"an input's text on a prefix", R"({"format": 1, "prefixes": [{"zh": "甲", "en": "A", "touch": {"zh": "乙", "en": "B"}}]})",
                  "prefixes: entry 1: unknown key \"touch\""}));

struct LocaleCase {
  const char *lcAll, *lcMessages, *lang;
  Language expected;
};

class LocaleTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleTest, TheFirstSetVariableDecides) {
  const LocaleCase& c = GetParam();
  EXPECT_EQ(eng::languageFromLocale(c.lcAll, c.lcMessages, c.lang), c.expected)
      << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
}

INSTANTIATE_TEST_SUITE_P(Table, LocaleTest,
                         ::testing::Values(LocaleCase{nullptr, nullptr, "zh_CN.UTF-8", Language::Chinese},
                                           LocaleCase{"", "", "zh_TW", Language::Chinese},
                                           LocaleCase{"C", nullptr, "zh_CN.UTF-8", Language::English},
                                           LocaleCase{nullptr, "zh_CN.UTF-8", "en_GB.UTF-8", Language::Chinese},
                                           LocaleCase{"en_US.UTF-8", "zh_CN.UTF-8", nullptr, Language::English},
                                           LocaleCase{nullptr, nullptr, "de_DE", Language::English},
                                           LocaleCase{nullptr, nullptr, nullptr, Language::English}));

TEST(TextsTest, AMissingTranslationIsShownAsWrittenWithOneWarning) {
  eng::Engine e;
  e.log().setConsole(false);
  eng::Texts& texts = eng::textsOf(e);
  std::string buf;
  // Without a table nothing is translated and nothing is reported.
  EXPECT_EQ(texts.show("Unknown words", buf), "Unknown words");
  texts.table = table();
  texts.language = Language::Chinese;
  EXPECT_EQ(texts.show("Unknown words", buf), "Unknown words");
  EXPECT_EQ(texts.show("Unknown words", buf), "Unknown words");
  EXPECT_EQ(texts.show("Start game", buf), "开始游戏");
  std::vector<std::string> warnings;
  for (const auto& l : e.log().lines())
    if (l.level == eng::LogLevel::Warning) warnings.push_back(l.text);
  EXPECT_EQ(warnings, std::vector<std::string>{"texts: no translation for \"Unknown words\", shown as written"});
}

// ---- the prize wheel ---------------------------------------------------------------------

struct WheelCase {
  float parentTurn, ownTurn;  // degrees about z
  int atPointer;
  float sector0Angle;  // where sector 0's middle points, anticlockwise from straight up
};

class WheelTest : public ::testing::TestWithParam<WheelCase> {};

TEST_P(WheelTest, TheSectorUnderThePointerFollowsTheWorldTurn) {
  const WheelCase& c = GetParam();
  eng::Engine e;
  auto& parent = e.createObject("Panel");
  parent.setLocalRotation(eng::eulerDegrees({0, 0, c.parentTurn}));
  auto& o = e.createObject("Wheel", &parent);
  o.setLocalRotation(eng::eulerDegrees({0, 0, c.ownTurn}));
  auto* w = &o.addComponent<eng::Wheel>();
  w->labels = {"0", "1", "2", "3", "4", "5", "6", "7"};
  EXPECT_EQ(w->sectorAtPointer(), c.atPointer);
  EXPECT_NEAR(w->sectorAngle(0), c.sector0Angle, 1e-3);
  // The sector under the pointer is the one whose middle points nearest straight up.
  const float a = w->sectorAngle(c.atPointer);
  EXPECT_LE(std::min(a, 360 - a), 22.5f + 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Table, WheelTest,
                         ::testing::Values(WheelCase{0, 0, 0, 0}, WheelCase{0, 45, 1, 45}, WheelCase{0, 67, 1, 67},
                                           WheelCase{0, 68, 2, 68}, WheelCase{0, 315, 7, 315},
                                           WheelCase{0, 337, 7, 337}, WheelCase{0, 350, 0, 350},
                                           WheelCase{30, 15, 1, 45}, WheelCase{180, 180, 0, 0}));

TEST(WheelTest, AWheelWithoutSectorsPointsAtNone) {
  eng::Engine e;
  auto* w = &e.createObject("Wheel").addComponent<eng::Wheel>();
  EXPECT_EQ(w->sectorAtPointer(), -1);
}

}  // namespace
