// The desktop player's console and log file, and a designer's own build list: run the real
// player under a virtual display with its data folder in a temporary directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    dir = fs::temp_directory_path() / ("he-player-" + std::to_string(::getpid()));
    fs::create_directories(dir / "room");
    // A designer's folder: a build list that borrows the game's materials, and one scene.
    std::ofstream(dir / "room" / "build.json") << R"({"format": 1, "assets": ")" HE_SOURCE_DIR R"(/scenes/assets.json",
      "scenes": [ {"name": "Room", "file": "room.json"}, {"name": "Broken", "file": "broken.json"} ] })";
    std::ofstream(dir / "room" / "room.json") << R"({"format": 1, "name": "Room", "objects": [
      { "name": "Floor", "position": [0, -0.5, 0], "scale": [6, 1, 6],
        "components": [ {"type": "BoxCollider"}, {"type": "MeshRenderer", "mesh": "box", "materials": ["Concrete"]} ] },
      { "name": "Lamp", "position": [0, 2, 0], "components": [ {"type": "SampleLamp", "countdown": 2} ] },
      { "name": "Main Camera", "position": [0, 3, -7], "rotation": [18, 0, 0], "components": [ {"type": "Camera"} ] } ] })";
    std::ofstream(dir / "room" / "broken.json") << R"({"format": 1, "objects": [ { "name": "Lamp",
      "components": [ {"type": "SampleLamp", "countdown": "three"} ] } ] })";
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  Outcome player(const std::string& args) {
    const fs::path out = dir / "stdout", err = dir / "stderr";
    const std::string cmd = "cd " + dir.string() + " && " HE_PLAYER_ENV "XDG_DATA_HOME=" + (dir / "data").string() +
                            " SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1280x720x24' " HE_PLAYER " " + args +
                            " >" + out.string() + " 2>" + err.string();
    Outcome r;
    const int s = std::system(cmd.c_str());
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    r.out = readAll(out);
    r.err = readAll(err);
    return r;
  }
  fs::path logFile() const { return dir / "data" / "horror-escape" / "horror-escape.log"; }

  fs::path dir;
};

TEST_F(PlayerTest, TheConsoleShowsWarningsAndErrorsAndTheLogFileHasEveryLine) {
  const std::string build = (dir / "room" / "build.json").string();
  const Outcome quiet = player("--build " + build + " --frames 5");
  ASSERT_EQ(quiet.status, 0) << quiet.out << quiet.err;
  EXPECT_THAT(quiet.out, ::testing::StartsWith("horror-escape: log file " + logFile().string() + "\n"))
      << "the first console line names the log file";
  const std::string log = readAll(logFile());
  EXPECT_THAT(log, ::testing::HasSubstr("I 2...\n")) << "the designer's scene ran and logged into the file";
  EXPECT_THAT(quiet.out + quiet.err, ::testing::Not(::testing::HasSubstr("2...")))
      << "information lines stay off the console";

  const Outcome verbose = player("--build " + build + " --frames 5 --verbose");
  ASSERT_EQ(verbose.status, 0) << verbose.out << verbose.err;
  EXPECT_THAT(verbose.out, ::testing::StartsWith("horror-escape: log file "));
  EXPECT_THAT(verbose.out, ::testing::HasSubstr("\n2...\n")) << "--verbose prints every line";
  EXPECT_EQ(readAll(logFile()), log) << "a new run starts the file afresh with the same lines";
}

TEST_F(PlayerTest, ADesignersBuildListOpensAtItsFirstSceneOrStopsAtItsLoadError) {
  const std::string build = (dir / "room" / "build.json").string();
  const fs::path dump = dir / "end.json";
  const Outcome ok = player("--build " + build + " --frames 3 --dump " + dump.string());
  ASSERT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_THAT(readAll(dump), ::testing::HasSubstr(R"("path":"Lamp")")) << "the designer's first scene is the one played";
  EXPECT_THAT(readAll(dump), ::testing::Not(::testing::HasSubstr(R"("path":"Relic1")")));

  const Outcome broken = player("--build " + build + " --scene Broken --frames 3");
  EXPECT_EQ(broken.status, 2);
  EXPECT_THAT(broken.err, ::testing::HasSubstr("broken.json: line 2: Lamp: SampleLamp.countdown: "));
  EXPECT_THAT(readAll(logFile()), ::testing::HasSubstr("E broken.json: line 2: Lamp: SampleLamp.countdown: "))
      << "the load error is in the log file too";

  std::ofstream(dir / "room" / "empty.json") << R"({"format": 1, "scenes": []})";
  const Outcome empty = player("--build " + (dir / "room" / "empty.json").string() + " --frames 3");
  EXPECT_EQ(empty.status, 2);
  EXPECT_THAT(empty.err, ::testing::HasSubstr("empty.json: the build list names no scene"));

  const Outcome missing = player("--build " + (dir / "nowhere" / "build.json").string() + " --frames 3");
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, ::testing::HasSubstr("build.json"));

  const Outcome unknown = player("--bild " + build);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, ::testing::StartsWith("horror-escape: unknown option \"--bild\"\nusage:\n"));
}

}  // namespace
