// The persistent store on SQLite: kinds of values, reopening, corrupt files, files that are
// locked, on a full or read-only file system or not files at all (left as they are), and
// updates that two processes make at once.
#include <gmock/gmock.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/services/log.h"
#include "engine/services/store.h"
#include "tests/engine/small_fs.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Opens the SQLite-backed store on files in different states and checks what the store returns,
// what it logs and what is left on disk. The fixture gives each test its own folder; seedGood()
// makes a healthy file, and a test then locks it, damages it, fills its disk or races for it
// before opening it again. Byte comparisons and the count of ".corrupt" files show whether a file
// was left alone, and reopenCoins() shows what was really stored. Other processes take part
// through fork(), so stores are closed before forking, and children report back by pipe, exit code
// or text, because a failed check inside them would not count in the parent.
std::string bytesOf(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Looks at the names directly inside `dir`, not in folders below it. Each comparison adds 0 or 1.
int asideCount(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().find(".corrupt") != std::string::npos;
  return n;
}

// Every line gets a newline, so an empty log gives "" and a test can compare the whole log with
// one exact text.
std::string joinedLines(const eng::Log& log) {
  std::string s;
  for (const auto& l : log.lines()) s += l.text + "\n";
  return s;
}

/// Another process that opens the file with SQLite itself and holds an exclusive lock on it,
/// in the middle of a write it never commits, until release() (or for `holdMs` when not 0).
class Locker {
 public:
  /// `exclusive` keeps even readers out; otherwise it holds the write lock only.
  Locker(const std::string& file, int holdMs, bool exclusive = true) {
    // `ready_` carries one byte from child to parent saying whether the lock was taken; `go_`
    // carries the byte that tells the child to let go. If a pipe cannot be made, `pid_` stays -1
    // and locked() is false.
    if (pipe(ready_) != 0 || pipe(go_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      sqlite3* db = nullptr;
      auto exec = [&](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
      // The steps run in order and the first failure ends the chain, giving 'n'. The locking mode
      // has to be set before the transaction begins. With `exclusive` false the test expects reads
      // to go on, which SQLite allows beside BEGIN EXCLUSIVE only in WAL mode. The insert names
      // the store's own table and columns, so it fails, and locked() is false, if that schema
      // changes.
      const bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                      (!exclusive || exec("PRAGMA locking_mode=EXCLUSIVE")) && exec("BEGIN EXCLUSIVE") &&
                      exec("INSERT OR REPLACE INTO kv(k, v) VALUES('Coin', 999)");
      char c = ok ? 'y' : 'n';
      // Reported before the wait, so the parent goes on while the lock is held.
      if (write(ready_[1], &c, 1) != 1) _exit(2);
      // A timed hold does not read `go_` at all; it ends by itself, whether or not release() has
      // been called.
      if (holdMs > 0) usleep(static_cast<useconds_t>(holdMs) * 1000);
      else if (read(go_[0], &c, 1) < 0) _exit(2);
      // Drops the uncommitted 999, so the file keeps the value it had before the lock.
      exec("ROLLBACK");
      sqlite3_close(db);
      // _exit() skips exit handlers and the flushing of stdio buffers copied from the parent, so
      // the child does not run the test program's own ending.
      _exit(0);
    }
    char c = 'n';
    // Blocks until the child has reported, so once the constructor returns with locked() true, the
    // lock is really held.
    locked_ = pid_ > 0 && read(ready_[0], &c, 1) == 1 && c == 'y';
  }
  ~Locker() { release(); }
  bool locked() const { return locked_; }
  /// Lets go of the lock and waits for the process to end; true when it ended cleanly.
  bool release() {
    // A second call finds `pid_` at -1 and returns false. This lets the destructor call release()
    // after a test already has, and means that only the first call tells how the child ended.
    if (pid_ <= 0) return false;
    char c = 'x';
    (void)!write(go_[1], &c, 1);
    int status = 0;
    // Waiting for the exit means the child's lock is gone when release() returns. For a timed hold
    // this may wait out the rest of the time.
    const bool clean = waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid_ = -1;
    // Closed only after the wait. The parent's own copy of the read end of `go_` keeps the pipe
    // whole, so writing to a timed child that has already ended does not raise SIGPIPE.
    for (int fd : {ready_[0], ready_[1], go_[0], go_[1]}) close(fd);
    return clean;
  }

 private:
  int ready_[2] = {-1, -1}, go_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool locked_ = false;
};

class StoreTest : public ::testing::Test {
 protected:
  fs::path dir;
  eng::Log log;
  void SetUp() override {
    log.setConsole(false);
    // Process id and test name keep test programs that run at the same time apart. Removing the
    // folder first clears what an earlier run with the same id may have left.
    dir = fs::temp_directory_path() / ("he-store-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string file() const { return (dir / "store.db").string(); }
  /// A healthy store with 480 coins at `f`, closed.
  void seedGood(const std::string& f) {
    // A separate log keeps the seeding out of the fixture's `log`, whose exact lines the tests
    // check. The store closes when the function returns, which the tests that fork or compare
    // bytes rely on.
    eng::Log quiet;
    quiet.setConsole(false);
    auto s = eng::openSqliteStore(f, quiet);
    ASSERT_TRUE(s->setInt("Coin", 480));
    ASSERT_TRUE(s->setString("beforeTime", "1700000000000"));
  }
  /// Reopens `f` and reads the coins; `lines` gets what that opening logged.
  int64_t reopenCoins(const std::string& f, std::string& lines) {
    eng::Log fresh;
    fresh.setConsole(false);
    // The store is a temporary that is destroyed at the end of this statement, so the file is
    // closed again before the log is read and the function returns.
    const int64_t coins = eng::openSqliteStore(f, fresh)->getInt("Coin");
    lines = joinedLines(fresh);
    return coins;
  }
};

using testfs::fill;
using testfs::inSmallFileSystem;
using testfs::remount;

TEST_F(StoreTest, ValuesSurviveReopening) {
  {
    auto s = eng::openSqliteStore(file(), log);
    EXPECT_TRUE(s->setInt("Coin", 42));
    EXPECT_TRUE(s->setFloat("Volume", 0.25));
    EXPECT_TRUE(s->setString("beforeTime", "1700000000000"));
    EXPECT_TRUE(s->setString("名字", "签到金币"));
    EXPECT_TRUE(s->setInt("Coin", 43));  // overwrite
  }
  // The inner block has closed the first store, so these values come from the file. Both openings
  // share `log`, so the final check covers the two of them.
  auto s = eng::openSqliteStore(file(), log);
  EXPECT_EQ(s->getInt("Coin"), 43);
  EXPECT_DOUBLE_EQ(s->getFloat("Volume"), 0.25);
  EXPECT_EQ(s->getString("beforeTime"), "1700000000000");
  EXPECT_EQ(s->getString("名字"), "签到金币");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(StoreTest, AbsentKeysAndOtherKindsReadAsTheDefault) {
  auto s = eng::openSqliteStore(file(), log);
  ASSERT_TRUE(s->setString("Text", "7"));
  ASSERT_TRUE(s->setInt("Int", 7));
  struct Case {
    const char* key;
    int64_t intValue;
    std::string textValue;
  };
  // Kinds are not converted: the text "7" reads as the integer 0, and the integer 7 reads as the
  // default text.
  for (const Case& c : {Case{"Missing", 0, "dflt"}, Case{"Text", 0, "7"}, Case{"Int", 7, "dflt"}}) {
    EXPECT_EQ(s->getInt(c.key), c.intValue) << c.key;
    EXPECT_EQ(s->getString(c.key, "dflt"), c.textValue) << c.key;
    // Read into a string that held a longer text: replaced, in the room it already had.
    std::string into = "a longer text read before this one";
    // The buffer's address shows whether the string was reallocated. The expected texts are
    // shorter than the starting one, so readString() has no need for new room, whether it finds a
    // value or falls back to the default.
    const char* room = into.data();
    s->readString(c.key, into, "dflt");
    EXPECT_EQ(into, c.textValue) << c.key;
    EXPECT_EQ(into.data(), room) << c.key << ": the text took new room";
  }
  EXPECT_EQ(s->getInt("Missing", 5), 5);
  // An integer is not widened to a float either: the stored 7 gives the default 1.5, not 7.0.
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
  // Closes the fresh store before its file is overwritten with garbage; otherwise an open
  // connection would still be using it.
  s.reset();

  // A second corrupt file never overwrites the first one moved aside.
  {
    std::ofstream f(file(), std::ios::binary | std::ios::trunc);
    f << "garbage again, long enough to look like a header of something...........";
  }
  auto s2 = eng::openSqliteStore(file(), log);
  // The name ending in 1 is taken, so the number goes up to 2. The check below that the first file
  // still begins with its own text shows that it was not replaced.
  EXPECT_TRUE(fs::exists(file() + ".corrupt-2"));
  std::ifstream first(file() + ".corrupt-1");
  std::string content((std::istreambuf_iterator<char>(first)), {});
  EXPECT_EQ(content.rfind("this is not a database", 0), 0u);
}

TEST_F(StoreTest, DamagedPagesAreDetected) {
  {
    auto s = eng::openSqliteStore(file(), log);
    // 2000 values of 100 bytes make at least 200,000 bytes, so the middle of the file lies far
    // from the header, with room for 8192 bytes of noise.
    for (int i = 0; i < 2000; ++i) (void)s->setString("key" + std::to_string(i), std::string(100, 'x'));
  }
  // Overwrite the middle of the file with noise, keeping the header intact.
  {
    std::fstream f(file(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(fs::file_size(file()) / 2));
    // The cast keeps the low byte of i * 37: 0, 37, 74 and so on, wrapping after 255. As 37 is
    // odd, every 256 bytes hold each byte value once.
    for (int i = 0; i < 8192; ++i) f.put(static_cast<char>(i * 37));
  }
  auto s = eng::openSqliteStore(file(), log);
  // Checked before any value is read, so the damage has to be found while opening. An intact
  // header alone must not be enough to accept the file.
  EXPECT_FALSE(log.lines().empty());
  EXPECT_TRUE(fs::exists(file() + ".corrupt-1"));
  EXPECT_TRUE(s->setInt("Coin", 3));
  EXPECT_EQ(s->getInt("Coin"), 3);
}

TEST_F(StoreTest, FileLockedByAnotherProcessIsLeftAsItIsAndTheRunUsesMemory) {
  seedGood(file());
  // Taken after the seeding store has closed and before the locker starts, so it is the state the
  // file must return to.
  const std::string before = bytesOf(file());
  Locker locker(file(), 0);
  ASSERT_TRUE(locker.locked());

  // A short wait keeps the test quick; the same number has to appear in the logged text.
  auto s = eng::openSqliteStore(file(), log, {.busyTimeoutMs = 200});
  ASSERT_EQ(log.lines().size(), 1u) << joinedLines(log);
  EXPECT_EQ(log.lines()[0].level, eng::LogLevel::Error);
  EXPECT_EQ(log.lines()[0].text, "store: \"" + file() +
                                     "\" is locked by another process (database is locked) and still was after "
                                     "waiting 200 ms; it is left as it is and this run keeps its values in memory");
  // The run goes on with a working store of its own.
  EXPECT_EQ(s->getInt("Coin"), 0);
  EXPECT_TRUE(s->setInt("Coin", 5));
  // Counts on the in-memory values alone: 5 + 10 = 15, with nothing of the file's 480 in it.
  EXPECT_EQ(*s->addInt("Coin", 10), 15);

  // The lock must go before the file is read again: release() waits for the rollback and the
  // child's exit. A clean end is asserted, as the byte comparison depends on it.
  ASSERT_TRUE(locker.release());
  EXPECT_EQ(bytesOf(file()), before) << "the locked file is byte for byte as it was";
  EXPECT_EQ(asideCount(dir), 0);
  std::string lines;
  // 480 shows that neither the locker's 999 nor this run's 5 and 15 reached the file.
  EXPECT_EQ(reopenCoins(file(), lines), 480);
  EXPECT_EQ(lines, "");
}

TEST_F(StoreTest, OpeningWaitsForALockThatIsLetGo) {
  seedGood(file());
  Locker locker(file(), 300);  // lets go by itself after 0.3 s
  ASSERT_TRUE(locker.locked());
  // The limit of 60 s is far above the 0.3 s hold, so a slow machine does not make the test fail.
  // Opening should go on as soon as the lock is free, and a wait that succeeds logs nothing.
  auto s = eng::openSqliteStore(file(), log, {.busyTimeoutMs = 60000});
  EXPECT_EQ(joinedLines(log), "");
  EXPECT_EQ(s->getInt("Coin"), 480);
  EXPECT_TRUE(locker.release());
}

TEST_F(StoreTest, UpdateWaitsThenGivesUpOnALockHeldTooLongAndStoresNothing) {
  seedGood(file());
  // No connection of this process is open while it forks: a child must not inherit one.
  Locker locker(file(), 0, false);
  ASSERT_TRUE(locker.locked());
  // Opening works here although another process holds the write lock, because that lock does not
  // keep readers out. The 200 ms limit then applies to the update.
  auto s = eng::openSqliteStore(file(), log, {.busyTimeoutMs = 200});
  EXPECT_EQ(s->getInt("Coin"), 480) << "readers are not kept out by a writer";
  EXPECT_EQ(s->addInt("Coin", 10).code(), eng::StoreResult::Code::Failed);
  EXPECT_THAT(joinedLines(log), HasSubstr("store: cannot start an update (database is locked); nothing was stored"));
  ASSERT_TRUE(locker.release());
  // Still 480, neither the locker's 999 nor 490: the failed add left nothing behind. The same
  // store object then adds 10 and gives 490, without being opened again.
  EXPECT_EQ(s->getInt("Coin"), 480);
  const eng::StoreResult again = s->addInt("Coin", 10);
  ASSERT_TRUE(again) << "works again once the lock is gone";
  EXPECT_EQ(*again, 490);
}

TEST_F(StoreTest, DirectoryAtThePathIsAnErrorAndStaysAsItIs) {
  // Creates a folder at the very path where the store file would be. The file inside shows that
  // the folder was neither emptied nor replaced.
  fs::create_directories(file());
  { std::ofstream(fs::path(file()) / "inside.txt") << "keep me"; }
  auto s = eng::openSqliteStore(file(), log);
  ASSERT_EQ(log.lines().size(), 1u) << joinedLines(log);
  EXPECT_EQ(log.lines()[0].text, "store: \"" + file() +
                                     "\" is a directory, not a store file; it is left as it is and this run keeps "
                                     "its values in memory");
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(bytesOf(fs::path(file()) / "inside.txt"), "keep me");
  EXPECT_EQ(asideCount(dir), 0);
  EXPECT_TRUE(s->setInt("Coin", 7));
  EXPECT_EQ(s->getInt("Coin"), 7);
}

TEST_F(StoreTest, FullDiskAtStartLeavesAGoodFileAsItIs) {
  // Seeded outside `small`, because the mount hides whatever that folder held before. It is also
  // closed before the helper forks.
  seedGood((dir / "seed.db").string());
  const std::string before = bytesOf(dir / "seed.db");
  const fs::path small = dir / "small";
  fs::create_directories(small);
  const std::string f = (small / "store.db").string();
  std::string why;
  // The lambda runs in the child, and the mount is gone when the child ends. Everything to be
  // checked has to be put into the returned text, as the parent cannot look at the files later.
  const auto report = inSmallFileSystem(small, 256, [&] {
    fs::copy_file(dir / "seed.db", f);
    // Filled after the copy, so the good file is complete and it is the store that finds no room.
    fill(small);
    std::string out;
    {
      eng::Log full;
      full.setConsole(false);
      auto s = eng::openSqliteStore(f, full);
      out += "full: " + joinedLines(full);
      // Both results are joined into one bool, which to_string() writes as "1" or "0"; the store
      // must accept a value and give it back.
      out += "memory works: " + std::to_string(s->setInt("Coin", 3) && s->getInt("Coin") == 3) + "\n";
    }
    out += "unchanged: " + std::to_string(bytesOf(f) == before) + "\n";
    out += "set aside: " + std::to_string(asideCount(small)) + "\n";
    fs::remove(small / "filler");  // space is back
    // With the filler gone, an ordinary opening has to find the 480 coins and log nothing, so the
    // failed start did no lasting harm.
    std::string lines;
    out += "coins after: " + std::to_string(reopenCoins(f, lines)) + "\n";
    out += "lines after: [" + lines + "]\n";
    return out;
  }, why);
  if (!report) GTEST_SKIP() << "a small file system cannot be mounted here: " << why;
  // The reason between the brackets comes from SQLite and is not fixed by the test; only the text
  // on either side of it is.
  EXPECT_THAT(*report, HasSubstr("full: store: cannot use \"" + f + "\" ("));
  EXPECT_THAT(*report, HasSubstr("); it is left as it is and this run keeps its values in memory\n"));
  EXPECT_THAT(*report, HasSubstr("memory works: 1\n"));
  EXPECT_THAT(*report, HasSubstr("unchanged: 1\n"));
  EXPECT_THAT(*report, HasSubstr("set aside: 0\n"));
  EXPECT_THAT(*report, HasSubstr("coins after: 480\nlines after: []\n"));
}

TEST_F(StoreTest, FullDiskOnTheFirstRunLeavesNoEmptyFileBehind) {
  const fs::path small = dir / "small";
  fs::create_directories(small);
  const std::string f = (small / "store.db").string();
  std::string why;
  const auto report = inSmallFileSystem(small, 64, [&] {
    // The disk is filled before any store file exists, so creating one fails. The "exists: 0"
    // check asks that the failed attempt removes what it began.
    fill(small);
    std::string out;
    {
      eng::Log full;
      full.setConsole(false);
      auto s = eng::openSqliteStore(f, full);
      out += "full: " + joinedLines(full);
    }
    out += "exists: " + std::to_string(fs::exists(f)) + "\n";
    return out;
  }, why);
  if (!report) GTEST_SKIP() << "a small file system cannot be mounted here: " << why;
  EXPECT_THAT(*report, HasSubstr("full: store: cannot create \"" + f + "\" ("));
  EXPECT_THAT(*report, HasSubstr("); no file is left behind and this run keeps its values in memory\n"));
  EXPECT_THAT(*report, HasSubstr("exists: 0\n"));
}

TEST_F(StoreTest, DamagedFileOnAFullDiskIsMovedAsideAndNoEmptyFreshFileIsLeft) {
  const fs::path small = dir / "small";
  fs::create_directories(small);
  const std::string f = (small / "store.db").string();
  const std::string damaged = "this is not a database, just some bytes that happen to be here ..........";
  std::string why;
  // The damaged file is written before the disk is filled, so its whole content is there. Moving
  // it aside must then work with no space left, which a rename in the same folder can do and a
  // copy could not. The fresh store does need space, so the log holds two lines in this order:
  // moved aside, then cannot start.
  const auto report = inSmallFileSystem(small, 64, [&] {
    { std::ofstream(f, std::ios::binary) << damaged; }
    fill(small);
    std::string out;
    {
      eng::Log full;
      full.setConsole(false);
      auto s = eng::openSqliteStore(f, full);
      out += "lines: " + joinedLines(full);
    }
    out += "kept aside: " + std::to_string(bytesOf(f + ".corrupt-1") == damaged) + "\n";
    out += "exists: " + std::to_string(fs::exists(f)) + "\n";
    return out;
  }, why);
  if (!report) GTEST_SKIP() << "a small file system cannot be mounted here: " << why;
  EXPECT_THAT(*report, HasSubstr("lines: store: \"" + f + "\" is damaged (file is not a database); moved aside to \"" +
                                 f + ".corrupt-1\" and starting a fresh store\nstore: cannot start a fresh store at \"" +
                                 f + "\" (database or disk is full); no new file is left behind and this run keeps its "
                                     "values in memory\n"));
  EXPECT_THAT(*report, HasSubstr("kept aside: 1\nexists: 0\n"));
}

// A read-only folder, as a read-only mount: the permission bits of a folder do not stop root.
// A good file is read as it is (its 480 coins are what the game shows) and every change fails;
// a damaged one cannot be moved aside and the run keeps its values in memory.
TEST_F(StoreTest, ReadOnlyFolderLeavesGoodAndDamagedFilesAsTheyAre) {
  seedGood((dir / "seed.db").string());
  const std::string good = bytesOf(dir / "seed.db");
  const std::string damaged = "this is not a database, just some bytes that happen to be here ..........";
  const fs::path small = dir / "small";
  fs::create_directories(small);
  const std::string f = (small / "store.db").string();
  // `content` refers to the strings above, which outlive the cases. `line` is the whole expected
  // log text, with its newline.
  struct Case {
    const char* name;
    const std::string& content;
    std::string line;
    std::string after;  // what reads and a grant of 10 coins gave
  };
  const Case cases[] = {
      {"good", good,
       "store: \"" + f + "\" can only be read (unable to open database file; its folder cannot be "
                         "written: Read-only file system); its values are shown and no change is stored in this run\n",
       "coins: 480\ngrant: 1 480\n"},
      {"damaged", damaged,
       "store: \"" + f + "\" is damaged (file is not a database) and could not be moved aside (Read-only file "
                         "system); it is left as it is and this run keeps its values in memory\n",
       "coins: 0\ngrant: 0 10\n"},
  };
  // Each case gets a child and a mount of its own, so nothing from the good file is there when the
  // damaged one is tried.
  for (const Case& c : cases) {
    std::string why;
    const auto report = inSmallFileSystem(small, 256, [&] {
      { std::ofstream(f, std::ios::binary) << c.content; }
      // The file has to be written before the remount. If remounting fails, the returned text
      // lacks the expected parts, so the test fails and is not skipped.
      if (!remount(small, true)) return std::string("remount failed: ") + std::strerror(errno);
      std::string out;
      {
        eng::Log ro;
        ro.setConsole(false);
        auto s = eng::openSqliteStore(f, ro);
        out += "lines: " + joinedLines(ro);
        out += "coins: " + std::to_string(s->getInt("Coin")) + "\n";
        // The number after "grant:" is the result code. For the good file it is 1 and the coins
        // stay at 480; for the damaged one it is 0, as the values in memory go from 0 to 10.
        const eng::StoreResult grant = s->addInt("Coin", 10);
        out += "grant: " + std::to_string(static_cast<int>(grant.code())) + " " + std::to_string(s->getInt("Coin")) + "\n";
      }
      out += "unchanged: " + std::to_string(bytesOf(f) == c.content) + "\n";
      out += "set aside: " + std::to_string(asideCount(small)) + "\n";
      return out;
    }, why);
    if (!report) GTEST_SKIP() << "a read-only file system cannot be mounted here: " << why;
    // `after` and the two counts are matched as one unbroken text, which fixes their order as
    // well.
    EXPECT_THAT(*report, HasSubstr(c.after + "unchanged: 1\nset aside: 0\n")) << c.name;
    EXPECT_THAT(*report, HasSubstr("lines: " + c.line)) << c.name;
  }
}

TEST_F(StoreTest, UpdatesAreAllOrNothingAndNestedOnesJoinTheOuter) {
  auto s = eng::openSqliteStore(file(), log);
  ASSERT_TRUE(s->setInt("Coin", 20));
  // The outer change takes 10 from 20 and the nested one adds 1 to an absent key, giving 10 and 1.
  // The nested call works on the store it is handed, inside the outer update.
  EXPECT_TRUE(s->update([](eng::Store& st) {
    EXPECT_TRUE(st.setInt("Coin", st.getInt("Coin") - 10));
    EXPECT_TRUE(st.update([](eng::Store& inner) { EXPECT_TRUE(inner.addInt("TiLi", 1)); }));
  }));
  EXPECT_EQ(s->getInt("Coin"), 10);
  EXPECT_EQ(s->getInt("TiLi"), 1);

  // A change that throws half way stores none of its writes, and the store goes on working.
  EXPECT_THROW((void)s->update([](eng::Store& st) {
    EXPECT_TRUE(st.setInt("Coin", 0));
    throw std::runtime_error("stop");
  }),
               std::runtime_error);
  // The 0 written before the throw is gone, and the exception still reached the caller. The next
  // add takes 10 from 10, so 0 is a good result here, told apart from a failure by the result
  // object and not by its value.
  EXPECT_EQ(s->getInt("Coin"), 10);
  EXPECT_EQ(*s->addInt("Coin", -10), 0);
  EXPECT_EQ(*s->addInt("Fresh", 4), 4) << "an absent key counts as 0";
  EXPECT_EQ(joinedLines(log), "");
}

TEST_F(StoreTest, TwoProcessesAddingAtOnceLoseNothing) {
  // The file exists and is closed before the forks, so this test is about adding, not creating,
  // and each child opens a connection of its own.
  seedGood(file());
  constexpr int kAdds = 400;
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      eng::Log quiet;
      quiet.setConsole(false);
      auto s = eng::openSqliteStore(file(), quiet);
      int stored = 0;
      // Counts the adds reported as stored; the child's exit code is 0 only if all 400 were. The
      // parent can then tell a refused add from one that was reported as stored but lost.
      for (int i = 0; i < kAdds; ++i) stored += s->addInt("Coin", 1).has_value();
      _exit(stored == kAdds ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every add was stored";
  }
  std::string lines;
  // 480 + 2 * 400 = 1280. If reading and writing back were not one step across processes, two adds
  // could start from the same value and the sum would be smaller.
  EXPECT_EQ(reopenCoins(file(), lines), 480 + 2 * kAdds);
  EXPECT_EQ(lines, "");
}

// Two games started at the same moment on a store that does not exist yet: both open the one
// file (neither falls back to memory nor removes the file the other has just made), 20 times.
TEST_F(StoreTest, TwoProcessesCreatingTheStoreAtOnceBothUseTheFile) {
  for (int round = 0; round < 20; ++round) {
    // Each round has a file name of its own, so the race to create the file is run anew each time.
    const std::string f = file() + std::to_string(round);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t children[2];
    for (pid_t& child : children) {
      child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // The child has to close its own copy of the write end; while any copy is open, its read()
        // would not see the end of the pipe.
        close(go[1]);
        char c;
        if (read(go[0], &c, 1) != 0) _exit(3);  // both start when the pipe closes
        eng::Log quiet;
        quiet.setConsole(false);
        auto s = eng::openSqliteStore(f, quiet);
        const bool stored = s->addInt("Coin", 10).has_value();
        // An empty log matters as much as the stored add: falling back to memory would also accept
        // the 10 coins, but it logs a line.
        _exit(stored && quiet.lines().empty() ? 0 : 1);
      }
    }
    close(go[0]);
    // The starting signal: with the last write end closed, read() returns 0 in both children and
    // they go on to open the store.
    close(go[1]);
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": a game did not use the file";
    }
    std::string lines;
    // Both adds of 10 must be in the one file. A game that kept its coins in memory, or a file
    // that was removed and made again, would leave less than 20.
    EXPECT_EQ(reopenCoins(f, lines), 20) << "round " << round;
  }
}

// The variable belongs to the whole process, so it is unset again at the end. The tests above pass
// their paths directly and do not depend on it.
TEST(StorePath, FollowsXdgDataHome) {
  ::setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(eng::defaultStorePath(), "/tmp/xdg-test/horror-escape/store.db");
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
