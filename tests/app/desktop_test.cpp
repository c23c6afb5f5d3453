// The desktop player: the input mapping, and a screenshot of the sample level rendered under
// a virtual display that is neither blank nor uniform and has its HUD drawn.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <tuple>

#include "app/desktop/input_map.h"
#include "app/runner.h"
#include "engine/scene/scene_file.h"
#include <fstream>
#include <sstream>
#include "engine/core/engine.h"
#include "engine/media/ui.h"

namespace {

// The player under a virtual display, started in `dir` with `args` (output discarded).
std::string playerCommand(const std::string& dir, const std::string& args) {
  return "cd " + dir + " && " HE_PLAYER_ENV "SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1280x720x24' " +
         std::string(HE_PLAYER) + " " + args + " >/dev/null 2>&1";
}

// The last state dump a scenario run printed ("[frame] DUMP {...}"); null when there is none.
eng::Json lastDump(const std::string& output) {
  std::string dump;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (auto at = line.find("] DUMP "); at != std::string::npos) dump = line.substr(at + 7);
  return dump.empty() ? eng::Json() : eng::Json::parse(dump);
}

SDL_Event key(SDL_Keycode k, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = k;
  return e;
}

// Sideways mouse motion while the pointer is locked turns as the turn axis does, in proportion
// to the pointer's speed (800 px/s for a full turn here), and only where no key turns.
struct MouseTurnCase {
  const char* what;
  bool on, locked;
  SDL_Keycode held;  // SDLK_UNKNOWN: none
  int xrel;          // pixels in one frame of 0.02 s
  float axis;
};
class MouseTurnTest : public ::testing::TestWithParam<MouseTurnCase> {};

TEST_P(MouseTurnTest, MotionDrivesTheTurnAxisForOneFrame) {
  const MouseTurnCase& c = GetParam();
  eng::Engine engine;
  app::InputMap map;
  auto& in = engine.input();
  map.setMouseTurn(c.on, 800);
  if (c.held != SDLK_UNKNOWN) map.handle(key(c.held, true), in);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  for (int part : {c.xrel / 2, c.xrel - c.xrel / 2}) {  // two events in one frame add up
    motion.motion.xrel = part;
    map.handle(motion, in);
  }
  map.frameMouse(0.02f, c.locked, in);
  engine.frame(0.02);
  EXPECT_NEAR(in.axis("Horizontal"), c.axis, 1e-5f) << c.what;
  map.frameMouse(0.02f, c.locked, in);  // a frame without motion
  engine.frame(0.02);
  EXPECT_NEAR(in.axis("Horizontal"), c.held == SDLK_d ? 1.0f : 0.0f, 1e-5f) << c.what << ": the frame after";
}

INSTANTIATE_TEST_SUITE_P(
    Table, MouseTurnTest,
    ::testing::Values(MouseTurnCase{"right, half speed", true, true, SDLK_UNKNOWN, 8, 0.5f},
                      MouseTurnCase{"left, a quarter", true, true, SDLK_UNKNOWN, -4, -0.25f},
                      MouseTurnCase{"a flick is a full turn, no more", true, true, SDLK_UNKNOWN, -90, -1.0f},
                      MouseTurnCase{"pointer free (a menu)", true, false, SDLK_UNKNOWN, 8, 0.0f},
                      MouseTurnCase{"switched off", false, true, SDLK_UNKNOWN, 8, 0.0f},
                      MouseTurnCase{"a turn key wins", true, true, SDLK_d, -8, 1.0f}));

// The input a player switches to, for the hints: keys, clicks and real mouse motion are the
// keyboard's, a pad's buttons and a pushed stick the gamepad's; releases, a stick at rest,
// a nudged mouse and the mouse events made of a finger switch nothing.
struct KindCase {
  const char* what;
  SDL_Event ev;
  std::optional<eng::InputKind> kind;
};
SDL_Event event(Uint32 type, const std::function<void(SDL_Event&)>& set = {}) {
  SDL_Event e{};
  e.type = type;
  if (set) set(e);
  return e;
}
class InputKindTest : public ::testing::TestWithParam<KindCase> {};
TEST_P(InputKindTest, TheEventDecidesOrLeavesTheInputAsItWas) {
  EXPECT_EQ(app::inputKindOf(GetParam().ev), GetParam().kind) << GetParam().what;
}
INSTANTIATE_TEST_SUITE_P(
    Table, InputKindTest,
    ::testing::Values(
        KindCase{"a key", key(SDLK_e, true), eng::InputKind::Keyboard},
        KindCase{"a key let go", key(SDLK_e, false), std::nullopt},
        KindCase{"a click", event(SDL_MOUSEBUTTONDOWN), eng::InputKind::Keyboard},
        KindCase{"a tap made a click", event(SDL_MOUSEBUTTONDOWN, [](SDL_Event& e) { e.button.which = SDL_TOUCH_MOUSEID; }),
                 std::nullopt},
        KindCase{"the mouse moved", event(SDL_MOUSEMOTION, [](SDL_Event& e) { e.motion.xrel = 12; }), eng::InputKind::Keyboard},
        KindCase{"the mouse nudged", event(SDL_MOUSEMOTION, [](SDL_Event& e) { e.motion.xrel = 1; }), std::nullopt},
        KindCase{"a finger's motion made mouse motion",
                 event(SDL_MOUSEMOTION, [](SDL_Event& e) { e.motion.which = SDL_TOUCH_MOUSEID; e.motion.xrel = 40; }), std::nullopt},
        KindCase{"a pad's button", event(SDL_CONTROLLERBUTTONDOWN), eng::InputKind::Gamepad},
        KindCase{"a pad's button let go", event(SDL_CONTROLLERBUTTONUP), std::nullopt},
        KindCase{"a stick pushed", event(SDL_CONTROLLERAXISMOTION, [](SDL_Event& e) { e.caxis.value = -20000; }), eng::InputKind::Gamepad},
        KindCase{"a stick at rest", event(SDL_CONTROLLERAXISMOTION, [](SDL_Event& e) { e.caxis.value = 3000; }), std::nullopt},
        KindCase{"a finger", event(SDL_FINGERDOWN), std::nullopt}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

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
  const std::string cmd = playerCommand(HE_SOURCE_DIR, "--scene 1 --screenshot " + file.string() + " --frames 20");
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
  const auto dir = std::filesystem::temp_directory_path() / ("he-rec-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string rec = (dir / "rec.json").string(), end = (dir / "end.json").string();
  const std::string cmd = playerCommand(HE_SOURCE_DIR, "--scene 1 --frames 150 --record " + rec + " --dump " + end +
                                        " --inject 5:click:Canvas/Intro/Start,10:down:w,20:down:shift,60:up:shift,"
                                        "70:down:d,90:up:d,120:up:w");
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ostringstream out;
  ASSERT_EQ(app::runScenario(rec, out), 0) << out.str();
  eng::Json played;
  ASSERT_EQ(eng::readJsonFile(end, played).message(), "");
  const eng::Json again = lastDump(out.str());
  EXPECT_EQ(played, again);
  // The play did something: the player walked away from where level 1 puts it.
  eng::Json level;
  ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/level1.json", level).message(), "");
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
  const std::string cmd = playerCommand(HE_SOURCE_DIR, "--scene Menu --frames 180 --record " + rec + " --dump " + end +
                                        " --inject 10:mouse:640:418,40:mouse:640:488,80:mouse:640:418,"
                                        "120:mouse:640:488,150:mouse:20:20");
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  eng::Json doc;
  ASSERT_EQ(eng::readJsonFile(rec, doc).message(), "");
  std::vector<std::string> clicks;
  for (const auto& entry : doc["timeline"])
    if (entry.contains("click")) clicks.push_back(entry["click"].get<std::string>());
  EXPECT_EQ(clicks, (std::vector<std::string>{"Canvas/Menu/Credits", "Canvas/Credits/Back", "Canvas/Menu/Credits",
                                              "Canvas/Credits/Back"}))
      << "the click on empty ground reaches nothing";
  EXPECT_EQ(doc["settings"]["frames"], 180) << "the game did not quit";
  // The pointer's clicks replay headless, by their buttons, to the same end.
  std::ostringstream out;
  ASSERT_EQ(app::runScenario(rec, out), 0) << out.str();
  EXPECT_NE(out.str().find("errors=0"), std::string::npos) << out.str();
  eng::Json played;
  ASSERT_EQ(eng::readJsonFile(end, played).message(), "");
  EXPECT_EQ(played, lastDump(out.str()));
  std::filesystem::remove_all(dir);
}

// Every scene of the build list, as the player shows it with the simulated host: a picture
// that is neither blank nor one colour.
class SceneShot : public ::testing::TestWithParam<std::string> {};

TEST_P(SceneShot, RendersAPictureThatIsNotBlank) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const auto file = std::filesystem::temp_directory_path() /
                    ("he-scene-" + std::to_string(::getpid()) + "-" + std::to_string(std::hash<std::string>{}(GetParam())) + ".png");
  const std::string cmd = playerCommand(HE_SOURCE_DIR, "--scene '" + GetParam() + "' --settings settings/play.json --screenshot " +
                                                           file.string() + " --frames 40");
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
  if (eng::readJsonFile(HE_SOURCE_DIR "/scenes/build.json", doc).ok())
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
  const std::string cmd = playerCommand(HE_SOURCE_DIR, "--scene 1 --frames 60 --dump " + end + " --inject " + GetParam());
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  eng::Json doc;
  ASSERT_EQ(eng::readJsonFile(end, doc).message(), "");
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

// What a player sees at fixed moments of level 1, on both GL contexts at high quality: the
// player (and the monster) placed in a copy of the scenes, the picture compared at world points
// projected through the camera that rendered it.
namespace {

struct Placement {
  const char* path;
  eng::Vec3 position;
  float yaw;  // degrees
};

struct Shot {
  std::vector<unsigned char> px;
  int w = 0, h = 0;
  eng::Mat4 viewProj{1};
  eng::Json state;  // the dump at the frame shown

  /// Where an object was when the picture was taken.
  eng::Vec3 positionOf(const std::string& path) const {
    for (const auto& o : state)
      if (o["path"] == path) return {o["position"][0].get<float>(), o["position"][1].get<float>(), o["position"][2].get<float>()};
    ADD_FAILURE() << "no object " << path;
    return {};
  }

  /// The mean colour of a (2r+1)^2 patch around where `p` lands on the picture.
  eng::Vec3 colourAt(eng::Vec3 p, int r = 4) const {
    const glm::vec4 c = viewProj * glm::vec4(p, 1);
    const int x = static_cast<int>((c.x / c.w + 1) * 0.5f * static_cast<float>(w));
    const int y = static_cast<int>((1 - c.y / c.w) * 0.5f * static_cast<float>(h));
    eng::Vec3 sum{0};
    int n = 0;
    for (int yy = std::max(y - r, 0); yy <= std::min(y + r, h - 1); ++yy)
      for (int xx = std::max(x - r, 0); xx <= std::min(x + r, w - 1); ++xx, ++n) {
        const unsigned char* q = &px[(static_cast<size_t>(yy) * w + xx) * 3];
        sum += eng::Vec3(q[0], q[1], q[2]);
      }
    return n ? sum / static_cast<float>(n) : sum;
  }
  float lumAt(eng::Vec3 p) const { return glm::dot(colourAt(p), eng::Vec3(0.2126f, 0.7152f, 0.0722f)); }
};

// Level 1 with the placements applied (and `edit`, when given, applied to its objects), played
// for a few frames after Start, at high quality.
bool shoot(const std::vector<Placement>& places, bool gles, const std::string& inject, Shot& shot,
           const std::function<void(eng::Json& objects)>& edit = {}, const std::string& quality = "high") {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("he-moment-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy(HE_SOURCE_DIR "/scenes", dir / "scenes", fs::copy_options::recursive);
  eng::Json level;
  if (!eng::readJsonFile((dir / "scenes/level1.json").string(), level).ok()) return false;
  for (const Placement& p : places)
    for (auto& o : level["objects"])
      if (o["name"] == p.path) {
        o["position"] = {p.position.x, p.position.y, p.position.z};
        o["rotation"] = {0, p.yaw, 0};
      }
  if (edit) edit(level["objects"]);
  std::ofstream(dir / "scenes/level1.json") << level.dump();
  std::ofstream(dir / "settings.json") << R"({"host": "simulated", "quality": ")" + quality + R"(", "seed": 1})";
  const std::string png = (dir / "shot.png").string(), dump = (dir / "dump.json").string();
  const std::string cmd = playerCommand(dir.string(), std::string(gles ? "--gles " : "") +
                                                          "--scene 1 --settings settings.json --inject 3:click:Canvas/Intro/Start" +
                                                          inject + " --frames 14 --screenshot " + png + " --dump " + dump);
  if (std::system(cmd.c_str()) != 0) return false;
  int n = 0;
  unsigned char* px = stbi_load(png.c_str(), &shot.w, &shot.h, &n, 3);
  if (!px) return false;
  shot.px.assign(px, px + static_cast<size_t>(shot.w) * shot.h * 3);
  stbi_image_free(px);
  if (!eng::readJsonFile(dump, shot.state).ok()) return false;
  bool found = false;
  for (const auto& o : shot.state)
    if (o["path"] == "Main Camera") {
      const eng::Vec3 eye(o["position"][0].get<float>(), o["position"][1].get<float>(), o["position"][2].get<float>());
      const eng::Quat q = eng::eulerDegrees(
          {o["rotation"][0].get<float>(), o["rotation"][1].get<float>(), o["rotation"][2].get<float>()});
      const eng::Vec3 fwd = q * eng::kForward, up = q * eng::kUp;
      shot.viewProj = glm::perspectiveLH_NO(glm::radians(60.0f), static_cast<float>(shot.w) / static_cast<float>(shot.h),
                                            0.1f, 200.0f) *
                      glm::lookAtLH(eye, eye + fwd, up);
      found = true;
    }
  fs::remove_all(dir);
  return found;
}

class Moment : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  }
};

// The monster far off in the office, so that it neither shows nor stirs the picture.
constexpr Placement kMonsterAway{"Monster", {12, 0, 13}, 0};

TEST_P(Moment, TheFlashlightConeIsBrightestAtItsCentreAndFadesPastItsRim) {
  // Facing the hall's north wall 3.2 m away; the relic of that corner moved out of the way.
  Shot s;
  ASSERT_TRUE(shoot({{"Player", {-5.8f, 0, 12.3f}, 0}, kMonsterAway, {"RelicHall1", {-14, 0.8f, 11}, 0}}, GetParam(), "", s));
  // The flashlight sits at the player's right shoulder: its axis meets the wall at (-5.5, 1.4),
  // just behind the player's head as the camera sees it; the points are off that axis by
  // about 8 degrees (right), 17 and 27 degrees (up and left), the cone's edge being at 20.
  const float centre = s.lumAt({-5.05f, 1.6f, 15.75f});
  const float rim = s.lumAt({-6.19f, 2.09f, 15.75f});
  const float outside = s.lumAt({-6.65f, 2.55f, 15.75f});
  EXPECT_GT(centre, rim * 1.2f) << centre << " " << rim;
  EXPECT_GT(rim, outside * 1.2f) << rim << " " << outside;
  EXPECT_GT(centre, 60) << "the centre is plainly lit";

  // With the flashlight switched off the same spot is dark.
  Shot off;
  ASSERT_TRUE(shoot({{"Player", {-5.8f, 0, 12.3f}, 0}, kMonsterAway, {"RelicHall1", {-14, 0.8f, 11}, 0}}, GetParam(),
                    ",6:down:f,7:up:f", off));
  EXPECT_LT(off.lumAt({-5.05f, 1.6f, 15.75f}), centre * 0.4f);
}

TEST_P(Moment, APillarInTheConeShadowsTheWallBehindIt) {
  // Facing west at the hall's west pillar; the flashlight at the right shoulder (z about 10.7)
  // throws the pillar's shadow onto the wall 7 m off (z about 10.5 to 12.3); the camera, over
  // that shoulder, sees its right part beside the pillar, which hides z about 10.3 to 11.6.
  Shot s;
  ASSERT_TRUE(shoot({{"Player", {-0.5f, 0, 10.4f}, -90}, kMonsterAway}, GetParam(), "", s));
  const float behind = s.lumAt({-7.8f, 1.4f, 12.0f});
  const float beside = s.lumAt({-7.8f, 1.4f, 9.4f});
  EXPECT_LT(behind, beside * 0.45f) << behind << " " << beside;
  EXPECT_GT(beside, 40) << "beside the shadow the wall is lit";
}

TEST_P(Moment, TheMonsterSixMetresAheadStandsOutFromTheWallBehindIt) {
  Shot s;
  // The monster 6 m ahead and a little right, clear of the player's head as the camera sees it;
  // it may have taken a step of its patrol by the frame shown.
  ASSERT_TRUE(shoot({{"Player", {0, 0, 8.5f}, 0}, {"Monster", {1.0f, 0, 14.4f}, 180}}, GetParam(), "", s));
  const eng::Vec3 at = s.positionOf("Monster");
  EXPECT_NEAR(glm::distance(at, s.positionOf("Player")), 6.0f, 0.5f);
  const eng::Vec3 monster = s.colourAt(at + eng::Vec3(0, 1.1f, 0));
  const eng::Vec3 beside = s.colourAt({at.x + 1.4f, 1.1f, 15.75f});
  const eng::Vec3 d = glm::abs(monster - beside);
  EXPECT_GT(d.x + d.y + d.z, 45) << monster.x << "," << monster.y << "," << monster.z << " vs " << beside.x << ","
                                 << beside.y << "," << beside.z;
  // Lit by the flashlight, it reads as a red body, not a shadow.
  EXPECT_GT(monster.x, monster.z + 10);
}

// The monster standing 6 m ahead in the cone (its walking switched off, so it faces the player):
// where the picture turns redder than the same moment with its body hidden, its shape is a
// figure's: much taller than wide, a head row narrower than its shoulders, head to feet.
TEST_P(Moment, TheMonsterSixMetresAheadHasAHumanSilhouette) {
  const auto stand = [](bool hidden) {
    return [hidden](eng::Json& objects) {
      for (auto& o : objects)
        if (o["name"] == "Monster") {
          for (auto& c : o["components"])
            if (c["type"] == "Monster" || c["type"] == "NavMeshAgent") c["enabled"] = false;
          for (auto& child : o["children"])
            if (child["name"] == "Body")
              for (auto& c : child["components"])
                if (c["type"] == "SkinnedMeshRenderer") c["enabled"] = !hidden;
        }
    };
  };
  const std::vector<Placement> places{{"Player", {0, 0, 8.5f}, 0}, {"Monster", {1.0f, 0, 14.5f}, 180}};
  Shot with, without;
  ASSERT_TRUE(shoot(places, GetParam(), "", with, stand(false)));
  ASSERT_TRUE(shoot(places, GetParam(), "", without, stand(true)));
  ASSERT_EQ(with.w, without.w);
  const eng::Vec3 at = with.positionOf("Monster");
  EXPECT_NEAR(glm::distance(at, with.positionOf("Player")), 6.0f, 0.3f);
  // Search a window around where the monster stands, 1.5 m to each side and 3 m up.
  auto pixel = [&](eng::Vec3 p) {
    const glm::vec4 c = with.viewProj * glm::vec4(p, 1);
    return glm::ivec2(static_cast<int>((c.x / c.w + 1) * 0.5f * static_cast<float>(with.w)),
                      static_cast<int>((1 - c.y / c.w) * 0.5f * static_cast<float>(with.h)));
  };
  const glm::ivec2 lo = glm::max(pixel(at + eng::Vec3(-1.5f, 3.0f, 0)), glm::ivec2(0));
  const glm::ivec2 hi = glm::min(pixel(at + eng::Vec3(1.5f, 0, 0)), glm::ivec2(with.w - 1, with.h - 1));
  ASSERT_LT(lo.x, hi.x);
  ASSERT_LT(lo.y, hi.y);
  std::vector<int> rowWidth(static_cast<size_t>(with.h), 0);
  int top = with.h, bottom = -1, left = with.w, right = -1;
  int count = 0;
  for (int y = lo.y; y <= hi.y; ++y)
    for (int x = lo.x; x <= hi.x; ++x) {
      const size_t i = (static_cast<size_t>(y) * with.w + x) * 3;
      // Its red skin against the beige wall and the grey floor; its shadow darkens those
      // without reddening them, and the grain stays well below this.
      const int redder = (with.px[i] - with.px[i + 1]) - (without.px[i] - without.px[i + 1]);
      if (redder < 25) continue;
      ++rowWidth[static_cast<size_t>(y)];
      top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
      ++count;
    }
  ASSERT_GT(count, 200) << "the monster shows";
  const int height = bottom - top + 1, width = right - left + 1;
  EXPECT_GT(height, width * 2) << height << " x " << width << ": taller than wide";
  EXPECT_GT(static_cast<float>(height), 0.8f * static_cast<float>(pixel(at).y - pixel(at + eng::Vec3(0, 2.4f, 0)).y))
      << "the whole figure, head to feet";
  // Widest rows of the head (the top tenth) and of the shoulders (a fifth to a third down).
  auto widest = [&](float from, float to) {
    int m = 0;
    for (int y = top + static_cast<int>(from * height); y <= top + static_cast<int>(to * height); ++y) m = std::max(m, rowWidth[static_cast<size_t>(y)]);
    return m;
  };
  const int head = widest(0.0f, 0.1f), shoulders = widest(0.18f, 0.35f);
  EXPECT_GT(head, 0);
  EXPECT_LT(head * 2, shoulders) << "head " << head << " px, shoulders " << shoulders << " px";
}

// Caught: the kill camera takes the view at once and frames the monster, lit, over its victim;
// the monster's body fills a good part of the picture (where it differs from the same moment
// with the body hidden), around the middle of the view.
TEST_P(Moment, TheKillCameraShowsTheMonster) {
  const auto body = [](bool shown) {
    return [shown](eng::Json& objects) {
      for (auto& o : objects)
        if (o["name"] == "Monster")
          for (auto& child : o["children"])
            if (child["name"] == "Body")
              for (auto& c : child["components"])
                if (c["type"] == "SkinnedMeshRenderer") c["enabled"] = shown;
    };
  };
  const std::vector<Placement> places{{"Player", {0, 0, 8.5f}, 0}, {"Monster", {0.3f, 0, 9.5f}, 180}};
  Shot with, without;
  ASSERT_TRUE(shoot(places, GetParam(), "", with, body(true)));
  ASSERT_TRUE(shoot(places, GetParam(), "", without, body(false)));
  // The view is the kill camera's: in front of the monster, not behind the player's back.
  const eng::Vec3 monster = with.positionOf("Monster"), eye = with.positionOf("Main Camera");
  const eng::Vec3 facing = eng::eulerDegrees({0, 180, 0}) * eng::kForward;
  EXPECT_GT(glm::dot(eye - monster, facing), 1.5f) << "the camera stands in front of the monster";
  // Whether the body changes the picture at a pixel.
  const auto differs = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * with.w + x) * 3;
    int d = 0;
    for (int k = 0; k < 3; ++k) d += std::abs(with.px[i + k] - without.px[i + k]);
    return d >= 40;
  };
  long changed = 0;
  for (int y = 0; y < with.h; ++y)
    for (int x = 0; x < with.w; ++x) changed += differs(x, y);
  ASSERT_GT(changed, static_cast<long>(with.w) * with.h / 40) << "the monster fills a good part of the view";
  // Where the monster's chest lands: around the middle of the view. (The changed pixels' centre
  // would also count the body's shadow on the flashlit wall beside it, and the victim stands in
  // front of part of the body, so neither says much about the framing.)
  const glm::vec4 c = with.viewProj * glm::vec4(monster + eng::Vec3(0, 1.2f, 0), 1);
  ASSERT_GT(c.w, 0) << "the monster is in front of the camera";
  const int cx = static_cast<int>((c.x / c.w + 1) * 0.5f * static_cast<float>(with.w));
  const int cy = static_cast<int>((1 - c.y / c.w) * 0.5f * static_cast<float>(with.h));
  EXPECT_GT(cx, with.w / 4);
  EXPECT_LT(cx, with.w * 3 / 4);
  EXPECT_GT(cy, with.h / 6);
  EXPECT_LT(cy, with.h * 3 / 4);
}

INSTANTIATE_TEST_SUITE_P(Contexts, Moment, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "GLES3" : "GL33"; });

// A HUD text over the brightest spot of the view (a lamp's glare, its bloom, the flashlight's
// spot) stands on a dark backing: beside its first letter, inside the backing, the picture is
// far darker than the same spot without the text. On both contexts and both qualities.
class HudGlare : public ::testing::TestWithParam<std::tuple<bool, const char*>> {
 protected:
  void SetUp() override {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  }
};

float lumAt(const Shot& s, int x, int y) {
  const unsigned char* q = &s.px[(static_cast<size_t>(y) * s.w + x) * 3];
  return 0.2126f * q[0] + 0.7152f * q[1] + 0.0722f * q[2];
}
// The mean brightness of the picture in [x0, x1) x [y0, y1).
float meanLum(const Shot& s, int x0, int y0, int x1, int y1) {
  float sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) sum += lumAt(s, x, y);
  return sum / static_cast<float>((x1 - x0) * (y1 - y0));
}

TEST_P(HudGlare, AHudTextOverTheBrightestSpotStandsOnADarkBacking) {
  const auto [gles, quality] = GetParam();
  // The level's own HUD hidden, and a text of the HUD's kind put where the caller says.
  auto hud = [](const eng::UIRect* probe) {
    return [probe](eng::Json& objects) {
      for (auto& o : objects) {
        if (o["name"] != "Canvas") continue;
        for (auto& c : o["children"])
          if (c["name"] == "HUD") c["active"] = false;
        if (probe)
          o["children"].push_back({{"name", "Probe"},
                                   {"components",
                                    {{{"type", "Text"},
                                      {"rect", {probe->x, probe->y, probe->w, probe->h}},
                                      {"text", "Find the 5 relics"},
                                      {"fontSize", 22}}}}});
      }
    };
  };
  const std::vector<Placement> places{kMonsterAway};
  Shot bare;
  ASSERT_TRUE(shoot(places, gles, "", bare, hud(nullptr), quality));
  ASSERT_EQ(bare.w, 1280);  // canvas pixels are picture pixels
  // The brightest 8 x 16 patch of the upper part of the view, where the ceiling lamps are.
  int bx = 0, by = 0;
  float best = -1;
  for (int y = 30; y < 400; y += 4)
    for (int x = 60; x < 1000; x += 4)
      if (const float l = meanLum(bare, x, y, x + 8, y + 16); l > best) best = l, bx = x, by = y;
  ASSERT_GT(best, 120) << "a bright spot to test over, at " << bx << "," << by;
  // The text starts 10 pixels right of the patch: its backing reaches left over the patch.
  const eng::UIRect probe{static_cast<float>(bx + 10), static_cast<float>(by - 4), 400, 30};
  Shot texted;
  ASSERT_TRUE(shoot(places, gles, "", texted, hud(&probe), quality));
  const float under = meanLum(texted, bx + 4, by, bx + 8, by + 16), before = meanLum(bare, bx + 4, by, bx + 8, by + 16);
  EXPECT_LT(under, before * 0.5f) << "beside the text's first letter at " << bx << "," << by << ": " << under << " against "
                                   << before << " without the text";
}

INSTANTIATE_TEST_SUITE_P(ContextsAndQualities, HudGlare,
                         ::testing::Combine(::testing::Bool(), ::testing::Values("low", "high")),
                         [](const auto& i) {
                           return std::string(std::get<0>(i.param) ? "GLES3_" : "GL33_") + std::get<1>(i.param);
                         });

}  // namespace
