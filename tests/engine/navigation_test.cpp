// Navigation on a real mesh: paths around a wall, remaining distance, time scale 0.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"
#include "engine/scene/scene_file.h"
#include "tests/support/case_name.h"

namespace {

using eng::Vec3;

eng::Status buildLevel(eng::Engine& e, eng::Scene&) {
  auto box = [&](const char* n, Vec3 p, Vec3 s) {
    auto& o = e.createObject(n);
    o.setPosition(p);
    o.addComponent<eng::BoxCollider>().size = s;
  };
  box("Floor", {0, -0.5f, 0}, {20, 1, 20});
  box("Wall", {0, 1.5f, 0}, {12, 3, 0.5f});  // between z < 0 and z > 0
  auto& a = e.createObject("Agent");
  a.setPosition({0, 0, -5});
  auto& agent = a.addComponent<eng::NavMeshAgent>();
  agent.speed = 4;
  agent.stoppingDistance = 0.5f;
  return eng::Status();
}

class NavigationTest : public ::testing::Test {
 protected:
  eng::Engine engine;
  void SetUp() override {
    engine.setBuildList({{"Level", buildLevel}, {"Empty", [](eng::Engine&, eng::Scene&) { return eng::Status(); }}});
    ASSERT_EQ(engine.loadSceneNow("Level").message(), "");
    ASSERT_TRUE(eng::navigationOf(engine).ready());
  }
  eng::NavMeshAgent& agent() { return *engine.find("Agent")->getComponent<eng::NavMeshAgent>(); }
};

TEST_F(NavigationTest, AgentWalksRoundTheWallAndArrivesWithinStoppingDistance) {
  auto& a = agent();
  ASSERT_TRUE(a.setDestination({0, 0, 5}));
  EXPECT_GT(a.remainingDistance(), 12.0f) << "the path goes round the wall's end, known at once";
  float lowestAbsX = 100;
  bool crossedInside = false;
  for (int i = 0; i < 500; ++i) {
    engine.frame(0.02);
    const Vec3 p = a.object().position();
    if (std::abs(p.z) < 0.3f) {
      lowestAbsX = std::min(lowestAbsX, std::abs(p.x));
      crossedInside = crossedInside || std::abs(p.x) < 6.0f;
    }
  }
  EXPECT_FALSE(crossedInside) << "never through the wall; crossed at |x| = " << lowestAbsX;
  EXPECT_LE(a.remainingDistance(), a.stoppingDistance);
  EXPECT_LT(glm::distance(a.object().position(), Vec3(0, 0, 5)), 0.6f);
}

// A patrol asks for the same target every frame; the path is kept, but an agent moved by
// something else plans again from where it now stands.
TEST_F(NavigationTest, TheSameTargetAgainKeepsThePathUnlessTheAgentWasMoved) {
  auto& a = agent();
  ASSERT_TRUE(a.setDestination({0, 0, 5}));
  const float before = a.remainingDistance();
  engine.run(10, 0.02);
  ASSERT_TRUE(a.setDestination({0, 0, 5}));
  EXPECT_NEAR(a.remainingDistance(), before - 10 * 0.02f * 4, 0.05f);
  a.object().setPosition({0, 0, 3});  // carried past the wall by other code
  ASSERT_TRUE(a.setDestination({0, 0, 5}));
  EXPECT_NEAR(a.remainingDistance(), 2.0f, 0.1f);
  engine.run(50, 0.02);
  EXPECT_LE(a.remainingDistance(), a.stoppingDistance);
  EXPECT_GT(a.object().position().z, 4.0f) << "walked on from there, not back round the wall";
}

TEST_F(NavigationTest, ALevelLoadedAgainKeepsItsMeshAndOtherGeometryGetsANewOne) {
  auto& nav = eng::navigationOf(engine);
  const uint64_t built = nav.version();
  ASSERT_EQ(engine.loadSceneNow("Level").message(), "");
  EXPECT_EQ(nav.version(), built) << "the same geometry: the same mesh";
  ASSERT_TRUE(agent().setDestination({0, 0, 5}));
  EXPECT_GT(agent().remainingDistance(), 12.0f) << "still round the wall";
  // Through a scene without geometry and back: no mesh there, the level's own again here.
  ASSERT_EQ(engine.loadSceneNow("Empty").message(), "");
  EXPECT_FALSE(nav.ready()) << "no stale mesh in a scene without ground";
  ASSERT_EQ(engine.loadSceneNow("Level").message(), "");
  ASSERT_TRUE(nav.ready());
  ASSERT_TRUE(agent().setDestination({0, 0, 5}));
  EXPECT_GT(agent().remainingDistance(), 12.0f) << "the cached mesh, still round the wall";
  EXPECT_EQ(nav.lastSource(), eng::Navigation::Source::Memory);
  const uint64_t again = nav.version();
  engine.find("Wall")->getComponent<eng::BoxCollider>()->setEnabled(false);
  ASSERT_TRUE(nav.rebuild());
  EXPECT_GT(nav.version(), again);
  ASSERT_TRUE(agent().setDestination({0, 0, 5}));
  EXPECT_NEAR(agent().remainingDistance(), 10.0f, 0.2f) << "straight through where the wall was";
}

// Baked meshes on disk: a fresh engine takes the file the last one wrote for the level file;
// a file that is damaged, cut short, forged to pass its hashes, or stale (made with other build settings, under the same
// name) is never trusted: the mesh is built again and the file made good. An edited level file
// gets a file of its own. The folder is the test's own.
enum class Damage { None, Empty, Truncated, FlippedDataByte, OtherGeometryHash, Garbage, ForgedCount };

std::string levelFile(float wallLength) {
  auto box = [](const char* name, Vec3 p, Vec3 size) {
    return eng::Json{{"name", name},
                     {"position", {p.x, p.y, p.z}},
                     {"components", {{{"type", "BoxCollider"}, {"size", {size.x, size.y, size.z}}}}}};
  };
  eng::Json agent{{"name", "Agent"},
                  {"position", {0, 0, -5}},
                  {"components", {{{"type", "NavMeshAgent"}, {"speed", 4}, {"stoppingDistance", 0.5}}}}};
  return eng::Json{{"format", 1},
                   {"objects", {box("Floor", {0, -0.5f, 0}, {20, 1, 20}), box("Wall", {0, 1.5f, 0}, {wallLength, 3, 0.5f}), agent}}}
      .dump(1);
}

class NavigationBakeTest : public ::testing::TestWithParam<Damage> {
 protected:
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("he-navbake-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::path baked = folder / "baked";
  std::filesystem::path scene = folder / "level.json";
  void SetUp() override {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    writeLevel(12);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  void writeLevel(float wallLength) { std::ofstream(scene, std::ios::trunc) << levelFile(wallLength); }
  // A fresh engine with the level loaded; `radius` changes the build settings.
  std::unique_ptr<eng::Engine> load(float radius = 0.4f) {
    auto e = std::make_unique<eng::Engine>();
    e->log().setConsole(false);
    e->setSetting("navCache", baked.string());
    eng::navigationOf(*e).settings.agentRadius = radius;
    e->setBuildList({{"Level", eng::sceneFileLoader(scene.string())}});
    EXPECT_EQ(e->loadSceneNow("Level").message(), "");
    return e;
  }
  std::vector<std::filesystem::path> files() const {
    std::vector<std::filesystem::path> out;
    if (std::filesystem::exists(baked))
      for (const auto& f : std::filesystem::directory_iterator(baked)) out.push_back(f.path());
    return out;
  }
  static float roundTheWall(eng::Engine& e) {
    auto* a = e.find("Agent")->getComponent<eng::NavMeshAgent>();
    EXPECT_TRUE(a->setDestination({0, 0, 5}));
    return a->remainingDistance();
  }
};

TEST_P(NavigationBakeTest, AFileIsTakenOnlyWhenItIsWhole) {
  using Source = eng::Navigation::Source;
  std::vector<eng::Vec3> built;
  {
    auto e = load();
    EXPECT_EQ(eng::navigationOf(*e).lastSource(), Source::Built);
    eng::navigationOf(*e).outline(built);
  }
  ASSERT_EQ(files().size(), 1u) << "one baked file, no leftovers";
  const auto file = files().front();
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 64u);
  switch (GetParam()) {
    case Damage::None: break;
    case Damage::Empty: bytes.clear(); break;
    case Damage::Truncated: bytes.resize(bytes.size() / 2); break;
    case Damage::FlippedDataByte: bytes[bytes.size() - 7] ^= 0x5a; break;
    case Damage::OtherGeometryHash: bytes[16] ^= 1; break;  // the first byte of the geometry hash
    case Damage::Garbage: bytes.assign(bytes.size(), 'x'); break;
    case Damage::ForgedCount: {
      // One polygon more than the data holds, with the data's hash made to match: the file's
      // own checks pass, and only reading the mesh's layout refuses it. The file's header is
      // 40 bytes (the data's hash at 32); Detour's polygon count is the data's seventh int.
      bytes[40 + 24] ^= 1;
      const uint64_t h = eng::contentHash(std::string_view(bytes).substr(40));
      std::memcpy(bytes.data() + 32, &h, sizeof h);
      break;
    }
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  auto again = load();
  auto& nav = eng::navigationOf(*again);
  EXPECT_EQ(nav.lastSource(), GetParam() == Damage::None ? Source::Disk : Source::Built);
  std::vector<eng::Vec3> loaded;
  nav.outline(loaded);
  EXPECT_EQ(loaded, built) << "the same mesh either way";
  EXPECT_GT(roundTheWall(*again), 12.0f);
  // Whatever was found, the file is whole now.
  EXPECT_EQ(eng::navigationOf(*load()).lastSource(), Source::Disk);
}

INSTANTIATE_TEST_SUITE_P(Files, NavigationBakeTest,
                         ::testing::Values(Damage::None, Damage::Empty, Damage::Truncated, Damage::FlippedDataByte,
                                           Damage::OtherGeometryHash, Damage::Garbage, Damage::ForgedCount),
                         [](const ::testing::TestParamInfo<Damage>& i) {
                           switch (i.param) {
                             case Damage::None: return std::string("None");
                             case Damage::Empty: return std::string("Empty");
                             case Damage::Truncated: return std::string("Truncated");
                             case Damage::FlippedDataByte: return std::string("FlippedDataByte");
                             case Damage::OtherGeometryHash: return std::string("OtherGeometryHash");
                             case Damage::Garbage: return std::string("Garbage");
                             case Damage::ForgedCount: return std::string("ForgedCount");
                           }
                           return std::string("Unknown");
                         });

TEST_F(NavigationBakeTest, AnEditedLevelOrOtherSettingsBuildAgainAndNoFilesWhenSwitchedOff) {
  using Source = eng::Navigation::Source;
  load();
  // Agents twice as wide: the same level file, so the same file name, but what it holds was
  // made for other settings: built again, and the file now holds the wide mesh.
  EXPECT_EQ(eng::navigationOf(*load(0.8f)).lastSource(), Source::Built);
  EXPECT_EQ(eng::navigationOf(*load(0.8f)).lastSource(), Source::Disk);
  EXPECT_EQ(eng::navigationOf(*load(0.4f)).lastSource(), Source::Built);
  ASSERT_EQ(files().size(), 1u);
  // A shorter wall: another file, and the agent's way round is shorter.
  writeLevel(2);
  auto edited = load();
  EXPECT_EQ(eng::navigationOf(*edited).lastSource(), Source::Built);
  EXPECT_LT(roundTheWall(*edited), 11.0f);
  EXPECT_EQ(files().size(), 2u);

  std::filesystem::remove_all(baked);
  auto e = std::make_unique<eng::Engine>();
  e->log().setConsole(false);
  e->setSetting("navCache", "");
  e->setBuildList({{"Level", buildLevel}});
  ASSERT_EQ(e->loadSceneNow("Level").message(), "");
  EXPECT_EQ(eng::navigationOf(*e).lastSource(), Source::Built);
  EXPECT_EQ(eng::navigationOf(*e).cacheFolder(), "");
  EXPECT_FALSE(std::filesystem::exists(baked)) << "an empty setting writes nothing";
}

// Callers test arrival with remainingDistance <= stoppingDistance; a rounding sliver above it
// once left agents standing short of their goal for good.
TEST_F(NavigationTest, ArrivalReadsAsArrivedWhateverTheRounding) {
  auto& a = agent();
  const Vec3 targets[] = {{-5, 0, -9}, {-4.58f, 0, -3.3f}, {3.3f, 0, -7.7f}, {7.1f, 0, -1.9f}, {0.37f, 0, -8.9f}};
  for (const Vec3& t : targets) {
    ASSERT_TRUE(a.setDestination(t));
    engine.run(300, 0.02);
    ASSERT_TRUE(a.setDestination(t));  // asked again on arrival, as the monster does each frame
    EXPECT_LE(a.remainingDistance(), a.stoppingDistance) << "to " << t.x << "," << t.z;
  }
}

TEST_F(NavigationTest, DestinationOffTheMeshGoesToTheNearestPoint) {
  auto& a = agent();
  ASSERT_TRUE(a.setDestination({30, 0, -5}));
  EXPECT_LT(a.destination().x, 10.0f);
  EXPECT_GT(a.destination().x, 8.0f);
}

TEST_F(NavigationTest, NothingMovesAtTimeScaleZero) {
  auto& a = agent();
  ASSERT_TRUE(a.setDestination({5, 0, -5}));
  const float before = a.remainingDistance();
  engine.setTimeScale(0);
  engine.run(50, 0.02);
  EXPECT_EQ(a.object().position(), Vec3(0, 0, -5));
  EXPECT_FLOAT_EQ(a.remainingDistance(), before);
  engine.setTimeScale(1);
  engine.run(10, 0.02);
  EXPECT_NEAR(a.remainingDistance(), before - 4 * 0.2f, 0.05f);
}

TEST_F(NavigationTest, RemainingDistanceFollowsTheLastDestinationWithinTheFrame) {
  auto& a = agent();
  a.setDestination({5, 0, -5});
  a.setDestination({0, 0, -7});
  EXPECT_NEAR(a.remainingDistance(), 2.0f, 0.1f);
}

// The agent faces each new heading in turn (its facing is worked out again when the heading
// changes), and turns back at its angular speed when something else turned it.
TEST_F(NavigationTest, TheAgentFacesEachNewHeadingAndTurnsBackAtItsOwnRate) {
  auto& a = agent();
  // Each leg goes this far from where the last one left the agent, in the open.
  const Vec3 legs[] = {{5, 0, 0}, {-9, 0, 0}, {0, 0, -4}, {3, 0, 3}};
  Vec3 facing{0};
  for (const Vec3& leg : legs) {
    const Vec3 from = a.object().position();
    facing = glm::normalize(leg);
    ASSERT_TRUE(a.setDestination(from + leg));
    engine.run(30, 0.02);  // 0.6 s: under way, long since turned at 360 degrees a second
    EXPECT_LT(eng::angleBetween(a.object().forward(), facing), 0.5f) << "leg " << leg.x << ", " << leg.z;
  }
  a.angularSpeed = 90;
  const Vec3 off = glm::normalize(Vec3(facing.z, 0, -facing.x));  // 90 degrees off the path
  a.object().setRotation(eng::lookRotation(off));
  engine.frame(0.02);
  EXPECT_NEAR(eng::angleBetween(a.object().forward(), facing), 90 - 1.8f, 0.05f);
}

}  // namespace
