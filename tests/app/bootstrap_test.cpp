// The one wiring of an engine: a temporary store is fresh and gone with its journal files
// when the engine goes, a file store stays, the steps run in order and stop at the first error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/bootstrap.h"
#include "app/settings.h"
#include "engine/core/describe.h"
#include "engine/host/simulated_host.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for one test, removed afterwards.
struct Folder {
  // The process id keeps test runs at the same time apart, and the test name keeps the tests of
  // one run apart. Two Folders in one test would get the same path, and the first to go would
  // delete the other's files.
  fs::path path = fs::temp_directory_path() / ("he-boot-test-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Folder() { fs::create_directories(path); }
  ~Folder() { fs::remove_all(path); }
  // The unnamed stream is destroyed at the end of its statement, so the text is flushed and the
  // file closed before the path is returned. A second write under the same name replaces the
  // first.
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name) << text;
    return (path / name).string();
  }
};

TEST(Bootstrap, ATemporaryStoreStartsEmptyAndGoesWithItsJournalFiles) {
  // Declared outside the block because it is compared once the Bootstrap, and with it the store,
  // has been destroyed at the inner closing brace.
  std::string path;
  {
    app::Bootstrap boot;
    app::Wiring w;
    w.store.temporaryPrefix = "he-boot-test";
    ASSERT_TRUE(boot.wire(std::move(w)).ok());
    path = boot.storePath();
    EXPECT_EQ(fs::path(path).parent_path(), fs::temp_directory_path());
    // The fallback of -1 tells an absent key from a stored 0.
    EXPECT_EQ(boot.engine().store().getInt("Coin", -1), -1) << "a fresh store";
    ASSERT_TRUE(boot.engine().store().setInt("Coin", 7));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(fs::exists(path + "-wal")) << "the store writes ahead";
  }
  for (const char* s : {"", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(path + s)) << path + s;
  // Two engines at once in one process get a store each.
  app::Bootstrap a, b;
  // An empty Wiring is enough: no settings file, hook or build list has to be given, and the store
  // still gets a path.
  ASSERT_TRUE(a.wire({}).ok());
  ASSERT_TRUE(b.wire({}).ok());
  EXPECT_NE(a.storePath(), b.storePath());
}

// A type named like one the bootstrap registered (the sample's): the wiring stops before the store.
class SecondLamp : public eng::ComponentOf<SecondLamp> {
 public:
  // The clash is on this string alone; the C++ class name differs, which is why the error can name
  // both classes.
  static constexpr const char* kTypeName = "SampleLamp";
  static void describe(eng::TypeBuilder<SecondLamp>&) {}
};

TEST(Bootstrap, ATypeNameHeldTwiceStopsTheWiringWithALineNamingBoth) {
  app::Bootstrap boot;
  // Constructing the Bootstrap already registers the types, before wire(). Without that the next
  // line would take a free name and there would be no clash to report.
  ASSERT_NE(boot.engine().registry().find("SampleLamp"), nullptr) << "the game's and the app's types are there";
  boot.engine().registry().add<SecondLamp>();
  const eng::Status st = boot.wire({});
  EXPECT_EQ(st.message(), "component types: \"SampleLamp\" is the name of app::SampleLamp already; "
                          "(anonymous namespace)::SecondLamp cannot be registered under it (give it a name of its own)");
  EXPECT_EQ(boot.storePath(), "") << "nothing after the types was wired";
}

TEST(Bootstrap, AFileStoreStaysAndKeepsWhatWasWritten) {
  Folder dir;
  const std::string file = (dir.path / "play.db").string();
  // Round 0 creates the file, reads 0 for the absent key and writes 5. Its Bootstrap is gone
  // before round 1 opens the same file with a new one and must read that 5.
  for (int round = 0; round < 2; ++round) {
    app::Bootstrap boot;
    app::Wiring w;
    w.store.file = file;
    ASSERT_TRUE(boot.wire(std::move(w)).ok());
    EXPECT_EQ(boot.engine().store().getInt("Coin"), round == 0 ? 0 : 5);
    ASSERT_TRUE(boot.engine().store().setInt("Coin", 5));
  }
  EXPECT_TRUE(fs::exists(file));
}

TEST(Bootstrap, SettingsSinkObserverAndBuildListAreWired) {
  Folder dir;
  // The key "volme" is misspelt on purpose: an unknown key has to give a warning and leave wire()
  // successful.
  const std::string settings = dir.write("s.json", R"({"host": "simulated", "volme": 1,
      "simulatedHost": {"replies": [{"call": "MoreGame", "object": "X", "method": "Y", "after": 1}]}})");
  // The build list names this file without a folder, so loadSceneNow("One") at the end passes only
  // if the name is resolved beside build.json.
  dir.write("one.json", R"({"format": 1, "objects": []})");
  const std::string build = dir.write("build.json", R"({"format": 1, "scenes": [{"name": "One", "file": "one.json"}]})");
  app::Bootstrap boot;
  std::vector<std::string> lines, calls;
  app::Wiring w;
  w.logSink = [&](const eng::LogLine& l) { lines.push_back(l.text); };
  w.hostObserver = [&](const eng::HostCallRecord& c) { calls.push_back(c.method); };
  w.settingsFile = settings;
  // This text becomes the prefix of messages about the settings, as the warning checked below
  // shows.
  w.settingsWhere = "s.json: settings";
  w.buildFile = build;
  ASSERT_EQ(boot.wire(std::move(w)).message(), "");
  eng::Engine& e = boot.engine();
  // Comparing the whole list also proves that the wiring logged nothing else through the sink.
  ASSERT_EQ(lines, std::vector<std::string>{"s.json: settings: unknown key \"volme\" ignored"});
  // The cast gives nullptr for another kind of backend, so the assertion has to come before sim is
  // used.
  auto* sim = dynamic_cast<eng::SimulatedHost*>(&eng::hostOf(e).backend());
  ASSERT_NE(sim, nullptr) << "the settings chose the simulated host";
  ASSERT_EQ(sim->replies().size(), 1u);
  EXPECT_EQ(sim->replies()[0].call, "MoreGame");
  eng::hostOf(e).call("GameExit");
  EXPECT_EQ(calls, std::vector<std::string>{"GameExit"});
  ASSERT_EQ(e.buildList().size(), 1u);
  EXPECT_EQ(e.buildList()[0].name, "One");
  EXPECT_EQ(e.loadSceneNow("One").message(), "");
}

// Each failing step gives its error, and the steps after it do not run.
TEST(Bootstrap, TheFirstFailingStepStopsTheWiring) {
  Folder dir;
  const std::string empty = dir.write("empty.json", R"({"format": 1, "scenes": []})");
  const std::string badSettings = dir.write("bad.json", R"({"volume": 3})");
  struct Case {
    std::string settingsFile, buildFile, emptyBuildError;
    bool failAfterSettings;
    std::string error;
    // Serves two checks: whether the store has a path, and whether beforeBuild ran, since that
    // hook comes after the store.
    bool storeOpened;
  };
  // The rows follow the order of the steps: settings, the afterSettings hook, then the build list.
  // The first three fail before the store opens, the last three after it. Rows four and five share
  // one empty list and differ only in emptyBuildError, which replaces the default message.
  const Case cases[] = {
      {badSettings, empty, "", false, "settings: volume: a number from 0 to 1", false},
      {dir.write("broken.json", "{"), empty, "", false, "broken.json", false},
      {"", empty, "", true, "the hook refused", false},
      {"", empty, "", false, "empty.json: the build list names no scene", true},
      {"", empty, "the build list is empty", false, "the build list is empty", true},
      {"", (dir.path / "missing.json").string(), "", false, "missing.json", true},
  };
  for (const Case& c : cases) {
    app::Bootstrap boot;
    bool built = false;
    app::Wiring w;
    w.settingsFile = c.settingsFile;
    w.buildFile = c.buildFile;
    w.emptyBuildError = c.emptyBuildError;
    // The other rows leave the hook unset, which wire() accepts as nothing to do.
    if (c.failAfterSettings)
      w.afterSettings = [](eng::Engine&, app::StoreChoice&) { return eng::Status::error("the hook refused"); };
    w.beforeBuild = [&](eng::Engine&) {
      built = true;
      return eng::Status();
    };
    const eng::Status s = boot.wire(std::move(w));
    ASSERT_FALSE(s.ok()) << c.error;
    // Only a part is looked for, so a row can name just "missing.json" although its folder changes
    // from run to run.
    EXPECT_NE(s.message().find(c.error), std::string::npos) << s.message();
    EXPECT_EQ(!boot.storePath().empty(), c.storeOpened) << c.error;
    EXPECT_EQ(built, c.storeOpened) << c.error;
    EXPECT_TRUE(boot.engine().buildList().empty()) << c.error;
  }
}

}  // namespace

// Every key that docs/settings.md documents is one the game reads: none of them draws the
// unknown-key warning.
TEST(Settings, EveryDocumentedKeyIsKnown) {
  std::ifstream doc(HE_SOURCE_DIR "/docs/settings.md");
  std::string line;
  std::vector<std::string> keys;
  // For a line starting "| `hrtf` |" the key begins at 3 and the closing backtick is at 7, so
  // substr(3, 4) gives "hrtf".
  while (std::getline(doc, line))
    if (line.rfind("| `", 0) == 0) keys.push_back(line.substr(3, line.find('`', 3) - 3));
  // A document that cannot be opened yields no keys, and the loop below would then pass without
  // checking anything.
  ASSERT_GE(keys.size(), 12u) << "the table of keys was not found";
  for (const std::string& k : keys) EXPECT_TRUE(app::isGameSetting(k)) << k;
}

TEST(Settings, HrtfIsReadAsTheDesktopPlayerUsesIt) {
  struct Case {
    const char* json;
    const char* setting;  // what the player reads; nullptr: refused
  };
  for (const Case& c : {Case{R"({"hrtf": "1"})", "1"}, Case{R"({"hrtf": true})", "1"}, Case{R"({"hrtf": "0"})", "0"},
                        Case{R"({"hrtf": false})", "0"}, Case{R"({"hrtf": "yes"})", nullptr},
                        Case{R"({"hrtf": 1})", nullptr}}) {
    // A new engine for each case, so that neither a setting nor a log line carries over from the
    // case before.
    eng::Engine e;
    e.log().setConsole(false);
    const eng::Status st = app::applySettings(e, eng::Json::parse(c.json), ".", "s.json: settings");
    // front() is reached only when the check fails, which means the list has a line; on success
    // the message is not evaluated.
    EXPECT_TRUE(e.log().lines().empty()) << c.json << ": " << e.log().lines().front().text;
    if (c.setting) {
      EXPECT_EQ(st.message(), "") << c.json;
      // A bool is stored in the same form as the string: true reads back as "1", false as "0". The
      // number 1 is refused all the same.
      EXPECT_EQ(e.setting("hrtf"), c.setting) << c.json;
    } else {
      EXPECT_EQ(st.message(), "s.json: settings: hrtf: expected \"1\" (headphones) or \"0\" (stereo), or a bool") << c.json;
    }
  }
}
