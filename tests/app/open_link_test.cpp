// The link opener: the address reaches the opener as one argument, nothing is left for the
// game to reap, and a failed start is one error line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/open_link.h"
#include "tests/support/case_name.h"

namespace {

namespace fs = std::filesystem;

// No child of this process is running or waiting to be reaped.
bool noChildren() {
  errno = 0;
  return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

class OpenLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("he-link-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A fake opener that writes its only argument to a file.
    opener = dir / "opener";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << (dir / "got.tmp").string() << "'\nmv '"
                          << (dir / "got.tmp").string() << "' '" << (dir / "got").string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    log.setConsole(false);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir, opener;
  eng::Log log;
};

TEST_F(OpenLinkTest, TheAddressIsOneArgumentAndNoChildIsLeftToReap) {
  ASSERT_TRUE(noChildren()) << "the test starts with no children";
  const std::string url = "https://example.org/a b;$(touch " + (dir / "pwned").string() + ")\n";
  app::LinkOpener o;
  o.command = opener.string();
  EXPECT_TRUE(o.open(url, log));
  EXPECT_TRUE(noChildren()) << "the child between was reaped and the opener is not ours";
  // The opener runs on its own; wait (boundedly) for what it wrote.
  for (int i = 0; i < 1000 && !fs::exists(dir / "got"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::stringstream got;
  got << std::ifstream(dir / "got").rdbuf();
  EXPECT_EQ(got.str(), "1|" + url);
  EXPECT_FALSE(fs::exists(dir / "pwned")) << "no shell read the address";
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, "open link: https://example.org/a b;$(touch " + (dir / "pwned").string() + ")\\n");
}

struct FailCase {
  const char* what;
  const char* command;
  bool failFork;
  const char* line;
};
class OpenLinkFails : public OpenLinkTest, public ::testing::WithParamInterface<FailCase> {};
TEST_P(OpenLinkFails, WithOneErrorLine) {
  const FailCase& c = GetParam();
  app::LinkOpener o;
  o.command = c.command;
  if (c.failFork)
    o.forkProcess = [] {
      errno = EAGAIN;
      return pid_t{-1};
    };
  EXPECT_FALSE(o.open("https://example.org/", log)) << c.what;
  ASSERT_EQ(log.lines().size(), 1u) << c.what;
  EXPECT_EQ(log.lines()[0].level, eng::LogLevel::Error);
  EXPECT_EQ(log.lines()[0].text, c.line) << c.what;
  EXPECT_TRUE(noChildren()) << c.what;
}
INSTANTIATE_TEST_SUITE_P(
    Table, OpenLinkFails,
    ::testing::Values(FailCase{"no such program", "/nonexistent/opener", false,
                               "open link: cannot start /nonexistent/opener for https://example.org/: No such file or "
                               "directory"},
                      FailCase{"fork fails", "xdg-open", true,
                               "open link: cannot start xdg-open for https://example.org/: Resource temporarily "
                               "unavailable"}),
    support::byMember(&FailCase::what));

}  // namespace
