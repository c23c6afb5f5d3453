// The scene watch: which saves ask for the current scene to load again.
#include "app/desktop/scene_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class SceneWatchTest : public ::testing::Test {
 protected:
  // The files have to exist before a test creates its SceneWatch, as the watch reports changes
  // from that moment on. The process id in the directory name keeps test processes running at the
  // same time apart.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("he-watch-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    write("assets.json", "{}");
    write("a.json", "{}");
    write("b.json", "{}");
    write("build.json", R"({"format": 1, "assets": "assets.json",
      "scenes": [ {"name": "A", "file": "a.json"}, {"name": "B", "file": "b.json"} ]})");
  }
  void TearDown() override { fs::remove_all(dir); }
  // The stream is a temporary that closes at the end of the statement, so the text is written out
  // before the next poll looks.
  void write(const char* name, const std::string& text) { std::ofstream(dir / name) << text; }
  // A save that replaces the file, as editors that write a new file and rename it do.
  void replace(const char* name, const std::string& text) {
    std::ofstream(dir / "tmp") << text;
    fs::rename(dir / "tmp", dir / name);
  }
  fs::path dir;
};

TEST_F(SceneWatchTest, TheCurrentScenesFileTheListAndTheAssetsAskForALoadOtherScenesDoNot) {
  app::SceneWatch watch((dir / "build.json").string());
  EXPECT_FALSE(watch.poll("A")) << "nothing saved since the watch began";

  write("a.json", R"({"format": 1, "objects": []})");
  EXPECT_TRUE(watch.poll("A"));
  EXPECT_FALSE(watch.poll("A")) << "one save asks once";

  write("b.json", R"({"format": 1, "objects": []})");
  // This poll also consumes the change to b.json, which is why the poll for B right after it finds
  // nothing.
  EXPECT_FALSE(watch.poll("A")) << "another scene's file loads when that scene is entered";
  EXPECT_FALSE(watch.poll("B")) << "and its save was taken in, not kept for later";

  replace("a.json", "{}");
  EXPECT_TRUE(watch.poll("A")) << "a file renamed over the old one is a save";

  write("assets.json", R"({"materials": []})");
  // Polled for B although the earlier polls were mostly for A: the assets belong to the whole
  // list, so their save concerns whichever scene is current.
  EXPECT_TRUE(watch.poll("B"));

  fs::remove(dir / "a.json");
  EXPECT_TRUE(watch.poll("A")) << "a removed file is a change (its load then fails with a message)";
  write("a.json", "{}");
  EXPECT_TRUE(watch.poll("A"));
}

TEST_F(SceneWatchTest, AChangedListIsReadAgainForTheFilesItNames) {
  app::SceneWatch watch((dir / "build.json").string());
  write("c.json", "{}");
  replace("build.json", R"({"format": 1, "scenes": [ {"name": "A", "file": "c.json"} ]})");
  // This poll must come before the writes below: it is where the watch takes in the new list, in
  // which A's file is c.json and a.json is no longer named.
  EXPECT_TRUE(watch.poll("A")) << "the list itself was saved";
  write("a.json", R"({"objects": []})");
  EXPECT_FALSE(watch.poll("A")) << "A's file is c.json now";
  write("c.json", R"({"objects": []})");
  EXPECT_TRUE(watch.poll("A"));

  // A list that does not parse is a change, and the files it named before stay watched.
  write("build.json", R"({"format": 1, "scenes": [)");
  EXPECT_TRUE(watch.poll("A"));
  write("c.json", R"({"objects": [ ]})");
  EXPECT_TRUE(watch.poll("A"));
}

}  // namespace
