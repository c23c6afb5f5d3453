// The headless demo end to end: with a fixed seed the bot starts at the first screen, goes
// through the policy prompt, the menu and Home as a player does, then plays level 1 through
// the input actions only, from the intro panel to the exit, and escapes.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>

#include "app/demo.h"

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

TEST(Demo, AScenesFolderWithoutABuildListIsAClearError) {
  app::DemoOptions opt;
  opt.scenesDir = HE_SOURCE_DIR "/docs";
  std::ostringstream out;
  const app::DemoResult r = app::runDemo(opt, out);
  EXPECT_NE(r.error.find("build.json"), std::string::npos) << r.error;
  EXPECT_FALSE(r.escaped);
}

// The soak in short: the bot replays the level for ten game minutes; every attempt ends (in
// an escape or a catch) and nothing writes an error line. (The hour-long soak and its memory
// figures are in docs/performance.md.)
TEST(Demo, ReplayingForTenGameMinutesKeepsGoingWithoutErrors) {
  app::DemoOptions opt;
  opt.scenesDir = HE_SOURCE_DIR "/scenes";
  opt.seed = 1;
  opt.gameMinutes = 10;
  opt.replay = true;
  opt.printLog = false;
  std::ostringstream out;
  const app::DemoResult r = app::runDemo(opt, out);
  ASSERT_EQ(r.error, "");
  expectOnlyTheOfflineCityLookupError(r, out.str());
  EXPECT_GE(r.attempts, 4) << out.str();
  EXPECT_GE(r.escapes, 2) << out.str();
  EXPECT_EQ(r.attempts, r.escapes + r.catches + 1) << "every attempt but the last has ended";
  EXPECT_EQ(r.rssByMinute.size(), 10u);
}

// The executable counts heap allocations (its operator new); its summary gives them per steady
// frame after the first game minute. Read from the real program's output.
struct HeapFigure {
  bool reported = false;
  double perFrame = -1;
  long frames = 0;
  std::string output;
};
HeapFigure heapFigureOfTheExecutable() {
  HeapFigure h;
  const std::string cmd = std::string(HE_PLAYER_ENV) + "'" HE_PLAYER "' demo --seed 1 --minutes 2 --level --quiet 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return h;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) h.output.append(buf, n);
  ::pclose(p);
  static const std::regex line(
      R"(\n  memory    ([0-9]+\.[0-9]+) heap allocations per steady frame after the first game minute \(([0-9]+) frames\)\n)");
  std::smatch m;
  if (!std::regex_search(h.output, m, line)) return h;
  h.reported = true;
  h.perFrame = std::stod(m[1].str());
  h.frames = std::stol(m[2].str());
  return h;
}

TEST(Demo, TheSummaryGivesHeapAllocationsPerSteadyFrame) {
  const HeapFigure h = heapFigureOfTheExecutable();
  ASSERT_TRUE(h.reported) << h.output;
  EXPECT_GE(h.perFrame, 0) << h.output;
  // Two game minutes of 0.02 s frames: the second minute's frames, less any that loaded a scene.
  EXPECT_GT(h.frames, 2500) << h.output;
  EXPECT_LE(h.frames, 3002) << h.output;  // 6,001 frames in all, the one at 60 s included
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

#ifdef HE_EXPECT_ZERO_ALLOCATIONS
// A steady frame allocates nothing. Built with -DHE_EXPECT_ZERO_ALLOCATIONS=ON (off until the
// frame loop's allocations are gone; docs/performance.md).
TEST(Demo, ASteadyFrameMakesNoHeapAllocation) {
  const HeapFigure h = heapFigureOfTheExecutable();
  ASSERT_TRUE(h.reported) << h.output;
  EXPECT_EQ(h.perFrame, 0) << h.output;
}
#endif

}  // namespace
