// The sound output rendered offline through OpenAL Soft's loopback device: sources are heard
// from where they stand relative to the main camera, the mix of a catch in level 1 never
// reaches full scale, voices end with their sources, the reverb follows the listener's zone,
// footsteps sound of their floor, each area has its ambient bed, and a player without a sound
// device plays on silently with one line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/desktop/audio_out.h"
#include "level_fixture.h"
#include "app/runner.h"
#include "engine/core/engine.h"
#include "engine/media/media.h"
#include "engine/navigation/navigation.h"
#include "engine/scene/scene_file.h"
#include "player/floor_steps.h"
#include "player/player_movement.h"
#include "threats/monster.h"
#include "world/ambience.h"

namespace {

constexpr double kDt = 0.02;
constexpr int kRate = 48000;
constexpr int kFramesPerStep = static_cast<int>(kRate * kDt);

/// Levels of a stretch of stereo output.
struct Levels {
  double rmsL = 0, rmsR = 0, rmsSide = 0;  // side: (L - R) / 2
  float peak = 0, peakL = 0, peakR = 0;
  long atFullScale = 0;  // samples at or above 0.999
  long frames = 0;

  void add(const float* lr, int n) {
    for (int i = 0; i < n; ++i) {
      const float l = lr[2 * i], r = lr[2 * i + 1];
      rmsL += double(l) * l;
      rmsR += double(r) * r;
      rmsSide += double(l - r) * (l - r) / 4;
      peakL = std::max(peakL, std::abs(l));
      peakR = std::max(peakR, std::abs(r));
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

/// Renders `frames` engine frames and keeps the left channel.
std::vector<float> renderLeft(eng::Engine& e, app::AudioOut& out, int frames) {
  std::vector<float> buf(2 * kFramesPerStep), left;
  for (int i = 0; i < frames; ++i) {
    e.frame(kDt);
    out.sync(e);
    out.render(buf.data(), kFramesPerStep);
    for (int k = 0; k < kFramesPerStep; ++k) left.push_back(buf[2 * static_cast<size_t>(k)]);
  }
  return left;
}

/// Seconds from `from` (a sample index) until the last 10 ms window whose RMS is within
/// `db` decibels of the loudest window: how long the sound takes to die away.
double tailSeconds(const std::vector<float>& x, size_t from, double db) {
  constexpr size_t kWin = kRate / 100;
  std::vector<double> rms;
  for (size_t at = 0; at + kWin <= x.size(); at += kWin) {
    double sum = 0;
    for (size_t i = at; i < at + kWin; ++i) sum += double(x[i]) * x[i];
    rms.push_back(std::sqrt(sum / kWin));
  }
  double loudest = 0;
  for (double r : rms) loudest = std::max(loudest, r);
  const double floor = loudest * std::pow(10.0, -db / 20);
  size_t last = 0;
  for (size_t w = 0; w < rms.size(); ++w)
    if (rms[w] > floor) last = w;
  return std::max(0.0, static_cast<double>((last + 1) * kWin) - static_cast<double>(from)) / kRate;
}

/// The spectral centroid in Hz of the first 8192 samples from `from`: the brightness of a
/// sound (a plain DFT; the sounds are short).
double spectralCentroid(const std::vector<float>& x, size_t from) {
  constexpr size_t kN = 8192;
  std::vector<std::complex<double>> twiddle(kN);
  for (size_t i = 0; i < kN; ++i) twiddle[i] = std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(i) / kN);
  double weighted = 0, total = 0;
  for (size_t k = 1; k < kN / 2; ++k) {
    std::complex<double> sum = 0;
    for (size_t n = 0; n < kN && from + n < x.size(); ++n) sum += static_cast<double>(x[from + n]) * twiddle[(k * n) % kN];
    const double mag = std::abs(sum);
    weighted += mag * static_cast<double>(k) * kRate / kN;
    total += mag;
  }
  return total > 0 ? weighted / total : 0;
}

/// A camera at the origin looking along +Z, and a source of `clip` 3 units ahead of it.
struct OneSource {
  eng::Engine engine;
  eng::AudioSource* source = nullptr;
  OneSource(const char* clip, bool spatial) {
    engine.log().setConsole(false);
    eng::GameObject& cam = engine.createObject("Main Camera");
    cam.setTag("MainCamera");
    cam.addComponent<eng::Camera>();
    eng::GameObject& o = engine.createObject("Sound");
    o.setPosition({0, 0, 3});
    source = &o.addComponent<eng::AudioSource>();
    source->clip = {clip};
    source->spatial = spatial;
  }
  eng::SoundZone& zone(const char* name, eng::Vec3 at, eng::Vec3 size, const char* reverb) {
    auto& z = engine.createObject(name).addComponent<eng::SoundZone>();
    z.object().setPosition(at);
    z.size = size;
    z.reverb = reverb;
    return z;
  }
};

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

// A buzz 6 units ahead, then the same with a wall half-way: through the wall it is turned
// down by the engine's wall gain (as heardGain says) and low-passed, so darker as well.
TEST(AudioOut, AWallBetweenTurnsASoundDownAndDarkensIt) {
  double rms[2] = {}, centroid[2] = {}, heard[2] = {};
  for (int walled = 0; walled < 2; ++walled) {
    OneSource rig("lampBuzz", true);
    rig.source->loop = true;
    rig.source->maxDistance = 30;
    rig.source->object().setPosition({0, 0, 6});
    if (walled) {
      auto& b = rig.engine.createObject("Wall").addComponent<eng::BoxCollider>();
      b.object().setPosition({0, 0, 3});
      b.size = {10, 4, 0.3f};
      b.setEnabled(false);  // added again with its size
      b.setEnabled(true);
    }
    app::AudioOut out;
    ASSERT_TRUE(out.openLoopback({}, kRate));
    rig.source->Play();
    renderLeft(rig.engine, out, 10);
    const std::vector<float> x = renderLeft(rig.engine, out, 25);
    double sum = 0;
    for (float v : x) sum += double(v) * v;
    rms[walled] = std::sqrt(sum / static_cast<double>(x.size()));
    centroid[walled] = spectralCentroid(x, 0);
    heard[walled] = eng::heardGain(rig.engine, *rig.source, {0, 0, 0});
  }
  const double drop = 20 * std::log10(rms[1] / rms[0]);
  std::printf("through a wall: %.1f dB, spectral centroid %.0f Hz against %.0f Hz in the open\n", drop, centroid[1], centroid[0]);
  EXPECT_NEAR(heard[1] / heard[0], eng::kWallGain, 1e-4);
  EXPECT_LT(drop, 20 * std::log10(eng::kWallGain) + 0.5) << "at least the wall's share down";
  EXPECT_LT(centroid[1], 0.8 * centroid[0]) << "and darker";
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
class Level1Mix : public LevelTest {
 protected:
  app::AudioOut out;

  const char* levelName() const override { return "1"; }
  void SetUp() override {
    LevelTest::SetUp();
    ASSERT_TRUE(out.openLoopback({}, kRate));
    play(engine, out, 1);
  }
  /// The intro's start button: time runs from here (the frames are the caller's, with sound).
  void start() { engine.findPath("Canvas/Intro/Start")->getComponent<eng::Button>()->Click(); }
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
// steps to the left or the right of the player, in the same room, tips the whole level's mix
// to that side (over five seconds: at least one of its slow breaths).
TEST_F(Level1Mix, TheMonsterIsHeardFromItsSide) {
  ASSERT_EQ(engine.timeScale(), 0);
  const eng::GameObject& cam = eng::Camera::main(engine)->object();
  double ratio[2] = {};
  for (int side = 0; side < 2; ++side) {
    const float x = side == 0 ? -3.0f : 3.0f;
    obj("Monster").setPosition(cam.position() + cam.right() * x + cam.forward() * 2.0f - eng::Vec3(0, cam.position().y, 0));
    play(engine, out, 25);
    const Levels lv = play(engine, out, 250);
    std::printf("monster on the %s: rms L %.4f R %.4f peak %.3f\n", side == 0 ? "left" : "right", lv.rmsL, lv.rmsR, lv.peak);
    ratio[side] = lv.rmsL / lv.rmsR;
    EXPECT_LT(lv.peak, 1.0f);
  }
  EXPECT_GT(ratio[0], 1.3) << "louder on the left with the monster there";
  EXPECT_LT(ratio[1], 1 / 1.3) << "and on the right with it there";
}

// The monster's steps and breath alone, as level 1 sets them up, heard from the player's ears
// high above the building (no zone, no reverb, nothing else playing): the monster walks to and
// fro at its walking pace along an arc at a set distance ahead of the listener, 12 s a stretch,
// in the open or with a wall half-way. Figures for docs/sound.md and the relations that make it
// heard before it is seen.
struct MonsterHeard {
  const char* what;
  float distance;
  bool wall = false;
  bool chasing = false;
  Levels lv;
  double db() const { return 20 * std::log10(std::max(1e-9, (lv.rmsL + lv.rmsR) / 2)); }
};

TEST_F(Level1Mix, TheMonsterIsHeardFromAfarAndLouderTheNearerItIs) {
  std::vector<eng::AudioSource*> all;
  engine.findObjectsOfType(all);
  for (eng::AudioSource* a : all)
    if (a->object().path() != "Monster/Steps" && a->object().path() != "Monster/Breath") a->setEnabled(false);
  eng::GameObject& monster = obj("Monster");
  monster.getComponent<eng::NavMeshAgent>()->setEnabled(false);  // only the test moves it
  auto& brain = *monster.getComponent<Monster>();
  brain.setEnabled(false);
  eng::GameObject& player = obj("Player");
  player.setPosition({0, 100, -11.2f});
  const eng::Vec3 ears = obj("Player/Ears").position();
  eng::GameObject& wall = engine.createObject("TestWall");
  wall.setPosition({0, -50, 0});
  auto& box = wall.addComponent<eng::BoxCollider>();
  box.size = {40, 10, 0.3f};
  box.setEnabled(false);  // added again with its size
  box.setEnabled(true);
  std::vector<MonsterHeard> runs = {{"3 m", 3},   {"5 m", 5},   {"10 m", 10},
                                    {"15 m", 15}, {"20 m", 20}, {"10 m behind a wall", 10, true},
                                    {"10 m, chasing", 10, false, true}};
  const float walk = brain.walkSpeed;
  for (MonsterHeard& r : runs) {
    wall.setPosition(r.wall ? ears + eng::Vec3(0, 0, r.distance / 2) : eng::Vec3(0, -50, 0));
    brain.isChasing = r.chasing;
    const float speed = r.chasing ? brain.chaseSpeed : walk;
    float angle = 0, turn = 1;  // along an arc of 40 degrees straight ahead, to and fro
    auto place = [&] {
      player.setPosition({0, 100, -11.2f});  // held up there: nothing stands under it
      const float a = glm::radians(angle);
      monster.setPosition(ears + eng::Vec3(std::sin(a), 0, std::cos(a)) * r.distance - eng::Vec3(0, 1.6f, 0));
    };
    place();
    engine.frame(kDt);
    Levels lv;
    std::vector<float> buf(2 * kFramesPerStep);
    for (int i = 0; i < 650; ++i) {  // 1 s to settle, then 12 s
      angle += turn * glm::degrees(speed * static_cast<float>(kDt) / r.distance);
      if (std::abs(angle) > 20) turn = -turn;
      place();
      engine.frame(kDt);
      out.sync(engine);
      out.render(buf.data(), kFramesPerStep);
      if (i >= 50) lv.add(buf.data(), kFramesPerStep);
    }
    r.lv = lv.done();
    auto dbfs = [](double x) { return 20 * std::log10(std::max(1e-9, x)); };
    std::printf("monster %-20s RMS L %6.1f R %6.1f dBFS, peak L %6.1f R %6.1f dBFS, %ld at full scale\n", r.what,
                dbfs(r.lv.rmsL), dbfs(r.lv.rmsR), dbfs(r.lv.peakL), dbfs(r.lv.peakR), r.lv.atFullScale);
    EXPECT_EQ(r.lv.atFullScale, 0) << r.what;
    EXPECT_NEAR(r.lv.rmsL / r.lv.rmsR, 1.0, 0.25) << r.what << ": both channels, from straight ahead";
  }
  EXPECT_GE(runs[0].db() - runs[3].db(), 12) << "at least 12 dB louder at 3 m than at 15 m";
  for (size_t i = 1; i < 5; ++i) EXPECT_LT(runs[i].db(), runs[i - 1].db()) << runs[i].what << " against " << runs[i - 1].what;
  EXPECT_GT(runs[4].db(), -60) << "still there at 20 m";
  EXPECT_LE(runs[5].db(), runs[2].db() - 6) << "a wall muffles it";
  EXPECT_GT(runs[6].db(), runs[2].db() + 2) << "a chase is louder at the same distance";
}

// Level 1 with all its sound (music, the hall's bed, the heartbeat), the player standing in
// the hall's south-west corner and the monster walking to and fro at its walking pace along an
// arc of 20 degrees towards the far corner, at each distance in the open and with a wall
// (0.3 thick, half-way) between. Against the mix without the monster, it is clearly heard at 8 to
// 10 metres, and a wall between turns the whole mix clearly down.
TEST_F(Level1Mix, TheMonstersApproachStandsOutOfTheRoomAndAWallMufflesIt) {
  start();
  play(engine, out, 25);
  eng::GameObject& monster = obj("Monster");
  monster.getComponent<eng::NavMeshAgent>()->setEnabled(false);  // only the test moves it
  auto& brain = *monster.getComponent<Monster>();
  brain.setEnabled(false);
  eng::GameObject& player = obj("Player");
  const eng::Vec3 feet(-7, 0, 6.6f);
  player.setPosition(feet);
  player.setRotation(eng::eulerDegrees({0, 60, 0}));
  const eng::Vec3 toward = glm::normalize(eng::Vec3(14, 0, 8.8f));  // the far corner
  eng::GameObject& wall = engine.createObject("TestWall");
  wall.setPosition({0, -50, 0});
  wall.setRotation(eng::eulerDegrees({0, glm::degrees(std::atan2(toward.x, toward.z)), 0}));
  auto& box = wall.addComponent<eng::BoxCollider>();
  box.size = {8, 3.5f, 0.3f};
  box.setEnabled(false);  // added again with its size
  box.setEnabled(true);
  std::vector<eng::AudioSource*> own;
  monster.getComponentsInChildren(own, true);
  auto heard = [&](float distance, bool walled, bool silent) {
    for (eng::AudioSource* a : own) a->setEnabled(!silent);
    wall.setPosition(walled ? feet + toward * (distance / 2) + eng::Vec3(0, 1.75f, 0) : eng::Vec3(0, -50, 0));
    float angle = 0, turn = 1;
    Levels lv;
    std::vector<float> buf(2 * kFramesPerStep);
    for (int i = 0; i < 650; ++i) {  // 1 s to settle, then 12 s
      angle += turn * glm::degrees(brain.walkSpeed * static_cast<float>(kDt) / distance);
      if (std::abs(angle) > 10) turn = -turn;
      const float a = glm::radians(angle);
      const eng::Vec3 dir(toward.x * std::cos(a) - toward.z * std::sin(a), 0, toward.x * std::sin(a) + toward.z * std::cos(a));
      player.setPosition(feet);
      monster.setPosition(feet + dir * distance);
      engine.frame(kDt);
      out.sync(engine);
      out.render(buf.data(), kFramesPerStep);
      if (i >= 50) lv.add(buf.data(), kFramesPerStep);
    }
    lv = lv.done();
    EXPECT_EQ(lv.atFullScale, 0) << distance;
    return 20 * std::log10(std::max(1e-9, (lv.rmsL + lv.rmsR) / 2));
  };
  const double room = heard(40, false, true);  // far off and silent: the heartbeat rests too
  std::printf("the room without the monster: %.1f dBFS\n", room);
  std::map<int, std::pair<double, double>> db;  // distance: open, behind the wall
  for (int d : {3, 6, 9, 12, 15}) {
    db[d] = {heard(static_cast<float>(d), false, false), heard(static_cast<float>(d), true, false)};
    std::printf("monster at %2d m: open %.1f dBFS (%+.1f dB over the room), behind a wall %.1f dBFS (%+.1f)\n", d,
                db[d].first, db[d].first - room, db[d].second, db[d].second - room);
  }
  EXPECT_GE(db[9].first - room, 6) << "at 9 m the monster stands clearly out of the room";
  EXPECT_GE(db[12].first - room, 3) << "and is there at 12 m";
  EXPECT_GE(db[9].first - db[9].second, 3) << "a wall between at 9 m turns the whole mix clearly down";
  for (int d : {6, 9, 12, 15}) EXPECT_LT(db[d].first, db[d - 3].first) << d << " m against " << d - 3;
}

// Level 1 with all its sound: the player stands still at the hall's south-west corner and the
// monster walks up from the far corner, notices the player and catches them. The whole mix in
// one-second windows over the last seven seconds before the catch rises with the monster's
// approach, and the alert comes with time to act.
TEST_F(Level1Mix, TheApproachRisesToTheCatchAndTheAlertComesInTime) {
  start();
  play(engine, out, 25);
  eng::GameObject& player = obj("Player");
  eng::GameObject& monster = obj("Monster");
  player.setPosition({-6.5f, 0, 7});
  monster.getComponent<eng::NavMeshAgent>()->warp({6.5f, 0, 15});
  eng::GameObject& bait = engine.createObject("Bait");
  bait.setPosition(player.position());
  auto& brain = *monster.getComponent<Monster>();
  std::vector<double> frameRms;
  std::vector<float> buf(2 * kFramesPerStep);
  int alertAt = -1, killAt = -1;
  const auto& said = monster.getComponent<eng::AudioSource>()->history();
  for (int i = 0; i < 1500 && killAt < 0; ++i) {
    brain.currentDest = &bait;  // its patrol leads it to the player
    engine.frame(kDt);
    out.sync(engine);
    out.render(buf.data(), kFramesPerStep);
    double sum = 0;
    for (float x : buf) sum += double(x) * x;
    frameRms.push_back(sum / static_cast<double>(buf.size()));
    if (alertAt < 0 && !said.empty() && said.back().clip == "alert") alertAt = i;
    if (player.getComponent<PlayerMovement>()->isDead) killAt = i;
  }
  ASSERT_GE(killAt, 350) << "caught, after at least seven seconds";
  ASSERT_GE(alertAt, 0) << "the monster noticed the player";
  std::vector<double> windows;  // dB, oldest first; the last ends on the frame of the catch
  for (int w = 7; w >= 1; --w) {
    double sum = 0;
    for (int k = killAt - 50 * w; k < killAt - 50 * (w - 1); ++k) sum += frameRms[static_cast<size_t>(k)];
    windows.push_back(10 * std::log10(sum / 50));
  }
  auto dbOver = [&](int from, int to) {
    double sum = 0;
    for (int k = from; k < to; ++k) sum += frameRms[static_cast<size_t>(k)];
    return 10 * std::log10(sum / (to - from));
  };
  const double alertJump = dbOver(alertAt, std::min(killAt, alertAt + 25)) - dbOver(alertAt - 25, alertAt);
  std::printf("approach: the mix %.1f, %.1f, %.1f, %.1f, %.1f, %.1f, %.1f dBFS in the last 7 s; alert %.2f s before the catch, "
              "%.1f dB over the half second before it\n",
              windows[0], windows[1], windows[2], windows[3], windows[4], windows[5], windows[6], (killAt - alertAt) * kDt, alertJump);
  EXPECT_GE(alertJump, 6) << "the alert stands out of the mix";
  EXPECT_GE(windows.back() - windows.front(), 8) << "the last second is clearly louder than seven seconds before";
  EXPECT_GE(windows[5] - windows[0], 5) << "and the rise is there before the last second";
}

// A long chase, the monster kept 2.5 m behind a player who runs along the hall, heard with
// and without the chase music: the music comes in after the alert's first second, centred and
// without clipping, and goes once the player is out of reach (the monster sent away, as the
// reward video does).
TEST_F(Level1Mix, TheChaseMusicComesInDuringAChaseAndGoesAfter) {
  Levels heard[2];
  for (int withMusic : {0, 1}) {
    SCOPED_TRACE(withMusic ? "with the music" : "without");
    ASSERT_EQ(engine.loadSceneNow("1").message(), "");
    play(engine, out, 1);
    start();
    play(engine, out, 25);
    eng::GameObject& player = obj("Player");
    eng::GameObject& monster = obj("Monster");
    auto& music = *obj("ChaseMusic").getComponent<eng::AudioSource>();
    obj("ChaseMusic").getComponent<AnimatorMusic>()->setEnabled(withMusic == 1);
    auto& brain = *monster.getComponent<Monster>();
    brain.catchDistance = 0;  // never caught: the chase goes on
    float x = -7;
    auto keepAhead = [&] {
      player.setPosition({x, 0, 11});
      monster.getComponent<eng::NavMeshAgent>()->warp({x - 2.5f, 0, 11});
      x = x > 6 ? -7 : x + 0.06f;
    };
    keepAhead();
    play(engine, out, 2);
    ASSERT_TRUE(brain.isChasing);
    Levels later;
    std::vector<float> buf(2 * kFramesPerStep);
    for (int i = 0; i < 300; ++i) {  // 6 s of chase
      keepAhead();
      engine.frame(kDt);
      out.sync(engine);
      out.render(buf.data(), kFramesPerStep);
      if (i >= 150) later.add(buf.data(), kFramesPerStep);
      if (i == 40) {
        EXPECT_FALSE(music.isPlaying()) << "not in the alert's first second";
      }
    }
    ASSERT_TRUE(brain.isChasing);
    EXPECT_EQ(music.isPlaying(), withMusic == 1);
    heard[withMusic] = later.done();
    EXPECT_EQ(heard[withMusic].atFullScale, 0);
    monster.setActive(false);
    play(engine, out, 150);
    EXPECT_FALSE(music.isPlaying()) << "gone within three seconds of the chase's end";
  }
  // The music alone: what the mix gains over the same chase without it, in energy.
  auto energy = [](const Levels& l) { return (l.rmsL * l.rmsL + l.rmsR * l.rmsR) / 2; };
  const double gained = energy(heard[1]) - energy(heard[0]);
  std::printf("chase: the mix %.1f dBFS without the music, %.1f with it (peak %.2f)\n", 10 * std::log10(energy(heard[0])),
              10 * std::log10(energy(heard[1])), heard[1].peak);
  EXPECT_GT(gained, 0.25 * energy(heard[0])) << "the music is heard over the chase, at least a quarter of its energy";
  EXPECT_LT(gained, 2 * energy(heard[0])) << "and stays under the monster's own sounds";
}

// A short knock played once with the listener in a zone of each preset: how long the sound
// takes to fall 60 dB below its loudest, counted from the end of the dry clip.
TEST(Reverb, TheBasementRingsLongerThanARoomAndNoZoneIsDry) {
  struct Case {
    const char* preset;
    double tail = 0;
  };
  std::array<Case, 4> cases{{{""}, {"room"}, {"hall"}, {"basement"}}};
  for (Case& c : cases) {
    OneSource rig("stepTile", true);
    if (*c.preset) rig.zone("Zone", {0, 0, 0}, {20, 10, 20}, c.preset);
    app::AudioOut out;
    ASSERT_TRUE(out.openLoopback({}, kRate));
    ASSERT_TRUE(out.reverbAvailable()) << "OpenAL Soft has the effects extension";
    renderLeft(rig.engine, out, 2);
    rig.source->Play();
    const std::vector<float> x = renderLeft(rig.engine, out, 300);
    EXPECT_EQ(out.reverb(), c.preset);
    const size_t dryEnd = static_cast<size_t>(0.16 * kRate) + kFramesPerStep;  // the clip, and the frame it started in
    c.tail = tailSeconds(x, dryEnd, 60);
    std::printf("reverb \"%s\": tail %.2f s (to -60 dB)\n", c.preset, c.tail);
    float peak = 0;
    for (float v : x) peak = std::max(peak, std::abs(v));
    EXPECT_LT(peak, 1.0f) << c.preset;
  }
  EXPECT_LT(cases[0].tail, 0.05) << "dry: nothing after the clip";
  EXPECT_GT(cases[1].tail, 0.1) << "a room has a tail";
  EXPECT_GT(cases[2].tail, cases[1].tail * 1.5) << "the hall rings longer than a room";
  EXPECT_GT(cases[3].tail, cases[1].tail * 3) << "and the basement far longer";
  EXPECT_GT(cases[3].tail, cases[2].tail);
}

TEST(Reverb, FollowsTheZoneTheListenerIsIn) {
  OneSource rig("roomHum", true);
  rig.zone("Big", {0, 0, 0}, {40, 10, 40}, "hall");
  rig.zone("Small", {10, 0, 0}, {4, 4, 4}, "basement");  // inside the big one: the smaller wins
  rig.zone("Off", {-10, 0, 0}, {4, 4, 4}, "room").setEnabled(false);
  app::AudioOut out;
  ASSERT_TRUE(out.openLoopback({}, kRate));
  eng::GameObject& cam = eng::Camera::main(rig.engine)->object();
  const struct {
    eng::Vec3 at;
    const char* heard;
  } path[] = {{{0, 0, 0}, "hall"}, {{10, 0, 0}, "basement"}, {{-10, 0, 0}, "hall"}, {{0, 0, 30}, ""}, {{10, 1, 1}, "basement"}};
  for (const auto& p : path) {
    cam.setPosition(p.at);
    renderLeft(rig.engine, out, 1);
    EXPECT_EQ(out.reverb(), p.heard) << p.at.x << "," << p.at.y << "," << p.at.z;
  }
}

// The two floors' steps, each played once, centred and dry: the tile is the brighter sound.
TEST(Footsteps, TileAndConcreteDifferInBrightness) {
  double centroid[2] = {}, rms[2] = {};
  const char* clips[2] = {"stepTile", "stepConcrete"};
  for (int i = 0; i < 2; ++i) {
    OneSource rig(clips[i], false);
    app::AudioOut out;
    ASSERT_TRUE(out.openLoopback({}, kRate));
    renderLeft(rig.engine, out, 1);
    rig.source->Play();
    const std::vector<float> x = renderLeft(rig.engine, out, 12);
    centroid[i] = spectralCentroid(x, 0);
    double sum = 0;
    for (float v : x) sum += double(v) * v;
    rms[i] = std::sqrt(sum / static_cast<double>(x.size()));
    std::printf("%s: spectral centroid %.0f Hz, rms %.4f\n", clips[i], centroid[i], rms[i]);
    EXPECT_GT(rms[i], 0.005) << clips[i] << " is heard";
  }
  EXPECT_GT(centroid[0], 2 * centroid[1]) << "tile clicks, concrete thuds";
}

// A zone with its bed, the listener walking in and out: the hum rises inside, events come
// from points of the zone, and outside it all fades to silence.
TEST(AmbientBed, HeardInsideItsZoneOnlyAndFadesAtTheEdge) {
  eng::Engine engine;
  app::registerAllTypes(engine.registry());
  engine.log().setConsole(false);
  eng::GameObject& cam = engine.createObject("Main Camera");
  cam.setTag("MainCamera");
  cam.addComponent<eng::Camera>();
  cam.setPosition({30, 0, 0});
  eng::GameObject& area = engine.createObject("Area");
  area.setActive(false);
  area.setPosition({0, 1, 0});
  area.addComponent<eng::SoundZone>().size = {8, 4, 8};
  area.addComponent<eng::AudioSource>().clip = {"roomHum"};
  auto& bed = area.addComponent<AmbientBed>();
  bed.events = {{"drip"}, {}};
  bed.minInterval = 0.5f;
  bed.maxInterval = 1.0f;
  bed.fadeRate = 2;
  area.setActive(true);
  app::AudioOut out;
  ASSERT_TRUE(out.openLoopback({}, kRate));
  const Levels outside = play(engine, out, 50);
  EXPECT_EQ(outside.peak, 0.0f) << "nothing from an area the listener is not in";
  cam.setPosition({1, 1, 1});
  play(engine, out, 50);
  const Levels inside = play(engine, out, 150);
  std::printf("ambient bed: rms inside %.4f, peak %.3f\n", (inside.rmsL + inside.rmsR) / 2, inside.peak);
  EXPECT_GT(inside.rmsL + inside.rmsR, 0.02);
  EXPECT_LT(inside.peak, 1.0f);
  EXPECT_FLOAT_EQ(bed.level, 1.0f);
  int events = 0;
  for (eng::GameObject* child : area.children())
    if (auto* s = child->getComponent<eng::AudioSource>()) {
      events += static_cast<int>(s->playCount());
      const eng::Vec3 d = glm::abs(child->position() - area.position());
      EXPECT_TRUE(d.x <= 4 && d.y <= 2 && d.z <= 4) << "an event inside the zone's box";
    }
  EXPECT_GE(events, 2) << "drips every 0.5 to 1 s over three seconds (an empty entry plays nothing)";
  cam.setPosition({30, 0, 0});
  play(engine, out, 40);  // the fade: 0.5 s at 2 per second, and the last one-shots ring out
  EXPECT_EQ(bed.level, 0.0f);
  EXPECT_FALSE(bed.bed->isPlaying());
  EXPECT_EQ(play(engine, out, 20).peak, 0.0f) << "silent again once outside";
}

// Each area of level 1 with the player standing in it, the music, the lamp's buzz and both
// threats silenced: the area's own bed is the one heard, under the area's reverb.
TEST_F(Level1Mix, EachAreaHasItsOwnBedAndReverb) {
  start();
  play(engine, out, 5);
  for (const char* quiet : {"Monster", "Watcher", "LevelMusic", "DangerLayer"}) obj(quiet).setActive(false);
  obj("Lamps/CorridorLamp2").getComponent<eng::AudioSource>()->setEnabled(false);
  std::vector<AmbientBed*> beds;
  engine.findObjectsOfType(beds);
  ASSERT_EQ(beds.size(), 7u);
  const struct {
    const char* zone;
    eng::Vec3 player;
    const char* reverb;
  } areas[] = {{"StartRoomZone", {0, 0, -12}, "room"},  {"CorridorZone", {0, 0, -2}, "corridor"},
               {"HallZone", {-4, 0, 11}, "hall"},       {"OfficeZone", {12, 0, 12}, "room"},
               {"ArchiveZone", {-12, 0, 12}, "room"},   {"BasementZone", {36, -6, 0}, "basement"}};
  for (const auto& a : areas) {
    obj("Player").setPosition(a.player);
    play(engine, out, 75);  // the camera follows and the bed fades in
    auto eventsSoFar = [&] {
      size_t n = 0;
      for (eng::GameObject* c : obj((std::string("SoundZones/") + a.zone).c_str()).children())
        n += c->getComponent<eng::AudioSource>()->playCount();
      return n;
    };
    const size_t before = eventsSoFar();
    const Levels lv = play(engine, out, 400);
    std::printf("%s: rms %.4f (%.1f dBFS), peak %.3f, reverb %s, events %zu in 8 s\n", a.zone, (lv.rmsL + lv.rmsR) / 2,
                20 * std::log10((lv.rmsL + lv.rmsR) / 2), lv.peak, out.reverb().c_str(), eventsSoFar() - before);
    EXPECT_EQ(out.reverb(), a.reverb) << a.zone;
    for (const AmbientBed* b : beds)
      EXPECT_EQ(b->level, b->object().name() == a.zone ? 1.0f : 0.0f) << b->object().name() << " with the player in " << a.zone;
    EXPECT_GT((lv.rmsL + lv.rmsR) / 2, 0.005) << a.zone << ": its bed is heard";
    EXPECT_GE(eventsSoFar() - before, 1u) << a.zone << ": and something happens in it";
    EXPECT_LT(lv.peak, 1.0f);
  }
}

// The player walking on the tiles of the start room, then on the basement's concrete: the
// steps come one per stride with the sound of the floor walked on.
TEST_F(Level1Mix, StepsSoundOfTheFloorWalkedOn) {
  start();
  play(engine, out, 5);
  obj("Monster").setActive(false);
  obj("Watcher").setActive(false);
  eng::GameObject& player = obj("Player");
  const auto& feet = obj("Player/Feet").getComponent<eng::AudioSource>()->history();
  const struct {
    eng::Vec3 from;
    const char* clip;
  } walks[] = {{{-2, 0, -14}, "stepTile"}, {{34, -6, -3}, "stepConcrete"}};
  for (const auto& w : walks) {
    player.setPosition(w.from);
    play(engine, out, 10);
    const size_t before = feet.size();
    for (int i = 0; i < 100; ++i) {  // 4 units along z
      player.setPosition(w.from + eng::Vec3(0, player.position().y - w.from.y, 0.04f * static_cast<float>(i)));
      play(engine, out, 1);
    }
    const size_t steps = feet.size() - before;
    std::printf("walking 4 units from (%.0f, %.0f, %.0f): %zu steps\n", w.from.x, w.from.y, w.from.z, steps);
    EXPECT_GE(steps, 4u) << w.clip;
    EXPECT_LE(steps, 5u) << w.clip << ": one per 0.8 units";
    for (size_t i = before; i < feet.size(); ++i) EXPECT_EQ(feet[i].clip, w.clip);
  }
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
