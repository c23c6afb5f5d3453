// The headless demo end to end: with a fixed seed the bot starts at the first screen, goes
// through the policy prompt, the menu and Home as a player does, then plays level 1 through
// the input actions only, from the intro panel to the exit, and escapes.
#include "app/demo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/registry.h"
#include "engine/media/media.h"

namespace {

// The only error line a run may write: the start screen's city lookup, which has no lookup
// host offline (by design).
void expectOnlyTheOfflineCityLookupError(const app::DemoResult& r, const std::string& log) {
  EXPECT_LE(r.errorLines, 1) << log;
  for (const std::string& line : r.errorTexts)
    EXPECT_NE(line.find("Failed to get city address: no geolocation host is set"), std::string::npos) << line;
}

TEST(Demo, WithAFixedSeedTheBotCollectsEverythingAndEscapes) {
  app::DemoOptions opt;
  opt.scenesDir = HE_SOURCE_DIR "/scenes";
  opt.seed = 1;
  opt.gameMinutes = 6;
  std::ostringstream out;
  const app::DemoResult r = app::runDemo(opt, out);
  ASSERT_EQ(r.error, "");
  EXPECT_TRUE(r.escaped) << out.str();
  EXPECT_FALSE(r.caught);
  EXPECT_EQ(r.relics, 5);
  EXPECT_EQ(r.collected, 5);
  expectOnlyTheOfflineCityLookupError(r, out.str());
  EXPECT_LT(r.gameSeconds, 6 * 60.0);
  EXPECT_EQ(r.frames, static_cast<int64_t>(r.gameSeconds / opt.dt + 0.5) - 1) << "fixed frames of 0.02 s";
  // The road a player takes: the note read, the code typed, both doors used, the lift ridden.
  const std::string log = out.str();
  for (const char* step : {"clicked Splash/policy/Agree (Start)", "clicked Canvas/Menu/Start (Menu)",
                           "clicked Start (Home)", "read the note: the code is 4719", "went through CellarDoor", "rode the lift",
                           "went through StairsUp", "typed the code", "escaped with 5 relics"})
    EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;
  EXPECT_NE(log.find("DEMO SUMMARY"), std::string::npos);
  // In that order: the screens come before the level.
  EXPECT_LT(log.find("clicked Splash/policy/Agree"), log.find("clicked Canvas/Menu/Start"));
  EXPECT_LT(log.find("clicked Start (Home)"), log.find("clicked Canvas/Intro/Start"));
}

TEST(Demo, WithLevelTheBotStartsInLevel1AtOnceAndEscapes) {
  app::DemoOptions opt;
  opt.scenesDir = HE_SOURCE_DIR "/scenes";
  opt.seed = 1;
  opt.gameMinutes = 6;
  opt.fromLevel = true;
  std::ostringstream out;
  const app::DemoResult r = app::runDemo(opt, out);
  ASSERT_EQ(r.error, "");
  EXPECT_TRUE(r.escaped) << out.str();
  EXPECT_EQ(r.collected, 5);
  EXPECT_EQ(r.errorLines, 0) << out.str() << "no start screen, no city lookup";
  EXPECT_EQ(out.str().find("(Menu)"), std::string::npos) << "no screen before the level";
}

// The fair bot knows of the monster only what it sees and hears. With the monster kept dark
// and silent (every light and every sound of it off, each frame) it never runs from it nor
// hides, where the bot that knows where it is does both in the same level; both play five
// seeds.
TEST(Demo, TheFairBotReactsOnlyToAMonsterItCanSeeOrHear) {
  auto play = [](uint64_t seed, bool fair) {
    app::DemoOptions opt;
    opt.scenesDir = HE_SOURCE_DIR "/scenes";
    opt.seed = seed;
    opt.gameMinutes = 2;
    opt.fromLevel = true;
    opt.fair = fair;
    opt.onFrame = [](eng::Engine& e) {
      std::vector<eng::Light*> lights;
      e.findObjectsOfType(lights);
      for (eng::Light* l : lights) l->setEnabled(false);
      if (eng::GameObject* m = e.find("Monster")) {
        std::vector<eng::AudioSource*> sources;
        m->getComponentsInChildren(sources, true);
        for (eng::AudioSource* s : sources) s->volume = 0;
      }
    };
    std::ostringstream out;
    const app::DemoResult r = app::runDemo(opt, out);
    EXPECT_EQ(r.error, "");
    int reactions = 0;
    const std::string log = out.str();
    for (const char* what : {"DEMO hides in", "DEMO pauses to watch the reward video"})
      for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++reactions;
    return reactions;
  };
  int knowing = 0;
  for (uint64_t seed = 1; seed <= 5; ++seed) {
    knowing += play(seed, false);
    EXPECT_EQ(play(seed, true), 0) << "seed " << seed;
  }
  EXPECT_GT(knowing, 0) << "the dark, silent monster still met the bot that knows where it is";
}

TEST(Demo, AScenesFolderWithoutABuildListIsAClearError) {
  app::DemoOptions opt;
  opt.scenesDir = HE_SOURCE_DIR "/docs";
  std::ostringstream out;
  const app::DemoResult r = app::runDemo(opt, out);
  EXPECT_NE(r.error.find("build.json"), std::string::npos) << r.error;
  EXPECT_FALSE(r.escaped);
}

// A level changed in its file: the scenes folder copied to a temporary folder (the build list
// and everything it names), with level 1's objects renamed and moved.
struct LevelChange {
  const char* what;
  std::vector<std::pair<std::string, std::string>> renames;       // every mention of the name, paths included
  std::vector<std::pair<std::string, std::vector<float>>> moves;  // an object's new position
  std::vector<std::string> removals;                              // root objects taken out
  std::vector<std::string> steps;                                 // lines the bot's log must show, in order
};

eng::Json* objectNamed(eng::Json& list, const std::string& name) {
  for (eng::Json& o : list) {
    if (o.value("name", "") == name) return &o;
    if (o.contains("children"))
      if (eng::Json* c = objectNamed(o["children"], name)) return c;
  }
  return nullptr;
}

class ChangedLevel {
 public:
  explicit ChangedLevel(const LevelChange& c) {
    namespace fs = std::filesystem;
    dir_ =
        fs::temp_directory_path() / ("he-demo-level-" + std::to_string(::getpid()) + "-" + std::to_string(serial_++));
    fs::remove_all(dir_);
    fs::copy(HE_SOURCE_DIR "/scenes", dir_, fs::copy_options::recursive);
    std::ifstream in(dir_ / "level1.json");
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // A name stands alone in quotes or opens a path ("Door/Panel").
    for (const auto& [from, to] : c.renames)
      for (size_t at = 0; (at = s.find('"' + from, at)) != std::string::npos; ++at) {
        const char after = s[at + 1 + from.size()];
        if (after == '"' || after == '/') s.replace(at + 1, from.size(), to);
      }
    eng::Json level = eng::Json::parse(s);
    for (const auto& [name, position] : c.moves) {
      eng::Json* o = objectNamed(level["objects"], name);
      if (!o) {
        error = "no object " + name + " in level 1's file";
        return;
      }
      (*o)["position"] = position;
    }
    for (const std::string& name : c.removals) {
      eng::Json& list = level["objects"];
      const size_t before = list.size();
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i].value("name", "") == name) list.erase(i--);
      if (list.size() == before) error = "no root object " + name + " in level 1's file";
    }
    std::ofstream(dir_ / "level1.json") << level.dump(1);
  }
  ~ChangedLevel() { std::filesystem::remove_all(dir_); }
  std::string dir() const { return dir_.string(); }
  std::string error;

 private:
  std::filesystem::path dir_;
  static inline int serial_ = 0;
};

TEST(Demo, TheBotReadsTheLevelsPlacesFromItsFile) {
  const LevelChange changes[] = {
      {"a relic carried from the office into the hall, the stairs door moved along its wall",
       {},
       {{"RelicOffice", {-2, 0.8f, 9}}, {"StairsUp", {30.7f, -4.75f, 4}}},
       {},
       {"took RelicOffice", "went through CellarDoor", "went through StairsUp", "escaped with 5 relics"}},
      {"every relic, the note and the doors renamed",
       {{"RelicStart", "Idol A"},
        {"RelicHall1", "Idol B1"},
        {"RelicHall2", "Idol B2"},
        {"RelicHall3", "Idol B3"},
        {"RelicOffice", "Idol C"},
        {"RelicLedge", "Idol D"},
        {"RelicArchive1", "Idol E1"},
        {"RelicArchive2", "Idol E2"},
        {"RelicArchive3", "Idol E3"},
        {"NoteTrigger", "Clue"},
        {"CellarDoor", "Hatch"},
        {"StairsUp", "Ladder"},
        {"KeypadDoor", "Vault"},
        {"LockerHall", "Wardrobe"},
        {"LockerStart", "Closet"}},
       {},
       {},
       {"took Idol A", "read the note: the code is 4719", "took Idol C", "went through Hatch", "took Idol D",
        "went through Ladder", "escaped with 5 relics"}},
      {"the note carried into the start room",
       {},
       {{"NoteTrigger", {-2, 1.2f, -14}}, {"Note", {-2, 0.82f, -14}}},
       {},
       {"read the note: the code is 4719", "took RelicStart", "took RelicOffice", "typed the code",
        "escaped with 5 relics"}},
  };
  for (const LevelChange& c : changes) {
    SCOPED_TRACE(c.what);
    ChangedLevel level(c);
    ASSERT_EQ(level.error, "");
    app::DemoOptions opt;
    opt.scenesDir = level.dir();
    opt.seed = 1;
    opt.gameMinutes = 6;
    opt.fromLevel = true;
    std::ostringstream out;
    const app::DemoResult r = app::runDemo(opt, out);
    ASSERT_EQ(r.error, "") << out.str();
    EXPECT_TRUE(r.escaped) << out.str();
    EXPECT_EQ(r.relics, 5);
    EXPECT_EQ(r.collected, 5) << out.str();
    const std::string log = out.str();
    size_t after = 0;
    for (const std::string& step : c.steps) {
      const size_t at = log.find("DEMO " + step, after);
      EXPECT_NE(at, std::string::npos) << step << " (in this order)\n" << log;
      if (at != std::string::npos) after = at;
    }
  }
}

TEST(Demo, ALevelWithoutAnExitIsAClearError) {
  ChangedLevel level({"no exit", {}, {}, {"Exit"}, {}});
  ASSERT_EQ(level.error, "");
  app::DemoOptions opt;
  opt.scenesDir = level.dir();
  opt.gameMinutes = 1;
  opt.fromLevel = true;
  std::ostringstream out;
  const app::DemoResult r = app::runDemo(opt, out);
  EXPECT_EQ(r.error, "the bot cannot read level 1: no exit") << out.str();
  EXPECT_FALSE(r.escaped);
}

// The soak in short: the bot replays the level for twenty game minutes; every attempt ends (in
// an escape or a catch) and nothing writes an error line. Seed 1 meets, in one attempt, a
// monster that finds the player each time it leaves its locker: the bot must not hide there for
// the rest of the run. (The hour-long soak and its memory figures are in docs/performance.md.)
struct SoakCase {
  uint64_t seed;
  int attempts, escapes;  // at least
};

class DemoSoak : public ::testing::TestWithParam<SoakCase> {};

TEST_P(DemoSoak, ReplayingForTwentyGameMinutesKeepsGoingWithoutErrors) {
  app::DemoOptions opt;
  opt.scenesDir = HE_SOURCE_DIR "/scenes";
  opt.seed = GetParam().seed;
  opt.gameMinutes = 20;
  opt.replay = true;
  opt.printLog = false;
  std::ostringstream out;
  const app::DemoResult r = app::runDemo(opt, out);
  ASSERT_EQ(r.error, "");
  expectOnlyTheOfflineCityLookupError(r, out.str());
  EXPECT_GE(r.attempts, GetParam().attempts) << out.str();
  EXPECT_GE(r.escapes, GetParam().escapes) << out.str();
  EXPECT_EQ(r.attempts, r.escapes + r.catches + 1) << "every attempt but the last has ended";
  EXPECT_EQ(r.rssByMinute.size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DemoSoak, ::testing::Values(SoakCase{1, 6, 5}, SoakCase{2, 7, 5}));

// The executable counts heap allocations (its operator new); its summary gives them per steady
// frame after the first game minute. Read from the real program's output.
struct HeapFigure {
  bool reported = false;
  double perFrame = -1;
  long frames = 0;
  long total = -1;  // the allocations of those frames, all told
  std::string output;
};
HeapFigure heapFigureOfTheExecutable(const std::string& args = "--seed 1 --minutes 2 --level") {
  HeapFigure h;
  const std::string cmd = std::string(HE_PLAYER_ENV) + "'" HE_PLAYER "' demo " + args + " --quiet 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return h;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) h.output.append(buf, n);
  ::pclose(p);
  static const std::regex line(
      R"(\n  memory    ([0-9]+\.[0-9]+) heap allocations per steady frame after the first game minute \(([0-9]+) frames, ([0-9]+) in all\)\n)");
  std::smatch m;
  if (!std::regex_search(h.output, m, line)) return h;
  h.reported = true;
  h.perFrame = std::stod(m[1].str());
  h.frames = std::stol(m[2].str());
  h.total = std::stol(m[3].str());
  return h;
}

TEST(Demo, TheSummaryGivesHeapAllocationsPerSteadyFrame) {
  const HeapFigure h = heapFigureOfTheExecutable();
  ASSERT_TRUE(h.reported) << h.output;
  EXPECT_GE(h.perFrame, 0) << h.output;
  // Two game minutes of 0.02 s frames: the second minute's frames, less any that loaded a scene.
  EXPECT_GT(h.frames, 2500) << h.output;
  EXPECT_LE(h.frames, 3002) << h.output;  // 6,001 frames in all, the one at 60 s included
  // The figure is the total over the frames, to the two places printed.
  EXPECT_NEAR(h.perFrame, static_cast<double>(h.total) / static_cast<double>(h.frames), 0.005) << h.output;
  // The test program keeps the standard operator new: there the figure is said to be absent.
  app::DemoOptions opt;
  opt.scenesDir = HE_SOURCE_DIR "/scenes";
  opt.gameMinutes = 1.5;
  opt.fromLevel = true;
  opt.printLog = false;
  std::ostringstream out;
  const app::DemoResult r = app::runDemo(opt, out);
  EXPECT_LT(r.allocationsPerFrame, 0);
  EXPECT_NE(out.str().find("  memory    heap allocations not counted in this program\n"), std::string::npos) << out.str();
}

// A steady frame allocates nothing: the total, not the rounded figure, so that a single
// allocation in the run fails. Ten minutes of a soak each. Seed 1: five attempts (the level
// started again four times, the menu screens and Home shown between, a stamina point spent
// each time), hidings in a locker, reward videos with the monster's return, and stamina gains.
// Seed 6: a catch among them (the loose head placed, the kill camera's detach while dead).
struct HeapCase {
  const char* name;
  const char* args;
  const char* attempts;  // the summary's attempts line: the run plays what the case is for
};
class DemoHeap : public ::testing::TestWithParam<HeapCase> {};

TEST_P(DemoHeap, ASteadyFrameMakesNoHeapAllocation) {
  const HeapFigure h = heapFigureOfTheExecutable(GetParam().args);
  ASSERT_TRUE(h.reported) << h.output;
  ASSERT_NE(h.output.find(std::string("\n  attempts  ") + GetParam().attempts + "\n"), std::string::npos) << h.output;
  EXPECT_EQ(h.total, 0) << h.output;
  EXPECT_EQ(h.perFrame, 0) << h.output;
}

INSTANTIATE_TEST_SUITE_P(Soaks, DemoHeap,
                         ::testing::Values(HeapCase{"Escapes", "--seed 1 --minutes 10 --soak", "5 (escapes 4, catches 0)"},
                                           HeapCase{"ACatch", "--seed 6 --minutes 10 --soak", "5 (escapes 3, catches 1)"}),
                         [](const ::testing::TestParamInfo<HeapCase>& i) { return std::string(i.param.name); });

}  // namespace
