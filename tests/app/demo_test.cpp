// The headless demo end to end: with a fixed seed the bot starts at the first screen, goes
// through the policy prompt, the menu and Home as a player does, then plays level 1 through
// the input actions only, from the intro panel to the exit, and escapes.
#include <gtest/gtest.h>

#include <sstream>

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

}  // namespace
