// Saved coins and stamina survive the game being killed: a child process grants both through
// the Home screen's reward buttons on the real store file, in a loop, and reports each grant
// once its call has returned; it is killed with SIGKILL at a random moment. After each kill the
// file passes SQLite's integrity check and holds every grant the child reported.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "game_engine.h"
#include "engine/media/ui.h"
#include "engine/scene/scene_file.h"
#include "engine/services/store.h"

namespace {

namespace fs = std::filesystem;

struct Grant {
  int64_t coins, stamina;
};

[[noreturn]] void grantForever(const std::string& file, int out) {
  support::GameEngine engine;
  engine.log().setConsole(false);
  engine.setStore(eng::openSqliteStore(file, engine.log()));
  std::vector<eng::BuildEntry> list;
  if (!eng::loadBuildList(engine, HE_SOURCE_DIR "/scenes/build.json", list).ok()) _exit(3);
  engine.setBuildList(list);
  if (!engine.loadSceneNow("Home").ok()) _exit(3);
  engine.frame(0.02);
  eng::Button* coins = engine.findPath("RewardUI/主页/金币/金币激励")->getComponent<eng::Button>();
  eng::Button* stamina = engine.findPath("RewardUI/主页/体力/体力激励")->getComponent<eng::Button>();
  for (;;) {
    coins->Click();    // +10 coins
    stamina->Click();  // +5 stamina
    const Grant g{engine.store().getInt("Coin"), engine.store().getInt("TiLi")};
    if (write(out, &g, sizeof g) != static_cast<ssize_t>(sizeof g)) _exit(4);
  }
}

std::string integrity(const std::string& file) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return result;
}

TEST(Durability, GrantsReportedBeforeASigkillAreAllThereAndTheFileIsIntact) {
  const fs::path dir = fs::temp_directory_path() / ("he-durability-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "store.db").string();
  std::mt19937 rng(20261223);
  Grant last{0, 0};
  int trials = 0, killedMidRun = 0;
  for (; trials < 60; ++trials) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      grantForever(file, fds[1]);
    }
    close(fds[1]);
    // Wait for the first grant, then let it run on for a random while and kill it.
    Grant g{};
    ASSERT_EQ(read(fds[0], &g, sizeof g), static_cast<ssize_t>(sizeof g)) << "trial " << trials;
    last = g;
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(rng)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    killedMidRun += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    while (read(fds[0], &g, sizeof g) == static_cast<ssize_t>(sizeof g)) last = g;
    close(fds[0]);

    ASSERT_EQ(integrity(file), "ok") << "trial " << trials;
    eng::Log log;
    log.setConsole(false);
    auto store = eng::openSqliteStore(file, log);
    // A grant that finished after its report could not be sent may be there too.
    const int64_t coins = store->getInt("Coin"), stamina = store->getInt("TiLi");
    EXPECT_TRUE(coins == last.coins || coins == last.coins + 10) << "trial " << trials << ": " << coins << " after " << last.coins;
    EXPECT_GE(stamina, last.stamina) << "trial " << trials;
    for (const auto& entry : fs::directory_iterator(dir))
      ASSERT_EQ(entry.path().string().find(".corrupt"), std::string::npos) << "the store was set aside as damaged";
  }
  EXPECT_EQ(killedMidRun, trials) << "every child was killed while granting";
  EXPECT_GT(last.coins, 10 * trials) << "the grants went on across the runs";
  fs::remove_all(dir);
}

}  // namespace
