// The log's sinks: the file takes every line of every level, the console only the levels
// from the one it is set to, with information on stdout and the rest on stderr.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/services/log.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = fs::temp_directory_path() / ("he-log-" + std::to_string(::getpid())); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(LogFileTest, EveryLevelGoesToTheFileAtOnceWhateverTheConsoleShows) {
  eng::Log log;
  log.setConsole(false);
  log.setConsoleLevel(eng::LogLevel::Error);
  const fs::path file = dir / "nested" / "game.log";
  ASSERT_EQ(log.openFile(file.string()).message(), "") << "the missing folders are made";
  EXPECT_EQ(log.filePath(), file.string());
  log.info("增加的体力14983863");
  log.warning("settings: a key nobody reads");
  log.error("Failed to get city address: timeout");
  // Read while the log is still open: each line is on disk when write returns.
  EXPECT_EQ(readAll(file), "I 增加的体力14983863\nW settings: a key nobody reads\nE Failed to get city address: timeout\n");
  EXPECT_EQ(log.lines().size(), 3u) << "capture is independent of the file";
}

TEST_F(LogFileTest, OpeningStartsTheFileAfreshAndAFailureKeepsTheLogWorking) {
  fs::create_directories(dir);
  const fs::path file = dir / "game.log";
  std::ofstream(file) << "I a line of the last run\n";
  eng::Log log;
  log.setConsole(false);
  ASSERT_EQ(log.openFile(file.string()).message(), "");
  log.info("this run");
  EXPECT_EQ(readAll(file), "I this run\n");

  // A folder cannot be opened as a file: an error naming it, and the open file stays in use.
  const std::string err = log.openFile(dir.string()).message();
  EXPECT_THAT(err, ::testing::StartsWith("cannot write the log file " + dir.string() + ": "));
  log.error("still logged");
  EXPECT_EQ(log.filePath(), file.string());
  EXPECT_EQ(readAll(file), "I this run\nE still logged\n");
}

TEST(LogConsole, ShowsTheLevelsFromTheOneItIsSetTo) {
  struct Case {
    eng::LogLevel least;
    const char* out;
    const char* err;
  };
  for (const Case& c : {Case{eng::LogLevel::Info, "info\n", "warning\nerror\n"},
                        Case{eng::LogLevel::Warning, "", "warning\nerror\n"},
                        Case{eng::LogLevel::Error, "", "error\n"}}) {
    eng::Log log;
    log.setConsoleLevel(c.least);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    log.info("info");
    log.warning("warning");
    log.error("error");
    std::fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, c.out) << static_cast<int>(c.least);
    EXPECT_EQ(err, c.err) << static_cast<int>(c.least);
    EXPECT_EQ(log.lines().size(), 3u) << "the console level filters the console only";
  }
}

TEST(LogConsole, OffPrintsNothing) {
  eng::Log log;
  log.setConsole(false);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  log.info("info");
  log.error("error");
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
