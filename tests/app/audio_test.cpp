// The sound output rendered offline through OpenAL Soft's loopback device: sources are heard
// from where they stand relative to the main camera, the mix of a catch in level 1 never
// reaches full scale, voices end with their sources, and a player without a sound device
// plays on silently with one line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/desktop/audio_out.h"
#include "app/runner.h"
#include "engine/core/engine.h"
#include "engine/media/media.h"
#include "engine/scene/scene_file.h"
#include "player/player_movement.h"
#include "threats/monster.h"

namespace {

constexpr double kDt = 0.02;
constexpr int kRate = 48000;
constexpr int kFramesPerStep = static_cast<int>(kRate * kDt);

/// Levels of a stretch of stereo output.
struct Levels {
  double rmsL = 0, rmsR = 0, rmsSide = 0;  // side: (L - R) / 2
  float peak = 0;
  long atFullScale = 0;  // samples at or above 0.999
  long frames = 0;

  void add(const float* lr, int n) {
    for (int i = 0; i < n; ++i) {
      const float l = lr[2 * i], r = lr[2 * i + 1];
      rmsL += double(l) * l;
      rmsR += double(r) * r;
      rmsSide += double(l - r) * (l - r) / 4;
      for (float x : {l, r}) {
        peak = std::max(peak, std::abs(x));
        atFullScale += std::abs(x) >= 0.999f;
      }
    }
    frames += n;
  }
  Levels done() const {
    Levels o = *this;
    const double n = std::max<long>(frames, 1);
    o.rmsL = std::sqrt(rmsL / n);
    o.rmsR = std::sqrt(rmsR / n);
    o.rmsSide = std::sqrt(rmsSide / n);
    return o;
  }
};

/// Runs frames of the engine, syncing the output and rendering one frame's worth of sound
/// after each, as the player's loop does in real time.
Levels play(eng::Engine& e, app::AudioOut& out, int frames) {
  std::vector<float> buf(2 * kFramesPerStep);
  Levels lv;
  for (int i = 0; i < frames; ++i) {
    e.frame(kDt);
    out.sync(e);
    out.render(buf.data(), kFramesPerStep);
    lv.add(buf.data(), kFramesPerStep);
  }
  return lv.done();
}

struct PlaceCase {
  const char* name;
  eng::Vec3 source;
  float cameraYaw;  // degrees about Y; 0 looks along +Z, +X on its right
  bool spatial;
  int louder;  // -1 left, +1 right, 0 both alike
  bool hrtf = false;
  double minRatio = 2.0;  // louder side over the other, in RMS; binaural level differences of a
                          // low buzz are smaller than a panner's
};

class Placement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Placement, ASourceIsLouderOnTheSideItStandsOn) {
  const PlaceCase& c = GetParam();
  eng::Engine engine;
  engine.log().setConsole(false);
  eng::GameObject& cam = engine.createObject("Main Camera");
  cam.setTag("MainCamera");
  cam.addComponent<eng::Camera>();
  cam.setRotation(eng::eulerDegrees({0, c.cameraYaw, 0}));
  eng::GameObject& o = engine.createObject("Buzz");
  o.setPosition(c.source);
  auto& s = o.addComponent<eng::AudioSource>();
  s.clip = {"lampBuzz"};
  s.loop = true;
  s.spatial = c.spatial;
  s.minDistance = 1;
  s.maxDistance = 20;
  s.Play();
  app::AudioOut out;
  ASSERT_TRUE(out.openLoopback({1.0f, c.hrtf}, kRate));
  ASSERT_EQ(out.hrtfActive(), c.hrtf) << "the HRTF data sets come with libopenal-data";
  play(engine, out, 5);  // let the source start
  const Levels lv = play(engine, out, 25);
  ASSERT_GT(lv.rmsL + lv.rmsR, 0.01) << c.name << ": something is heard";
  const double ratio = lv.rmsL / std::max(lv.rmsR, 1e-9);
  if (c.louder < 0) {
    EXPECT_GT(ratio, c.minRatio) << c.name;
  } else if (c.louder > 0) {
    EXPECT_LT(ratio, 1 / c.minRatio) << c.name;
  } else {
    EXPECT_NEAR(ratio, 1.0, 0.05) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Placement,
                         ::testing::Values(PlaceCase{"left", {-4, 0, 0}, 0, true, -1},
                                           PlaceCase{"right", {4, 0, 0}, 0, true, +1},
                                           PlaceCase{"ahead", {0, 0, 4}, 0, true, 0},
                                           PlaceCase{"left of the world, camera turned round", {-4, 0, 0}, 180, true, +1},
                                           PlaceCase{"ahead of a camera turned right", {0, 0, 4}, 90, true, -1},
                                           PlaceCase{"not spatial", {-4, 0, 0}, 0, false, 0},
                                           PlaceCase{"left in headphones", {-4, 0, 0}, 0, true, -1, true, 1.3},
                                           PlaceCase{"right in headphones", {4, 0, 0}, 0, true, +1, true, 1.3}),
                         [](const ::testing::TestParamInfo<PlaceCase>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(AudioOut, FartherIsQuieterByTheDistanceCurve) {
  eng::Engine engine;
  engine.log().setConsole(false);
  engine.createObject("Main Camera").addComponent<eng::Camera>();
  std::array<double, 2> rms{};
  for (int i = 0; i < 2; ++i) {
    eng::GameObject& o = engine.createObject("Buzz");
    o.setPosition({0, 0, i == 0 ? 2.0f : 8.0f});
    auto& s = o.addComponent<eng::AudioSource>();
    s.clip = {"lampBuzz"};
    s.loop = s.spatial = true;
    s.Play();
    app::AudioOut out;
    ASSERT_TRUE(out.openLoopback({}, kRate));
    play(engine, out, 5);
    const Levels lv = play(engine, out, 25);
    rms[static_cast<size_t>(i)] = lv.rmsL + lv.rmsR;
    engine.destroy(o);
    engine.frame(kDt);
  }
  EXPECT_NEAR(rms[1] / rms[0], 0.25, 0.03) << "a quarter as loud at four times the distance";
}

TEST(AudioOut, VoicesEndWithTheirSourceAndSilenceFollows) {
  eng::Engine engine;
  engine.log().setConsole(false);
  auto& s = engine.createObject("Music").addComponent<eng::AudioSource>();
  s.clip = {"levelMusic"};
  s.loop = true;
  s.Play();
  s.playOneShot({"chaseMusic"});
  app::AudioOut out;
  ASSERT_TRUE(out.openLoopback({}, kRate));
  EXPECT_GT(play(engine, out, 20).peak, 0.05f);
  EXPECT_EQ(out.voices(), 2);
  s.Stop();
  play(engine, out, 2);
  EXPECT_EQ(out.voices(), 0);
  EXPECT_EQ(play(engine, out, 10).peak, 0.0f) << "nothing plays on after the source stopped";
  s.object().setActive(false);  // a source that is switched off again stays silent
  s.Play();
  EXPECT_EQ(play(engine, out, 10).peak, 0.0f);
}

TEST(AudioOut, ManyLoudVoicesAtOnceStayBelowFullScale) {
  eng::Engine engine;
  engine.log().setConsole(false);
  std::vector<eng::AudioSource*> all;
  for (int i = 0; i < 12; ++i) {
    auto& s = engine.createObject("Scream" + std::to_string(i)).addComponent<eng::AudioSource>();
    s.clip = {i % 2 ? "scream" : "monsterKill"};
    all.push_back(&s);
  }
  app::AudioOut out;
  ASSERT_TRUE(out.openLoopback({}, kRate));
  play(engine, out, 3);
  for (auto* s : all) s->Play();
  const Levels lv = play(engine, out, 90);
  EXPECT_GT(lv.peak, 0.3f) << "the screams are heard";
  EXPECT_LT(lv.peak, 1.0f);
  EXPECT_EQ(lv.atFullScale, 0);
  EXPECT_LT(out.busGain(), 0.5f) << "twelve voices at once are turned down together";
  all.front()->Stop();
  for (auto* s : all) s->Stop();
  play(engine, out, 100);
  EXPECT_FLOAT_EQ(out.busGain(), 1.0f) << "and come back once the mix is quiet";
}

// Level 1 from its start: the level's own sounds, then the monster catches the player and
// the kill sounds, the sting and the game-over music play together.
class Level1Mix : public ::testing::Test {
 protected:
  eng::Engine engine;
  app::AudioOut out;

  void SetUp() override {
    app::registerAllTypes();
    engine.log().setConsole(false);
    std::vector<eng::BuildEntry> list;
    ASSERT_EQ(eng::loadBuildList(engine, HE_SOURCE_DIR "/scenes/build.json", list), "");
    engine.setBuildList(list);
    ASSERT_EQ(engine.loadSceneNow("1"), "");
    ASSERT_TRUE(out.openLoopback({}, kRate));
    play(engine, out, 1);
  }
  /// The intro's start button: time runs from here.
  void start() { engine.findPath("Canvas/Intro/Start")->getComponent<eng::Button>()->Click(); }
  eng::GameObject& obj(const char* path) { return *engine.findPath(path); }
};

TEST_F(Level1Mix, TheCatchNeverReachesFullScale) {
  start();
  play(engine, out, 50);
  eng::GameObject& monster = obj("Monster");
  obj("Player").setPosition(monster.position() + eng::Vec3(0.8f, 0, 0));
  const Levels catchMix = play(engine, out, 300);  // the kill, the sting, then the game-over drone
  ASSERT_TRUE(obj("Player").getComponent<PlayerMovement>()->isDead) << "the monster caught the player";
  bool killSound = false;
  for (const auto& h : monster.getComponent<eng::AudioSource>()->history()) killSound |= h.clip == "monsterKill";
  EXPECT_TRUE(killSound);
  EXPECT_FALSE(obj("CaughtSting").getComponent<eng::AudioSource>()->history().empty()) << "the sting played";
  std::printf("catch: peak %.3f, rms L %.4f R %.4f\n", catchMix.peak, catchMix.rmsL, catchMix.rmsR);
  EXPECT_GT(catchMix.peak, 0.2f) << "the catch is loud";
  EXPECT_LT(catchMix.peak, 1.0f);
  EXPECT_EQ(catchMix.atFullScale, 0);
}

// The level's mix while the player walks the corridor towards the monster's hall: figures
// for the notes, and the checks that it is placed (the channels differ) and within range.
TEST_F(Level1Mix, TheLevelIsHeardInStereoBelowFullScale) {
  start();
  play(engine, out, 100);
  eng::GameObject& player = obj("Player");
  // Up the corridor, a little right of its lamps, towards the hall where the monster patrols.
  Levels all;
  std::vector<float> buf(2 * kFramesPerStep);
  for (int i = 0; i < 500; ++i) {
    player.setPosition({1.0f, 0, -11.0f + 0.038f * static_cast<float>(i)});
    engine.frame(kDt);
    out.sync(engine);
    out.render(buf.data(), kFramesPerStep);
    all.add(buf.data(), kFramesPerStep);
  }
  const Levels lv = all.done();
  std::printf("level 1 walk: rms L %.4f R %.4f side %.4f peak %.3f bus %.2f voices %d\n", lv.rmsL, lv.rmsR,
              lv.rmsSide, lv.peak, out.busGain(), out.voices());
  EXPECT_GT(lv.rmsL + lv.rmsR, 0.01) << "the level is heard";
  EXPECT_GT(lv.rmsSide, 0.05 * (lv.rmsL + lv.rmsR)) << "left and right differ";
  EXPECT_LT(lv.peak, 1.0f);
}

TEST_F(Level1Mix, TakingARelicIsHeard) {
  start();
  play(engine, out, 25);
  auto& chime = *obj("RelicStart").getComponent<eng::AudioSource>();
  ASSERT_TRUE(chime.history().empty());
  const Levels before = play(engine, out, 15);
  obj("Player").setPosition(obj("RelicStart").position() - eng::Vec3(0, 0.8f, 0));
  const Levels taken = play(engine, out, 15);
  ASSERT_EQ(chime.history().size(), 1u) << "the relic was taken";
  std::printf("relic: rms %.4f before, %.4f as it is taken\n", before.rmsL + before.rmsR, taken.rmsL + taken.rmsR);
  EXPECT_GT(taken.rmsL + taken.rmsR, 1.5 * (before.rmsL + before.rmsR)) << "its chime stands out of the level's sound";
  EXPECT_LT(taken.peak, 1.0f);
}

// Before the start (time frozen, the monster standing where it is put): the monster a few
// steps to the left or the right of the camera tips the whole level's mix to that side.
TEST_F(Level1Mix, TheMonsterIsHeardFromItsSide) {
  ASSERT_EQ(engine.timeScale(), 0);
  const eng::GameObject& cam = eng::Camera::main(engine)->object();
  double ratio[2] = {};
  for (int side = 0; side < 2; ++side) {
    const float x = side == 0 ? -5.0f : 5.0f;
    obj("Monster").setPosition(cam.position() + cam.right() * x + cam.forward() * 2.0f - eng::Vec3(0, cam.position().y, 0));
    play(engine, out, 25);
    const Levels lv = play(engine, out, 100);
    std::printf("monster on the %s: rms L %.4f R %.4f peak %.3f\n", side == 0 ? "left" : "right", lv.rmsL, lv.rmsR, lv.peak);
    ratio[side] = lv.rmsL / lv.rmsR;
    EXPECT_LT(lv.peak, 1.0f);
  }
  EXPECT_GT(ratio[0], 1.3) << "louder on the left with the monster there";
  EXPECT_LT(ratio[1], 1 / 1.3) << "and on the right with it there";
}

TEST(Player, WithoutASoundDeviceItPlaysOnSilentlyWithOneLine) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string err = ::testing::TempDir() + "he-audio-" + std::to_string(::getpid()) + ".txt";
  // A driver list that names no real backend: no device opens, whatever this machine has.
  const std::string cmd = "cd " HE_SOURCE_DIR " && " HE_PLAYER_ENV "ALSOFT_DRIVERS=no-such-driver xvfb-run -a -s '-screen 0 1280x720x24' " +
                          std::string(HE_PLAYER) + " --scene 1 --frames 10 >/dev/null 2>" + err;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::FILE* f = std::fopen(err.c_str(), "r");
  ASSERT_NE(f, nullptr);
  int lines = 0;
  char line[512];
  while (std::fgets(line, sizeof line, f))
    lines += std::string(line).find("audio: no sound device opened; playing on without sound") != std::string::npos;
  std::fclose(f);
  std::remove(err.c_str());
  EXPECT_EQ(lines, 1);
}

}  // namespace
