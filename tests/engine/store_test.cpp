// The persistent store on SQLite: kinds of values, reopening, corrupt files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/services/log.h"
#include "engine/services/store.h"

namespace fs = std::filesystem;

namespace {

class StoreTest : public ::testing::Test {
 protected:
  fs::path dir;
  eng::Log log;
  void SetUp() override {
    log.setConsole(false);
    dir = fs::temp_directory_path() / ("he-store-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string file() const { return (dir / "store.db").string(); }
};

TEST_F(StoreTest, ValuesSurviveReopening) {
  {
    auto s = eng::openSqliteStore(file(), log);
    EXPECT_TRUE(s->setInt("Coin", 42));
    EXPECT_TRUE(s->setFloat("Volume", 0.25));
    EXPECT_TRUE(s->setString("beforeTime", "1700000000000"));
    EXPECT_TRUE(s->setString("名字", "签到金币"));
    EXPECT_TRUE(s->setInt("Coin", 43));  // overwrite
  }
  auto s = eng::openSqliteStore(file(), log);
  EXPECT_EQ(s->getInt("Coin"), 43);
  EXPECT_DOUBLE_EQ(s->getFloat("Volume"), 0.25);
  EXPECT_EQ(s->getString("beforeTime"), "1700000000000");
  EXPECT_EQ(s->getString("名字"), "签到金币");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(StoreTest, AbsentKeysAndOtherKindsReadAsTheDefault) {
  auto s = eng::openSqliteStore(file(), log);
  s->setString("Text", "7");
  s->setInt("Int", 7);
  struct Case {
    const char* key;
    int64_t intValue;
    std::string textValue;
  };
  for (const Case& c : {Case{"Missing", 0, "dflt"}, Case{"Text", 0, "7"}, Case{"Int", 7, "dflt"}}) {
    EXPECT_EQ(s->getInt(c.key), c.intValue) << c.key;
    EXPECT_EQ(s->getString(c.key, "dflt"), c.textValue) << c.key;
  }
  EXPECT_EQ(s->getInt("Missing", 5), 5);
  EXPECT_DOUBLE_EQ(s->getFloat("Int", 1.5), 1.5);
  EXPECT_TRUE(s->has("Int"));
  EXPECT_TRUE(s->remove("Int"));
  EXPECT_FALSE(s->has("Int"));
}

TEST_F(StoreTest, CorruptFileIsMovedAsideAndAFreshStoreStarts) {
  {
    std::ofstream f(file(), std::ios::binary);
    f << "this is not a database, just some bytes that happen to be here ..........";
  }
  auto s = eng::openSqliteStore(file(), log);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].text.find("moved aside to \"" + file() + ".corrupt-1\""), std::string::npos)
      << log.lines()[0].text;
  EXPECT_EQ(log.lines()[0].level, eng::LogLevel::Error);
  EXPECT_TRUE(fs::exists(file() + ".corrupt-1")) << "the old file is kept";
  EXPECT_EQ(s->getInt("Coin"), 0);
  EXPECT_TRUE(s->setInt("Coin", 1));
  s.reset();

  // A second corrupt file never overwrites the first one moved aside.
  {
    std::ofstream f(file(), std::ios::binary | std::ios::trunc);
    f << "garbage again, long enough to look like a header of something...........";
  }
  auto s2 = eng::openSqliteStore(file(), log);
  EXPECT_TRUE(fs::exists(file() + ".corrupt-2"));
  std::ifstream first(file() + ".corrupt-1");
  std::string content((std::istreambuf_iterator<char>(first)), {});
  EXPECT_EQ(content.rfind("this is not a database", 0), 0u);
}

TEST_F(StoreTest, DamagedPagesAreDetected) {
  {
    auto s = eng::openSqliteStore(file(), log);
    for (int i = 0; i < 2000; ++i) s->setString("key" + std::to_string(i), std::string(100, 'x'));
  }
  // Overwrite the middle of the file with noise, keeping the header intact.
  {
    std::fstream f(file(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(fs::file_size(file()) / 2));
    for (int i = 0; i < 8192; ++i) f.put(static_cast<char>(i * 37));
  }
  auto s = eng::openSqliteStore(file(), log);
  EXPECT_FALSE(log.lines().empty());
  EXPECT_TRUE(fs::exists(file() + ".corrupt-1"));
  EXPECT_TRUE(s->setInt("Coin", 3));
  EXPECT_EQ(s->getInt("Coin"), 3);
}

TEST(StorePath, FollowsXdgDataHome) {
  ::setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(eng::defaultStorePath(), "/tmp/xdg-test/horror-escape/store.db");
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
