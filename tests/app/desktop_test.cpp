// The desktop player: the input mapping, and a screenshot of the sample level rendered under
// a virtual display that is neither blank nor uniform and has its HUD drawn.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <filesystem>

#include "app/desktop/input_map.h"
#include "app/runner.h"
#include "engine/scene/scene_file.h"
#include <fstream>
#include <sstream>
#include "engine/core/engine.h"

namespace {

SDL_Event key(SDL_Keycode k, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = k;
  return e;
}

TEST(InputMap, KeysAndButtonsBecomeActionsWithOneFrameEdges) {
  eng::Engine engine;
  app::InputMap map;
  auto& in = engine.input();
  map.handle(key(SDLK_w, true), in);
  map.handle(key(SDLK_a, true), in);
  map.handle(key(SDLK_ESCAPE, true), in);
  SDL_Event mouse{};
  mouse.type = SDL_MOUSEBUTTONDOWN;
  mouse.button.button = SDL_BUTTON_RIGHT;
  map.handle(mouse, in);
  engine.frame(0.02);
  EXPECT_EQ(in.axis("Vertical"), 1.0f);
  EXPECT_EQ(in.axis("Horizontal"), -1.0f);
  EXPECT_TRUE(in.buttonDown("Pause"));
  EXPECT_TRUE(in.buttonDown("Fire2"));
  engine.frame(0.02);
  EXPECT_FALSE(in.buttonDown("Pause")) << "an edge lasts one frame";
  EXPECT_TRUE(in.button("Fire2"));
  map.handle(key(SDLK_w, false), in);
  map.handle(key(SDLK_ESCAPE, false), in);
  map.handle(key(SDLK_LSHIFT, true), in);
  map.handle(key(SDLK_f, true), in);
  engine.frame(0.02);
  EXPECT_EQ(in.axis("Vertical"), 0.0f);
  EXPECT_TRUE(in.buttonUp("Pause"));
  EXPECT_TRUE(in.buttonDown("Sprint"));
  EXPECT_TRUE(in.buttonDown("Flashlight"));
  map.reset(in);
  engine.frame(0.02);
  EXPECT_TRUE(in.buttonUp("Sprint"));
  EXPECT_EQ(in.axis("Horizontal"), 0.0f);
  struct Case {
    SDL_Keycode k;
    const char* action;
  };
  for (Case c : {Case{SDLK_e, "Interact"}, Case{SDLK_m, "Map"}, Case{SDLK_RSHIFT, "Sprint"}, Case{SDLK_q, nullptr}})
    EXPECT_STREQ(app::actionForKey(c.k), c.action);
  // A binding from the settings file.
  EXPECT_TRUE(map.bind("Q", "Interact"));
  EXPECT_FALSE(map.bind("NoSuchKey", "Map"));
  map.handle(key(SDLK_q, true), in);
  engine.frame(0.02);
  EXPECT_TRUE(in.buttonDown("Interact"));
}

TEST(Screenshot, TheSampleLevelRendersWithItsHud) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const auto file = std::filesystem::temp_directory_path() / ("he-shot-" + std::to_string(::getpid()) + ".png");
  const std::string cmd = "cd " HE_SOURCE_DIR " && " HE_PLAYER_ENV "SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1280x720x24' " +
                          std::string(HE_PLAYER) + " --scene 1 --screenshot " + file.string() +
                          " --frames 20 >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(file.c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  long sum = 0, lo = 255, hi = 0;
  for (int i = 0; i < w * h * 3; ++i) {
    sum += px[i];
    lo = std::min<long>(lo, px[i]);
    hi = std::max<long>(hi, px[i]);
  }
  EXPECT_GT(sum, 0) << "not blank";
  EXPECT_GT(hi - lo, 100) << "not uniform";
  // The stamina bar of the HUD: yellow at canvas (40..340, 660..678).
  const unsigned char* bar = px + (669 * w + 100) * 3;
  EXPECT_GT(bar[0], 150);
  EXPECT_GT(bar[1], 130);
  EXPECT_LT(bar[2], 100);
  // The level is dark: most of the picture is near black.
  int dark = 0;
  for (int i = 0; i < w * h; ++i) dark += px[i * 3] < 40 && px[i * 3 + 1] < 40 && px[i * 3 + 2] < 40;
  EXPECT_GT(dark, w * h / 2);
  stbi_image_free(px);
  std::filesystem::remove(file);
}

TEST(Record, ARecordedPlayReplaysHeadlessToTheSameState) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  app::registerAllTypes();
  const auto dir = std::filesystem::temp_directory_path() / ("he-rec-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string rec = (dir / "rec.json").string(), end = (dir / "end.json").string();
  const std::string cmd = "cd " HE_SOURCE_DIR " && " HE_PLAYER_ENV "SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1280x720x24' " +
                          std::string(HE_PLAYER) +
                          " --scene 1 --frames 150 --record " + rec + " --dump " + end +
                          " --inject 5:click:Canvas/Intro/Start,10:down:w,20:down:shift,60:up:shift,70:down:d,"
                          "90:up:d,120:up:w >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ostringstream out;
  ASSERT_EQ(app::runScenario(rec, out), 0) << out.str();
  std::string replayed;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);)
    if (auto at = line.find("] DUMP "); at != std::string::npos) replayed = line.substr(at + 7);
  eng::Json played;
  ASSERT_EQ(eng::readJsonFile(end, played), "");
  const eng::Json again = eng::Json::parse(replayed);
  EXPECT_EQ(played, again);
  // The play did something: the player walked away from where level 1 puts it.
  eng::Json level;
  ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/level1.json", level), "");
  double startZ = 0;
  for (const auto& o : level["objects"])
    if (o["name"] == "Player") startZ = o["position"][2].get<double>();
  bool found = false;
  for (const auto& o : again) {
    if (o["path"] == "Player") {
      found = true;
      EXPECT_GT(std::abs(o["position"][2].get<double>() - startZ), 1.0);
    }
  }
  EXPECT_TRUE(found);
  std::filesystem::remove_all(dir);
}

// Mouse clicks at window points in the menu: the credits open from their button, and a click
// where Quit is drawn under the open credits goes to their Back (drawn on top), twice over;
// the game never quits. The recorded play names each click's button.
TEST(PointerClicks, GoToTheTopmostButtonUnderThePointer) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const auto dir = std::filesystem::temp_directory_path() / ("he-click-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string rec = (dir / "rec.json").string(), end = (dir / "end.json").string();
  // Canvas centres: Credits (640, 418), Quit (640, 488), where Credits/Back also lies.
  const std::string cmd = "cd " HE_SOURCE_DIR " && " HE_PLAYER_ENV "SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1280x720x24' " +
                          std::string(HE_PLAYER) +
                          " --scene Menu --frames 180 --record " + rec + " --dump " + end +
                          " --inject 10:mouse:640:418,40:mouse:640:488,80:mouse:640:418,120:mouse:640:488,"
                          "150:mouse:20:20 >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  eng::Json doc;
  ASSERT_EQ(eng::readJsonFile(rec, doc), "");
  std::vector<std::string> clicks;
  for (const auto& entry : doc["timeline"])
    if (entry.contains("click")) clicks.push_back(entry["click"].get<std::string>());
  EXPECT_EQ(clicks, (std::vector<std::string>{"Canvas/Menu/Credits", "Canvas/Credits/Back", "Canvas/Menu/Credits",
                                              "Canvas/Credits/Back"}))
      << "the click on empty ground reaches nothing";
  EXPECT_EQ(doc["settings"]["frames"], 180) << "the game did not quit";
  // The pointer's clicks replay headless, by their buttons, to the same end.
  app::registerAllTypes();
  std::ostringstream out;
  ASSERT_EQ(app::runScenario(rec, out), 0) << out.str();
  EXPECT_NE(out.str().find("errors=0"), std::string::npos) << out.str();
  std::string replayed;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);)
    if (auto at = line.find("] DUMP "); at != std::string::npos) replayed = line.substr(at + 7);
  eng::Json played;
  ASSERT_EQ(eng::readJsonFile(end, played), "");
  EXPECT_EQ(played, eng::Json::parse(replayed));
  std::filesystem::remove_all(dir);
}

// Every scene of the build list, as the player shows it with the simulated host: a picture
// that is neither blank nor one colour.
class SceneShot : public ::testing::TestWithParam<std::string> {};

TEST_P(SceneShot, RendersAPictureThatIsNotBlank) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const auto file = std::filesystem::temp_directory_path() /
                    ("he-scene-" + std::to_string(::getpid()) + "-" + std::to_string(std::hash<std::string>{}(GetParam())) + ".png");
  const std::string cmd = "cd " HE_SOURCE_DIR " && " HE_PLAYER_ENV "SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1280x720x24' " +
                          std::string(HE_PLAYER) + " --scene '" + GetParam() +
                          "' --settings settings/play.json --screenshot " + file.string() + " --frames 40 >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(file.c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  long lo = 255, hi = 0, lit = 0;
  for (int i = 0; i < w * h * 3; ++i) {
    lo = std::min<long>(lo, px[i]);
    hi = std::max<long>(hi, px[i]);
    lit += px[i] > 60;
  }
  EXPECT_GT(hi - lo, 100) << GetParam() << ": not one colour";
  EXPECT_GT(lit, w * h / 200) << GetParam() << ": something is drawn";
  stbi_image_free(px);
  std::filesystem::remove(file);
}

std::vector<std::string> buildListNames() {
  std::vector<std::string> names;
  eng::Json doc;
  if (eng::readJsonFile(HE_SOURCE_DIR "/scenes/build.json", doc).empty())
    for (const auto& s : doc["scenes"]) names.push_back(s["name"].get<std::string>());
  return names;
}

INSTANTIATE_TEST_SUITE_P(BuildList, SceneShot, ::testing::ValuesIn(buildListNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                           std::string n = "Scene_" + i.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace

namespace {

// Level 1 locks the pointer at its start while its intro panel waits for Start: the panel
// still takes the pointer and the keys. Enter clicks its only button, and so does a mouse
// click at the button's centre (canvas 640, 470).
class IntroPanel : public ::testing::TestWithParam<const char*> {};

TEST_P(IntroPanel, TakesEnterAndTheMouseWhileTheLevelLocksThePointer) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const auto dir = std::filesystem::temp_directory_path() / ("he-intro-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string end = (dir / "end.json").string();
  const std::string cmd = "cd " HE_SOURCE_DIR " && " HE_PLAYER_ENV "SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1280x720x24' " +
                          std::string(HE_PLAYER) + " --scene 1 --frames 60 --dump " + end + " --inject " + GetParam() +
                          " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  eng::Json doc;
  ASSERT_EQ(eng::readJsonFile(end, doc), "");
  bool found = false;
  for (const auto& o : doc)
    if (o["path"] == "Canvas/Intro") {
      found = true;
      EXPECT_FALSE(o["active"].get<bool>()) << "the intro panel closed";
    }
  EXPECT_TRUE(found);
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Input, IntroPanel, ::testing::Values("10:down:enter,11:up:enter", "10:mouse:640:470"));

}  // namespace
