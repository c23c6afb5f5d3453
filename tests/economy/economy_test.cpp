// The reward economy on the Home scene: stamina, coins, the sign-in and the raffle, with a
// fixed clock and a real store file shared by successive runs.
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <array>
#include <cmath>
#include <algorithm>
#include <filesystem>

#include "game_engine.h"
#include "economy/ad_more.h"
#include "engine/scene/scene_file.h"
#include "tests/engine/small_fs.h"
#include "tests/support/case_name.h"

namespace fs = std::filesystem;

namespace {

// Reads the text as Shanghai wall time, eight hours ahead of UTC in 2024: 12:00 on 4 March 2024
// becomes 1709524800000. A text that fails to parse fails the test, but the function still
// returns.
int64_t millisAt(const char* local) {
  int64_t ms = 0;
  EXPECT_TRUE(eng::localTimeToUnixMillis(local, "Asia/Shanghai", ms)) << local;
  return ms;
}

/// One run of the game: an engine with the shared store file, the clock at `local`, Home loaded.
struct GameRun {
  support::GameEngine engine;
  GameRun(const std::string& store, const char* local) {
    engine.log().setConsole(false);
    // The clock and the store must be in place before Home loads, because start-up reads both for
    // the stamina regeneration and the sign-in.
    engine.setClock(std::make_unique<eng::FixedClock>(millisAt(local), "Asia/Shanghai"));
    engine.setStore(eng::openSqliteStore(store, engine.log()));
    std::vector<eng::BuildEntry> list;
    EXPECT_EQ(eng::loadBuildList(engine, HE_SOURCE_DIR "/scenes/build.json", list).message(), "");
    engine.setBuildList(list);
    EXPECT_EQ(engine.loadSceneNow("Home").message(), "");
    // Start-up happens in this frame, which also moves the clock on by 20 ms. Without it a test
    // would look at a scene that has not yet touched the store.
    engine.frame(0.02);  // start-up
  }
  eng::Store& store() { return engine.store(); }
  AdMore& ad() { return *engine.findPath("RewardUI")->getComponent<AdMore>(); }
  // Paths are relative to RewardUI and must exist, because the result is dereferenced at once.
  eng::GameObject& at(const std::string& path) { return *engine.findPath("RewardUI/" + path); }
  // Calls the button directly, with no pointer input and no check here that it is visible. Tests
  // use this to press buttons of panels that are already closed.
  void click(const std::string& path) { at(path).getComponent<eng::Button>()->Click(); }
  // True only if the object and all its ancestors are active, unlike activeSelf, which the cell
  // checks use.
  bool shown(const std::string& path) { return at(path).activeInHierarchy(); }
  std::string text(const std::string& path) { return at(path).getComponent<eng::Text>()->text; }
  // Runs whole frames of 0.02 s. Adding 0.5 rounds to the nearest frame, so a quotient that lands
  // just under a whole number does not lose one; 120 s gives 6000 frames.
  void seconds(double s) { engine.run(static_cast<int>(s / 0.02 + 0.5), 0.02); }
  bool logged(const std::string& line) { return engine.log().contains(line); }
  // Cells count from 0 in child order, so the cell to claim next has the index stored in WEEK.
  eng::GameObject& cell(int i) { return *at("签到/主签到").children()[static_cast<size_t>(i)]; }
};

// Each test gets a store file of its own, named by process id and test name, so tests running side
// by side do not mix. Several GameRuns within one test share that file, as successive starts of
// the game would.
class EconomyTest : public ::testing::Test {
 protected:
  std::string file;
  void SetUp() override {
    // Parameterised test names hold a "/": keep the file directly in the temporary folder.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    file = (fs::temp_directory_path() / ("he-economy-" + std::to_string(::getpid()) + "-" + name + ".db")).string();
    // SQLite may leave a write-ahead log and its index beside the database. They must go together
    // with it, or an old log could meet a new file.
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(file + s);
  }
  void TearDown() override {
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(file + s);
  }
  /// Prepares the store before a run.
  void seed(std::initializer_list<std::pair<const char*, int64_t>> ints, const char* beforeTime = nullptr) {
    // The local store is gone when this returns, before a GameRun opens the same file. A failed
    // ASSERT here leaves only this function, not the test that called it.
    eng::Log log;
    log.setConsole(false);
    auto s = eng::openSqliteStore(file, log);
    // A first run leaves this flag at 1. Setting it beforehand makes start-up keep the seeded
    // stamina instead of granting the initial ten.
    ASSERT_TRUE(s->setInt("TiLiFirst", 1));
    for (auto [k, v] : ints) ASSERT_TRUE(s->setInt(k, v));
    if (beforeTime) {
      ASSERT_TRUE(s->setString("beforeTime", beforeTime));
    }
  }
};

TEST_F(EconomyTest, FirstRunGivesTenStaminaAndRegenerationChangesNothing) {
  GameRun run(file, "2024-03-04T12:00:00");
  EXPECT_EQ(run.store().getInt("TiLi"), 10);
  EXPECT_EQ(run.store().getInt("TiLiFirst"), 1);
  EXPECT_FALSE(run.store().has("beforeTime")) << "not moved while stamina is full";
  // With no beforeTime stored, the elapsed time counts from 0, the Unix epoch: 1709524800000 /
  // 120000 gives 14246040 periods. The 20 ms of the first frame do not reach the next one.
  const int64_t periods = (millisAt("2024-03-04T12:00:00")) / 120000;
  EXPECT_TRUE(run.logged("增加的体力" + std::to_string(periods))) << "millions of periods";
  EXPECT_EQ(run.text("主页/体力/Value"), "10");
  EXPECT_EQ(run.text("主页/金币/Value"), "0");
}

TEST_F(EconomyTest, SpendingFromALongFullStaminaIsRestoredAtTheNextRegeneration) {
  GameRun run(file, "2024-03-04T12:00:00");
  EXPECT_TRUE(run.ad().judgeHaveTiLi());
  EXPECT_EQ(run.store().getInt("TiLi"), 9);
  EXPECT_TRUE(run.logged("当前体力9"));
  // These 6000 frames follow the start-up frame. The regeneration lands on the 6000th frame in
  // all, 120000 ms after the clock's start, which is the time expected below; one more frame runs
  // after it.
  run.seconds(120);
  EXPECT_EQ(run.store().getInt("TiLi"), 10);
  EXPECT_EQ(run.store().getString("beforeTime"), std::to_string(millisAt("2024-03-04T12:00:00") + 120000));
}

struct RegenCase {
  const char* what;
  int64_t tili;
  const char* beforeTime;  // seconds before now, or a text
  int64_t expected;
  // Whether start-up replaces beforeTime with its own time; if not, the seeded text must still be
  // there unchanged.
  bool moved;
};
class RegenTest : public EconomyTest, public ::testing::WithParamInterface<RegenCase> {};
TEST_P(RegenTest, RegenerationStep) {
  const int64_t now = millisAt("2024-03-04T12:00:00");  // the same as Unix time in a zone whose offset has not changed
  std::string before = GetParam().beforeTime;
  // A text starting with "-" becomes a Unix time in milliseconds: "-250" is now - 250000. Anything
  // else goes into the store as it stands, such as "12ab".
  if (!before.empty() && before[0] == '-') before = std::to_string(now + std::stoll(before) * 1000);
  seed({{"TiLi", GetParam().tili}}, before.c_str());
  GameRun run(file, "2024-03-04T12:00:00");
  EXPECT_EQ(run.store().getInt("TiLi"), GetParam().expected) << GetParam().what;
  // The start-up runs in the first frame, 20 ms after the clock was set.
  EXPECT_EQ(run.store().getString("beforeTime") == std::to_string(now + 20), GetParam().moved) << GetParam().what;
  if (!GetParam().moved) {
    EXPECT_EQ(run.store().getString("beforeTime"), before) << GetParam().what;
  }
}
// A period is 120 s. After 250 s two are complete, so 3 becomes 5 and the ten seconds left over
// are dropped, as beforeTime moves to the present. Ten periods on top of 9 stop at 10, yet a stock
// of 12 is not cut down to 10. 119 s plus the 20 ms of start-up is still short of a period.
INSTANTIATE_TEST_SUITE_P(Table, RegenTest,
                         ::testing::Values(RegenCase{"3 with 250 s: two periods", 3, "-250", 5, true},
                                           RegenCase{"9 with 10 periods: capped", 9, "-1200", 10, true},
                                           RegenCase{"12 after grants: nothing", 12, "-1200", 12, false},
                                           RegenCase{"not a number: nothing", 3, "12ab", 3, false},
                                           RegenCase{"clock set back: nothing", 3, "+600", 3, false},
                                           RegenCase{"under one period: nothing", 3, "-119", 3, false}),
                         support::byMember(&RegenCase::what));

TEST_F(EconomyTest, SpendingWithNoStaminaShowsTheStaminaPanel) {
  // This beforeTime lies far in the future, so no regeneration can refill the single point while
  // the test spends it.
  seed({{"TiLi", 1}}, "99999999999999");
  GameRun run(file, "2024-03-04T12:00:00");
  // judgeHaveTiLi both asks and pays: it takes one point and returns true, or at 0 takes nothing,
  // returns false and opens the stamina panel.
  EXPECT_TRUE(run.ad().judgeHaveTiLi());
  EXPECT_EQ(run.store().getInt("TiLi"), 0);
  EXPECT_FALSE(run.shown("体力"));
  EXPECT_FALSE(run.ad().judgeHaveTiLi());
  EXPECT_EQ(run.store().getInt("TiLi"), 0);
  EXPECT_TRUE(run.shown("体力"));
}

TEST_F(EconomyTest, BuyingStaminaAndTheCoinAndStaminaButtons) {
  GameRun run(file, "2024-03-04T12:00:00");
  run.click("主页/金币/金币激励");
  EXPECT_EQ(run.store().getInt("Coin"), 10);
  EXPECT_EQ(run.text("主页/金币/Value"), "10");
  run.at("体力").setActive(true);
  // One stamina costs 10 coins: 10 coins become 0 and 10 stamina become 11. With 9 coins nothing
  // changes and the shortage panel opens.
  run.click("体力/Box/金币体力");
  EXPECT_EQ(run.store().getInt("Coin"), 0);
  EXPECT_EQ(run.store().getInt("TiLi"), 11) << "grants may pass 10";
  EXPECT_TRUE(run.shown("体力/获得体力"));
  ASSERT_TRUE(run.store().setInt("Coin", 9));
  run.click("体力/Box/金币体力");
  EXPECT_EQ(run.store().getInt("Coin"), 9);
  EXPECT_EQ(run.store().getInt("TiLi"), 11);
  EXPECT_TRUE(run.shown("金币不足"));
  // Both of these buttons grant 5 stamina, so 11 becomes 21.
  run.click("体力/Box/视频体力");
  run.click("主页/体力/体力激励");
  EXPECT_EQ(run.store().getInt("TiLi"), 21);
  EXPECT_EQ(run.text("主页/体力/Value"), "21");
  run.click("金币不足/金币激励");
  EXPECT_EQ(run.store().getInt("Coin"), 19);
}

TEST_F(EconomyTest, TheFirstClaimPaysFiveAndMarksTheFirstCell) {
  GameRun run(file, "2024-03-04T12:00:00");
  EXPECT_TRUE(run.shown("签到")) << "opens by itself at the first start-up of a run";
  EXPECT_TRUE(run.logged("isNewDay"));
  ASSERT_TRUE(run.cell(0).child("guang")->activeSelf());
  // The highlight is itself a button. It only opens the claim dialog; coins are paid once a single
  // or double claim is chosen there.
  run.cell(0).child("guang")->getComponent<eng::Button>()->Click();
  EXPECT_TRUE(run.shown("签到/领取"));
  EXPECT_TRUE(run.logged("一次"));
  run.click("签到/领取/单倍领取");
  EXPECT_EQ(run.store().getInt("Coin"), 5);
  EXPECT_EQ(run.store().getInt("WEEK"), 1);
  // DAY holds the day of the month of the last claim, here 4, and WEEK the number of claims in the
  // cycle.
  EXPECT_EQ(run.store().getInt("DAY"), 4);
  EXPECT_TRUE(run.cell(0).child("ylq")->activeSelf());
  EXPECT_FALSE(run.cell(0).child("guang")->activeSelf());
  EXPECT_TRUE(run.shown("签到/签到成功"));
  EXPECT_FALSE(run.shown("签到/领取"));
  EXPECT_EQ(run.text("主页/金币/Value"), "5");
  run.click("签到/领取/双倍领取");
  EXPECT_EQ(run.store().getInt("Coin"), 5) << "the highlight is gone: no second claim";
}

// A full disk during a run: nothing that could not be stored is shown as done, and the claim
// can be taken once space is back.
TEST_F(EconomyTest, OnAFullDiskAClaimOrPurchaseThatCannotBeStoredShowsNoSuccess) {
  const fs::path small = fs::temp_directory_path() / ("he-economy-small-" + std::to_string(::getpid()));
  fs::create_directories(small);
  std::string why;
  // The body collects its results as text, and the checks wait until the call has returned. No
  // report means that the small file system could not be set up, and the test is skipped with the
  // reason.
  const auto report = testfs::inSmallFileSystem(small, 512, [&] {
    GameRun run((small / "store.db").string(), "2024-03-04T12:00:00");
    auto n = [&](const char* key) { return std::to_string(run.store().getInt(key)); };
    auto yes = [](bool b) { return std::string(b ? "1" : "0"); };
    // Ten coins cover the price of one stamina, so the purchase below can fail only because it
    // cannot be stored. That is why "short" must be 0.
    run.click("主页/金币/金币激励");  // 10 coins while there is space
    testfs::fill(small);
    std::string out;
    run.cell(0).child("guang")->getComponent<eng::Button>()->Click();
    run.click("签到/领取/单倍领取");
    out += "claim: coins " + n("Coin") + " week " + n("WEEK") + " success " + yes(run.shown("签到/签到成功")) +
           " highlight " + yes(run.cell(0).child("guang")->activeSelf()) + "\n";
    run.at("体力").setActive(true);
    run.click("体力/Box/金币体力");
    out += "buy: coins " + n("Coin") + " stamina " + n("TiLi") + " received " + yes(run.shown("体力/获得体力")) +
           " short " + yes(run.shown("金币不足")) + "\n";
    // The label must still say 10, the stored amount, and not the 20 that the failed grant would
    // have made.
    run.click("主页/金币/金币激励");
    out += "grant: coins " + n("Coin") + " label " + run.text("主页/金币/Value") + "\n";
    // Freeing the space must be enough: the same claim button is pressed again without a new press
    // on the highlight, and 10 + 5 gives 15 coins.
    fs::remove(small / "filler");
    run.click("签到/领取/单倍领取");
    out += "again: coins " + n("Coin") + " week " + n("WEEK") + " success " + yes(run.shown("签到/签到成功")) + "\n";
    return out;
  }, why);
  // Comes before the skip, so the folder is removed on that path too.
  fs::remove_all(small);
  if (!report) GTEST_SKIP() << "a small file system cannot be mounted here: " << why;
  EXPECT_THAT(*report, ::testing::HasSubstr("claim: coins 10 week 0 success 0 highlight 1\n"
                                            "buy: coins 10 stamina 10 received 0 short 0\n"
                                            "grant: coins 10 label 10\n"
                                            "again: coins 15 week 1 success 1\n"));
}

TEST_F(EconomyTest, TheDoubleSeventhClaimPaysSeventyAndTheNextDueStartUpBeginsANewCycle) {
  // Six claims are done, the last on a 3rd, and the clock says the 4th, so the seventh cell is
  // due. Claims pay 5 coins more each day, which makes the seventh 35 and its double 70.
  seed({{"WEEK", 6}, {"DAY", 3}}, "0");
  {
    GameRun run(file, "2024-03-04T12:00:00");
    run.cell(6).child("guang")->getComponent<eng::Button>()->Click();
    run.click("签到/领取/双倍领取");
    EXPECT_EQ(run.store().getInt("Coin"), 70);
    EXPECT_EQ(run.store().getInt("WEEK"), 7);
  }
  {
    // The block above has ended the first run before this one opens the file. On the day of the
    // seventh claim all cells stay marked as taken; WEEK goes back to 0 only at a start-up on
    // another day.
    GameRun again(file, "2024-03-04T18:00:00");  // the same day
    EXPECT_TRUE(again.logged("oldDay"));
    for (int i = 0; i < 7; ++i) {
      EXPECT_TRUE(again.cell(i).child("ylq")->activeSelf()) << i;
      EXPECT_FALSE(again.cell(i).child("guang")->activeSelf()) << i;
    }
  }
  GameRun next(file, "2024-03-05T09:00:00");
  EXPECT_EQ(next.store().getInt("WEEK"), 0);
  EXPECT_TRUE(next.cell(0).child("guang")->activeSelf());
}

TEST_F(EconomyTest, TheSameDayOfMonthAMonthLaterOffersNoClaim) {
  // Two claims are stored and the clock's day of the month equals DAY, so start-up logs an old day
  // and lights no cell, not even the third.
  seed({{"WEEK", 2}, {"DAY", 3}}, "0");
  GameRun run(file, "2024-04-03T10:00:00");
  EXPECT_TRUE(run.logged("oldDay"));
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(run.cell(i).child("guang")->activeSelf());
}

TEST_F(EconomyTest, ClaimsOnTheFirstFifthAndSixthAreOneCycle) {
  // Days without a claim do not restart the cycle. WEEK runs 0, 1, 2 at the three start-ups and
  // picks the cell each time, for 5 + 10 + 15 coins.
  for (const char* day : {"2024-03-01T10:00:00", "2024-03-05T10:00:00", "2024-03-06T10:00:00"}) {
    GameRun run(file, day);
    const int64_t w = run.store().getInt("WEEK");
    run.cell(static_cast<int>(w)).child("guang")->getComponent<eng::Button>()->Click();
    run.click("签到/领取/单倍领取");
  }
  eng::Log log;
  auto s = eng::openSqliteStore(file, log);
  EXPECT_EQ(s->getInt("WEEK"), 3);
  EXPECT_EQ(s->getInt("Coin"), 5 + 10 + 15);
  EXPECT_EQ(s->getInt("DAY"), 6);
}

TEST_F(EconomyTest, ThePanelOpensByItselfOnlyAtTheFirstStartUpOfARunAndOneOfTwoCopiesRemains) {
  GameRun run(file, "2024-03-04T12:00:00");
  ASSERT_TRUE(run.shown("签到"));
  // The address is kept so that the check below can tell which of the two copies survived.
  AdMore* first = &run.ad();
  run.engine.loadScene("Home");  // brings a second copy
  // Five frames give the requested load time to happen and the surplus copy time to go before the
  // copies are counted.
  run.seconds(0.1);
  std::vector<AdMore*> all;
  run.engine.findObjectsOfType(all);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], first) << "the survivor is the one kept across loads";
  run.click("主页/金币/金币激励");
  EXPECT_EQ(run.store().getInt("Coin"), 10) << "and it keeps working";
  // A fresh start-up in the same run (the first copy gone) leaves the panel closed.
  run.engine.destroy(first->object());
  // With the kept copy destroyed, the one this load brings stays, but the sign-in panel has
  // already opened by itself once in this run.
  run.engine.loadScene("Home");
  run.seconds(0.1);
  EXPECT_FALSE(run.shown("签到"));
}

// ---- The raffle --------------------------------------------------------------------

TEST(RaffleOdds, BoundariesAndTheMeanPrize) {
  struct Case {
    int v, sector, prize;
  };
  const AdMore m;
  // The values sit at the edges of the ranges: 0-3 pays 5, 4-10 pays 10, 11-55 pays 15, then steps
  // of ten pay 20, 25, 30 and 35, and 96-100 pays 40. Weighted by their widths these prizes add up
  // to the 2065 checked below.
  for (Case c : {Case{96, 1, 40}, Case{95, 0, 35}, Case{55, 7, 15}, Case{3, 3, 5}, Case{4, 4, 10}, Case{100, 1, 40},
                 Case{0, 3, 5}, Case{10, 4, 10}, Case{11, 7, 15}, Case{56, 2, 20}, Case{66, 5, 25}, Case{76, 6, 30}}) {
    EXPECT_EQ(AdMore::sectorOf(c.v), c.sector) << c.v;
    EXPECT_EQ(m.抽奖金币[static_cast<size_t>(c.sector)], c.prize) << c.v;
  }
  int total = 0;
  for (int v = 0; v <= 100; ++v) total += m.抽奖金币[static_cast<size_t>(AdMore::sectorOf(v))];
  EXPECT_EQ(total, 2065);
  // The fixed seed makes the average repeatable. range(0, 101) leaves out its upper end, so 101
  // values are equally likely and the mean is 2065 / 101, about 20.45. The tolerance of 0.15 is
  // roughly seven standard errors at 200000 draws.
  eng::Random rnd(3);
  double sum = 0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) sum += m.抽奖金币[static_cast<size_t>(AdMore::sectorOf(rnd.range(0, 101)))];
  EXPECT_NEAR(sum / n, 2065.0 / 101.0, 0.15);
}

class RaffleTest : public EconomyTest {
 protected:
  float wheelAngle(GameRun& run) { return eng::toEulerDegrees(run.at("抽奖/主抽奖/wheelVideo").rotation()).z; }
  // Degrees from the middle of sector k to the wheel's angle, wrapped to -180..180.
  static float offSector(float angle, int k) { return std::remainder(angle - 45.0f * static_cast<float>(k), 360.0f); }
};

TEST_F(RaffleTest, ASpinRunsAtLeastEightSecondsTheTitleNamesThePrizeOnlyAtTheStopAndTheDialogFollows) {
  GameRun run(file, "2024-03-04T12:00:00");
  run.at("抽奖").setActive(true);
  run.click("抽奖/主抽奖/领取");
  ASSERT_TRUE(run.ad().isMoving);
  // The sector is drawn at the click and kept in r, so the prize is known here long before the
  // wheel stops.
  const int sector = run.ad().r;
  const int prize = run.ad().抽奖金币[static_cast<size_t>(sector)];
  EXPECT_EQ(run.text("抽奖/Text金币"), "") << "the prize is not told before the wheel stops";
  EXPECT_TRUE(run.logged(std::to_string(prize) + "抽奖金币，目标值" + std::to_string(45 * sector)));
  run.click("抽奖/主抽奖/领取");  // ignored while spinning
  EXPECT_EQ(run.ad().r, sector);
  run.seconds(7.9);
  EXPECT_TRUE(run.ad().isMoving) << "never before 8 s";
  EXPECT_EQ(run.text("抽奖/Text金币"), "");
  int frames = 0;
  // The frame limit, 100 s of game time, keeps a wheel that never stops from hanging the test; the
  // ASSERT after the loop then reports it.
  while (run.ad().isMoving && frames < 5000) {
    run.engine.frame(0.02);
    ++frames;
  }
  ASSERT_FALSE(run.ad().isMoving);
  EXPECT_EQ(run.text("抽奖/Text金币"), std::to_string(prize) + "金币");
  EXPECT_EQ(run.text("抽奖/领取/奖励"), std::to_string(prize) + "金币") << "the prize dialog names the prize";
  const float angle = wheelAngle(run);
  // The dialog opens about two seconds after the stop: still closed at 1.9 s, open at 2.1 s.
  run.seconds(1.9);
  EXPECT_EQ(wheelAngle(run), angle) << "the wheel stays where it stopped";
  EXPECT_FALSE(run.shown("抽奖/领取"));
  run.seconds(0.2);
  EXPECT_TRUE(run.shown("抽奖/领取"));
  run.click("抽奖/领取/双倍领取");
  EXPECT_EQ(run.store().getInt("Coin"), 2 * prize);
  EXPECT_FALSE(run.shown("抽奖/领取"));
  EXPECT_TRUE(run.shown("抽奖/领取成功"));
  // The double claim closed the dialog, so it is opened by hand to try the single one. That adds
  // one prize to the two already paid, hence three.
  run.at("抽奖/领取").setActive(true);
  run.click("抽奖/领取/单倍领取");
  EXPECT_EQ(run.store().getInt("Coin"), 3 * prize);
}

// Every sector once (sector 0 too, whose middle is at 0 degrees): the wheel slows to rest
// inside the won sector, at least 10 degrees clear of both its edges, with no jump on the way.
TEST_F(RaffleTest, TheWheelComesToRestInsideTheWonSectorClearOfItsEdges) {
  // Holds for each sector the first seed whose first draw lands in it. This works only while the
  // raffle makes the same draw, range(0, 101), first after the click; the ASSERT on r catches any
  // difference.
  std::array<int, 8> seedOf{};
  seedOf.fill(-1);
  for (int seed = 1, found = 0; seed < 2000 && found < 8; ++seed) {
    eng::Random rnd(static_cast<uint64_t>(seed));
    int& slot = seedOf[static_cast<size_t>(AdMore::sectorOf(rnd.range(0, 101)))];
    if (slot < 0) slot = seed, ++found;
  }
  for (int k = 0; k < 8; ++k) {
    ASSERT_GE(seedOf[static_cast<size_t>(k)], 0) << "no seed draws sector " << k;
    GameRun run(file, "2024-03-04T12:00:00");
    run.at("抽奖").setActive(true);
    // Seeding comes right before the click, so that no earlier draw of the run uses up the chosen
    // value.
    run.engine.random().seed(static_cast<uint64_t>(seedOf[static_cast<size_t>(k)]));
    run.click("抽奖/主抽奖/领取");
    ASSERT_EQ(run.ad().r, k);
    // Past the minimum of 8 s, so the loop below measures how the wheel runs out.
    run.seconds(8.1);
    float before = wheelAngle(run), biggest = 0, last = 0;
    int frames = 0;
    while (run.ad().isMoving && frames < 1000) {
      run.engine.frame(0.02);
      // The remainder keeps a step across the full turn small: from 359 to 1 degree counts as 2,
      // not 358.
      const float step = std::abs(std::remainder(wheelAngle(run) - before, 360.0f));
      before = wheelAngle(run);
      biggest = std::max(biggest, step);
      // Not updated in the frame that ends the spin, so it keeps the step of the frame before the
      // stop.
      if (run.ad().isMoving) last = step;
      ++frames;
    }
    ASSERT_FALSE(run.ad().isMoving) << "sector " << k;
    const float off = offSector(wheelAngle(run), k);
    // A sector is 45 degrees wide, so its edges lie 22.5 from the middle. Staying 10 clear of them
    // allows at most 12.5 degrees off.
    EXPECT_LE(std::abs(off), 22.5f - 10.0f) << "sector " << k << " stopped at " << wheelAngle(run);
    EXPECT_EQ(run.at("抽奖/主抽奖/wheelVideo").getComponent<eng::Wheel>()->sectorAtPointer(), k);
    EXPECT_GT(frames, 100) << "the run-out takes seconds, not a frame";
    EXPECT_LT(last, 1.0f) << "the wheel is almost still in the frame before it stops";
    EXPECT_LT(biggest, 90.0f) << "no frame turns it more than a quarter round";
  }
}

TEST_F(RaffleTest, NothingTurnsAtTimeScaleZero) {
  GameRun run(file, "2024-03-04T12:00:00");
  run.at("抽奖").setActive(true);
  run.seconds(0.1);
  run.click("抽奖/主抽奖/领取");
  run.seconds(1);
  run.engine.setTimeScale(0);
  const float angle = wheelAngle(run);
  // Twenty seconds of frames are far more than a spin's minimum of 8 s. Neither the angle nor
  // isMoving may change, so the spin has to follow scaled time.
  run.seconds(20);
  EXPECT_EQ(wheelAngle(run), angle);
  EXPECT_TRUE(run.ad().isMoving);
}

TEST(AdMoreScene, AMissingChildOfTheLayoutIsALoadErrorNamingThePath) {
  eng::Json doc;
  ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/home.json", doc).message(), "");
  // Edits the parsed scene in memory only. The wheel is removed by position, as the third child of
  // the first child of 抽奖, so a new order in home.json would drop another object and change the
  // message.
  for (auto& o : doc["objects"])
    if (o["name"] == "RewardUI")
      for (auto& c : o["children"])
        if (c["name"] == "抽奖") c["children"][0]["children"].erase(2);  // drop wheelVideo
  support::GameEngine e;
  e.log().setConsole(false);
  std::vector<eng::BuildEntry> list;
  ASSERT_EQ(eng::loadBuildList(e, HE_SOURCE_DIR "/scenes/build.json", list).message(), "");
  // The builder uses doc by reference, so doc must stay alive until the load below has finished.
  e.setBuildList({{"H", [&](eng::Engine& en, eng::Scene& s) { return eng::buildScene(en, s, doc, "home.json"); }}});
  EXPECT_EQ(e.loadSceneNow("H").message(),
            "home.json: RewardUI: AdMore.签到: the reward interface needs the child \"抽奖/主抽奖/wheelVideo\"");
}

}  // namespace
