// Finding the game's data: --data, the current folder, the folder beside the executable; and
// the real executable run from a folder that holds no scenes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/data_dir.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder with an installed layout: bin/horror-escape and share/horror-escape/scenes.
class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("he-data-dir-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    std::ofstream(root_ / "bin" / "horror-escape") << "";
    fs::create_directories(root_ / "elsewhere");
  }
  void TearDown() override { fs::remove_all(root_); }
  void giveScenes(const fs::path& dataDir) {
    fs::create_directories(dataDir / "scenes");
    std::ofstream(dataDir / "scenes" / "build.json") << "{}";
  }
  std::string exe() const { return (root_ / "bin" / "horror-escape").string(); }
  fs::path root_;
};

TEST_F(DataDirTest, TheInstalledLayoutIsFoundBesideTheExecutable) {
  EXPECT_EQ(app::dataBesideExecutable(exe()), (root_ / "share" / "horror-escape").string());
  std::string out = "unset";
  ASSERT_TRUE(app::findDataDir("", exe(), out).ok());
  EXPECT_EQ(out, ".") << "with no data beside the program, the current folder's scenes are tried";
  giveScenes(root_ / "share" / "horror-escape");
  ASSERT_TRUE(app::findDataDir("", exe(), out).ok());
  EXPECT_EQ(out, (root_ / "share" / "horror-escape").string());
  // A current folder with scenes of its own (a designer's copy) comes first.
  const fs::path cwd = fs::current_path();
  giveScenes(root_ / "elsewhere");
  fs::current_path(root_ / "elsewhere");
  const eng::Status st = app::findDataDir("", exe(), out);
  fs::current_path(cwd);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(out, ".");
}

TEST_F(DataDirTest, AGivenFolderWinsAndOneWithoutScenesIsRefusedByName) {
  giveScenes(root_ / "share" / "horror-escape");
  giveScenes(root_ / "mine");
  std::string out = "unset";
  ASSERT_TRUE(app::findDataDir((root_ / "mine").string(), exe(), out).ok());
  EXPECT_EQ(out, (root_ / "mine").string());

  out = "unset";
  const eng::Status st = app::findDataDir((root_ / "elsewhere").string(), exe(), out);
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.message(), ::testing::HasSubstr("elsewhere"));
  EXPECT_THAT(st.message(), ::testing::HasSubstr("no scenes/build.json"));
  EXPECT_EQ(out, "unset") << "a refused folder leaves the choice as it was";
}

// The executable of this build, run from a folder with no scenes in it: it plays from the data
// beside it; a --data folder without scenes is one line and status 2.
TEST_F(DataDirTest, TheExecutableRunsFromAnyFolder) {
  const auto run = [&](const std::string& args, std::string& text) {
    const std::string cmd = "cd '" + (root_ / "elsewhere").string() + "' && " HE_PLAYER_ENV "'" HE_PLAYER "' " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    const int st = ::pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  std::string played;
  const int status = run("demo --quiet --level --minutes 0.05", played);
  EXPECT_THAT(status, ::testing::AnyOf(0, 1)) << played;
  EXPECT_THAT(played, ::testing::HasSubstr("DEMO SUMMARY")) << played;
  EXPECT_THAT(played, ::testing::Not(::testing::HasSubstr("cannot be read"))) << played;

  std::string refused;
  EXPECT_EQ(run("demo --data . --minutes 0.05", refused), 2);
  EXPECT_THAT(refused, ::testing::HasSubstr("--data \".\": no scenes/build.json in that folder")) << refused;
}

}  // namespace
