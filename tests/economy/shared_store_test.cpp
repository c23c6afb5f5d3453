// Two games running at once on one store file: every coin and stamina change of both is kept.
// Each child process plays the Home screen's reward buttons, buys stamina and spends it, all
// on the real store file; the totals afterwards are the sums of what both did.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "game_engine.h"
#include "economy/ad_more.h"
#include "engine/media/ui.h"
#include "engine/scene/scene_file.h"
#include "engine/services/clock.h"
#include "engine/services/store.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 150;

// One game: waits for `go`, starts up, then plays kRounds rounds; exits 0 when all went through.
[[noreturn]] void play(const std::string& file, int ready, int go) {
  support::GameEngine engine;
  engine.log().setConsole(false);
  int64_t noon = 0;
  if (!eng::localTimeToUnixMillis("2024-03-04T12:00:00", "Asia/Shanghai", noon)) _exit(3);
  engine.setClock(std::make_unique<eng::FixedClock>(noon, "Asia/Shanghai"));
  engine.setStore(eng::openSqliteStore(file, engine.log()));
  std::vector<eng::BuildEntry> list;
  if (!eng::loadBuildList(engine, HE_SOURCE_DIR "/scenes/build.json", list).ok()) _exit(3);
  engine.setBuildList(list);
  if (!engine.loadSceneNow("Home").ok()) _exit(3);
  char c = 'r';
  if (write(ready, &c, 1) != 1 || read(go, &c, 1) != 1) _exit(3);
  engine.frame(0.02);  // start-up: the first stamina, regeneration, the sign-in check
  eng::GameObject* ui = engine.findPath("RewardUI");
  AdMore* ad = ui->getComponent<AdMore>();
  eng::Button* coins = engine.findPath("RewardUI/主页/金币/金币激励")->getComponent<eng::Button>();
  eng::Button* stamina = engine.findPath("RewardUI/主页/体力/体力激励")->getComponent<eng::Button>();
  ui->child("体力")->setActive(true);  // the stamina panel, open as a player would have it
  eng::Button* buy = engine.findPath("RewardUI/体力/Box/金币体力")->getComponent<eng::Button>();
  for (int i = 0; i < kRounds; ++i) {
    coins->Click();    // +10 coins
    coins->Click();    // +10 coins
    stamina->Click();  // +5 stamina
    buy->Click();      // -10 coins, +1 stamina: never short, as this game has just added 20
    if (!ad->judgeHaveTiLi()) _exit(4);  // -1 stamina
  }
  for (const auto& line : engine.log().lines())
    if (line.level == eng::LogLevel::Error) _exit(5);
  _exit(0);
}

TEST(SharedStore, TwoGamesAtOnceKeepEveryCoinAndStaminaChange) {
  const fs::path dir = fs::temp_directory_path() / ("he-shared-store-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "store.db").string();
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t games[2];
  for (pid_t& g : games) {
    g = fork();
    ASSERT_GE(g, 0);
    if (g == 0) play(file, ready[1], go[0]);
  }
  // Both have loaded the scene: let them start together.
  char c = 0;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(write(go[1], "gg", 2), 2);
  for (pid_t g : games) {
    int status = 0;
    ASSERT_EQ(waitpid(g, &status, 0), g);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a game failed (status " << status << ")";
  }
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);

  eng::Log log;
  log.setConsole(false);
  auto store = eng::openSqliteStore(file, log);
  EXPECT_EQ(store->getInt("Coin"), 2 * kRounds * (10 + 10 - 10));
  EXPECT_EQ(store->getInt("TiLi"), 10 + 2 * kRounds * (5 + 1 - 1)) << "one first stamina of 10, then the changes";
  EXPECT_EQ(store->getInt("TiLiFirst"), 1);
  store.reset();
  fs::remove_all(dir);
}

}  // namespace
