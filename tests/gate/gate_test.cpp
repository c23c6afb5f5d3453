// The gate: Beijing clock rules, the holiday calendar and the city lookup against a local
// HTTPS server with a certificate authority made for the test.
#include <gmock/gmock.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/core/describe.h"
#include "engine/core/scheduler.h"
#include "game_engine.h"
#include "engine/network/http.h"
#include "gate/area_ad_mgr.h"

namespace fs = std::filesystem;
using common::DateTime;

namespace {

// Each test owns an engine, and with it a clock, settings and a log. Clock tests first freeze the
// time with at(), then ask the static rules directly, or go through gate() when the answer needs
// the holiday calendar.
class GateTest : public ::testing::Test {
 protected:
  support::GameEngine engine;
  void SetUp() override {
    engine.log().setConsole(false);
  }
  // Reads `local` as wall time in `zone` and freezes the engine's clock at that moment, with the
  // same zone as the device's. Text that cannot be converted fails the test and leaves the clock
  // as it was.
  void at(const char* local, const char* zone = "Asia/Shanghai") {
    int64_t ms;
    ASSERT_TRUE(eng::localTimeToUnixMillis(local, zone, ms)) << local;
    engine.setClock(std::make_unique<eng::FixedClock>(ms, zone));
  }
  // Loads the calendar before handing out the engine's gate. The lookup tests call Ins() directly,
  // since they do not need it.
  AreaAdMgr& gate() {
    auto& g = AreaAdMgr::Ins(engine);
    g.RequestSpecialDay();
    return g;
  }
};

// `local` is the time shown on a device in `zone`; the two flags are the expected answers at that
// moment.
struct ClockCase {
  const char* local;
  const char* zone;
  bool freeTime;
  bool weekend;
};
class ClockRuleTest : public GateTest, public ::testing::WithParamInterface<ClockCase> {};
// Uses the static rules without gate(), so no calendar is loaded here and the answers come from
// the clock alone.
TEST_P(ClockRuleTest, NightAndWeekendRules) {
  at(GetParam().local, GetParam().zone);
  EXPECT_EQ(AreaAdMgr::InFreeTime(engine), GetParam().freeTime) << GetParam().local << " " << GetParam().zone;
  EXPECT_EQ(AreaAdMgr::IsWeekend(engine), GetParam().weekend) << GetParam().local;
}
// On weekdays free time starts at 20:00:00 and lasts until just before 07:00:00, so 06:59:59 is
// free and 07:00:00 is not. On Saturday and Sunday noon is free as well. The rows in 2045 check
// that the rules hold for seconds that no longer fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, ClockRuleTest,
    ::testing::Values(ClockCase{"2024-03-04T06:59:59", "Asia/Shanghai", true, false},
                      ClockCase{"2024-03-04T07:00:00", "Asia/Shanghai", false, false},
                      ClockCase{"2024-03-04T19:59:59", "Asia/Shanghai", false, false},
                      ClockCase{"2024-03-04T20:00:00", "Asia/Shanghai", true, false},
                      ClockCase{"2024-03-04T19:59:59.600", "Asia/Shanghai", true, false},  // rounds to 20:00:00
                      ClockCase{"2024-03-04T12:00:00", "Asia/Shanghai", false, false},     // Monday
                      ClockCase{"2024-03-02T12:00:00", "Asia/Shanghai", true, true},       // Saturday
                      ClockCase{"2024-03-03T09:00:00", "Asia/Shanghai", true, true},       // Sunday
                      ClockCase{"2024-03-04T15:00:00", "UTC", false, false},               // seen as 07:00
                      ClockCase{"2024-03-04T10:00:00", "UTC", true, false},                // seen as 02:00
                      ClockCase{"2024-03-04T23:00:00", "America/New_York", false, false},  // seen as 15:00
                      ClockCase{"2045-06-05T12:00:00", "Asia/Shanghai", false, false},     // after 2038
                      ClockCase{"2045-06-03T12:00:00", "Asia/Shanghai", true, true}));

TEST_F(GateTest, TimestampsAndTheirDateTimes) {
  at("2024-03-04T12:00:00");
  // The overload for a number gives a DateTime outright. The one for text can come back empty,
  // which is why later lines test its result as a bool or reach through it with ->.
  const common::DateTime zero = AreaAdMgr::GetDateTime(engine, int64_t{0});
  EXPECT_EQ(zero.text(), "1970-01-01 08:00:00");
  EXPECT_EQ(zero.dayOfWeek(), common::DayOfWeek::Thursday);
  // Timestamp 0 reads as Thursday 08:00, which is after 07:00 on a weekday: neither free time nor
  // weekend.
  EXPECT_FALSE(AreaAdMgr::IsFreeTime(engine, 0));
  EXPECT_FALSE(AreaAdMgr::IsWeekendIn(engine, 0));
  // Noon at UTC+8 is 04:00 UTC, and 1709524800 is that moment in seconds.
  EXPECT_EQ(AreaAdMgr::bjNow(engine), 1709524800) << "on a UTC+8 device, Unix time";
  EXPECT_EQ(AreaAdMgr::GetDateTime(engine, std::string("86400")), AreaAdMgr::GetDateTime(engine, int64_t{86400}));
  // 86400 seconds are one day, so the date moves on by one and the hour stays at 08:00.
  EXPECT_EQ(AreaAdMgr::GetDateTime(engine, std::string("86400"))->text(), "1970-01-02 08:00:00");
  // Not a number, too many digits, or a moment outside years 1 to 9999 (which once overflowed).
  for (const char* bad : {"12a", "1.5", "99999999999999", " 1", "--1", "866776676776", "-62135625601", "253402300800"})
    EXPECT_FALSE(AreaAdMgr::GetDateTime(engine, std::string(bad))) << bad;
  // The last second of year 9999 at UTC+8: the limit in UTC, 253402300799, less 28800 seconds for
  // the eight hours.
  EXPECT_EQ(AreaAdMgr::GetDateTime(engine, std::string("253402271999"))->text(), "9999-12-31 23:59:59");
  // The first second of year 1, again at UTC+8. One second earlier, -62135625601, is among the
  // refused texts above.
  EXPECT_EQ(AreaAdMgr::GetDateTime(engine, std::string("-62135625600"))->text(), "0001-01-01 00:00:00");
  EXPECT_EQ(AreaAdMgr::GetDateTime(engine, std::string(""))->text(), "1970-01-01 08:00:00") << "\"0000000\" is 0";
  // A minus sign is accepted: 3600 seconds before 08:00 is 07:00.
  EXPECT_EQ(AreaAdMgr::GetDateTime(engine, std::string("-3600"))->text(), "1970-01-01 07:00:00");
  // Halves go to the even neighbour.
  EXPECT_EQ(AreaAdMgr::GetTimeStamp(DateTime::fromCivil(1970, 1, 1, 8, 0, 2, 5'000'000)), 2);
  // 5'000'000 is half a second here. 3.5 goes up to 4, while 2.5 above goes down to 2; rounding
  // halves up would have given 3 there.
  EXPECT_EQ(AreaAdMgr::GetTimeStamp(DateTime::fromCivil(1970, 1, 1, 8, 0, 3, 5'000'000)), 4);
  // Past the 32-bit range the same rule goes on in 64 bits.
  EXPECT_EQ(AreaAdMgr::GetTimeStamp(DateTime::fromCivil(2038, 1, 19, 11, 14, 8)), int64_t{2147483648});
  // One below the smallest 32-bit value, as the line before is one above the largest.
  EXPECT_EQ(AreaAdMgr::GetTimeStamp(DateTime::fromCivil(1901, 12, 14, 4, 45, 51)), int64_t{-2147483649});
}

TEST_F(GateTest, TheCalendarHoldsThirtyEightEntriesInOrder) {
  auto& g = gate();
  const SpecialDayList* list = g.specialDayList();
  ASSERT_NE(list, nullptr);
  // An ASSERT, because front() and back() need a list that is not empty.
  ASSERT_EQ(list->specialDays.size(), 38u);
  EXPECT_EQ(list->specialDays.front().date, "2024-01-01");
  EXPECT_EQ(list->specialDays.front().name, "元旦");
  EXPECT_EQ(list->specialDays.back().date, "2024-10-12");
  const SpecialDay* mid = list->FindInfo(DateTime::fromCivil(2024, 9, 16));
  ASSERT_NE(mid, nullptr);
  EXPECT_EQ(mid->rest, 0);
  EXPECT_FALSE(mid->after);
  // The hour is set to 10 to show that the search goes by the day and ignores the time.
  const SpecialDay* makeUp = list->FindInfo(DateTime::fromCivil(2024, 2, 4, 10));
  ASSERT_NE(makeUp, nullptr);
  EXPECT_EQ(makeUp->name, "春节前补班");
  EXPECT_FALSE(makeUp->after);
  EXPECT_FALSE(makeUp->holiday);
  // The day after a listed one gives null, as does a date in another year, so callers must be
  // ready for no entry.
  EXPECT_EQ(list->FindInfo(DateTime::fromCivil(2024, 2, 5)), nullptr);
  EXPECT_EQ(list->FindInfo(DateTime::fromCivil(2025, 1, 1)), nullptr);
  g.RequestSpecialDay();
  // Compares addresses, not content: pointers taken from the list before a second request stay
  // valid.
  EXPECT_EQ(g.specialDayList(), list) << "a second load leaves the same list";
  // Searching backwards from position 0 matches only at the start, so this checks how the text
  // begins without repeating all of it.
  EXPECT_EQ(AreaAdMgr::holidayMsg.rfind("{\"code\":0,\"holiday\":{\"01-01\":{\"holiday\":true", 0), 0u);
  EXPECT_EQ(AreaAdMgr::holidayMsg.find(' '), std::string::npos) << "compact";
}

struct WorkCase {
  const char* local;
  bool workDay;
};
class WorkDayTest : public GateTest, public ::testing::WithParamInterface<WorkCase> {};
TEST_P(WorkDayTest, CalendarWeekdayAndHour) {
  // The clock is set before the question is asked, since IsWorkDay() takes no time of its own.
  at(GetParam().local);
  EXPECT_EQ(gate().IsWorkDay(), GetParam().workDay) << GetParam().local;
}
// A listed day follows the calendar, so a make-up Sunday is a work day and a holiday Tuesday is
// not. An unlisted one follows its weekday, which makes 2025-01-01, a Wednesday, a work day. The
// hour counts as well: the same make-up Sunday is no longer one at 21:00.
INSTANTIATE_TEST_SUITE_P(Table, WorkDayTest,
                         ::testing::Values(WorkCase{"2024-02-04T10:00:00", true},    // make-up Sunday
                                           WorkCase{"2024-02-04T21:00:00", false},   // same day, night
                                           WorkCase{"2024-10-01T10:00:00", false},   // holiday Tuesday
                                           WorkCase{"2025-01-01T10:00:00", true},    // unlisted Wednesday
                                           WorkCase{"2024-03-02T10:00:00", false},   // unlisted Saturday
                                           WorkCase{"2040-03-06T10:00:00", true}));  // after 2038

// The weekend and free time rules look at the weekday and hour, while IsWorkDay() asks the
// calendar first. On a make-up Sunday all three are therefore true, and code must not treat one as
// the opposite of another.
TEST_F(GateTest, MakeUpSundayIsWeekendAndFreeTimeButAWorkDay) {
  at("2024-02-04T10:00:00");
  EXPECT_TRUE(AreaAdMgr::IsWeekend(engine));
  EXPECT_TRUE(AreaAdMgr::InFreeTime(engine));
  EXPECT_TRUE(gate().IsWorkDay());
}

TEST_F(GateTest, TheGatesVerdictsAppearInStateDumpsAsProperties) {
  at("2024-10-01T10:00:00");
  auto& g = gate();
  // The checks go through the type's description by field name, the way a dump reaches the values,
  // and not through the C++ members.
  const auto& t = g.type();
  for (const char* name : {"bjNow", "InFreeTime", "IsWeekend", "IsWorkDay", "是禁区"}) {
    const eng::FieldInfo* f = t.findField(name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->access, eng::FieldAccess::State) << name;
  }
  EXPECT_EQ(t.findField("IsWorkDay")->get(g, {}), false);
  // 10:00 at UTC+8 is 02:00 UTC on the same day, which is 1727748000 in seconds.
  EXPECT_EQ(t.findField("bjNow")->get(g, {}), 1727748000);
}

// ---- City lookup over HTTPS ----------------------------------------------------------

class LookupTest : public GateTest {
 protected:
  // Static, because one server and one set of certificates serve a whole suite. Suites derived
  // from this class run the set-up again for themselves, after the previous one has removed the
  // folder.
  static inline fs::path dir;
  static inline pid_t server = 0;
  static inline int port = 0;

  // The commands' own output is thrown away, so a failure prints the command line instead. The
  // ASSERT leaves only this helper.
  static void run(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("he-gate-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string d = dir.string();
    const std::string q = " >/dev/null 2>&1";
    // Makes the authority that the tests trust. -nodes leaves the key without a passphrase, so
    // nothing waits for input.
    run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/ca.key -out " + d +
        "/ca.pem -days 2 -subj /CN=GateTestCA" + q);
    // A second authority that signs nothing here; it serves as the wrong bundle in the certificate
    // test.
    run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/other.key -out " + d +
        "/other.pem -days 2 -subj /CN=OtherCA" + q);
    run("openssl req -newkey rsa:2048 -nodes -keyout " + d + "/srv.key -out " + d + "/srv.csr -subj /CN=127.0.0.1" + q);
    // The client connects to an IP address, so the certificate has to name that address as an IP
    // entry. The temporary stream closes at the end of the statement, so the file is complete
    // before the next command reads it.
    std::ofstream(d + "/ext") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    run("openssl x509 -req -in " + d + "/srv.csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial -out " +
        d + "/srv.pem -days 2 -extfile " + d + "/ext" + q);
    // The reply file must exist before the server can be asked for anything.
    reply(200, R"({"data":{"city":"成都市"}})");
    server = fork();
    if (server == 0) {
      execlp("python3", "python3", HE_SOURCE_DIR "/tests/gate/https_server.py", (d + "/port").c_str(),
             (d + "/srv.pem").c_str(), (d + "/srv.key").c_str(), (d + "/reply.json").c_str(), (d + "/count").c_str(),
             static_cast<char*>(nullptr));
      // Reached only when python3 could not be started. The port file then never appears, and the
      // check of `port` below fails.
      _exit(127);
    }
    // Waits at most 500 times 10 ms, about 5 seconds, for the server to write its port.
    for (int i = 0; i < 500 && !fs::exists(d + "/port"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(d + "/port") >> port;
    ASSERT_GT(port, 0) << "the test server did not start";
  }
  static void TearDownTestSuite() {
    // The guard matters: kill with 0 would signal this test's whole process group, and with -1
    // nearly every process it may signal.
    if (server > 0) kill(server, SIGTERM);
    fs::remove_all(dir);
  }
  // The running server was given this file's path, so a test changes the next answer by rewriting
  // it, without a restart. `delay` is in seconds.
  static void reply(int status, const std::string& body, double delay = 0) {
    std::ofstream((dir / "reply.json").string()) << eng::Json{{"status", status}, {"body", body}, {"delay", delay}}.dump();
  }
  // Gives 0 while no count file exists. The server lives on across tests, so they compare two
  // readings instead of expecting a fixed number.
  static int served() {
    int n = 0;
    std::ifstream(dir / "count") >> n;
    return n;
  }
  // Starts each test with a host and a bundle that work; a test that wants a failure overrides one
  // of them afterwards.
  void SetUp() override {
    GateTest::SetUp();
    engine.setSetting("geoHost", "127.0.0.1:" + std::to_string(port));
    engine.setSetting("caBundle", (dir / "ca.pem").string());
  }
  // Runs frames until the lookup has finished (or 10 real seconds pass).
  void lookUp(AreaAdMgr& g) {
    g.RequestAdress();
    // Reaching the limit is not reported here, so a test that depends on the lookup having ended
    // must check alive() or the log itself.
    for (int i = 0; i < 1000 && engine.scheduler().alive() > 0; ++i) {
      engine.frame(0.02);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    // Anything that is not an error gets "I ", whatever its exact level.
    for (const auto& l : engine.log().lines()) out.push_back((l.level == eng::LogLevel::Error ? "E " : "I ") + l.text);
    return out;
  }
};

struct ReplyCase {
  const char* what;
  int status;
  std::string body;
  bool restricted;
  std::vector<std::string> log;
};
class CityReplyTest : public LookupTest, public ::testing::WithParamInterface<ReplyCase> {};
TEST_P(CityReplyTest, SetsTheFlagFromTheReply) {
  reply(GetParam().status, GetParam().body);
  auto& g = AreaAdMgr::Ins(engine);
  lookUp(g);
  EXPECT_EQ(g.是禁区, GetParam().restricted) << GetParam().what;
  EXPECT_EQ(lines(), GetParam().log) << GetParam().what;
}
INSTANTIATE_TEST_SUITE_P(
    Table, CityReplyTest,
    ::testing::Values(
        ReplyCase{"restricted", 200, R"({"data":{"city":"成都市"}})", true, {"I 成都市"}},
        ReplyCase{"not restricted", 200, R"({"data":{"city":"北京市"}})", false, {"I 北京市"}},
        ReplyCase{"no suffix", 200, R"({"data":{"city":"成都"}})", false, {"I 成都"}},
        ReplyCase{"extra keys", 200, R"({"code":0,"data":{"ip":"1.2.3.4","city":"南京市","x":[1]},"msg":"ok"})", true,
                  {"I 南京市"}},
        ReplyCase{"not JSON", 200, "<html>", false, {"E Failed to get city address: the reply is not JSON"}},
        ReplyCase{"no data", 200, R"({"city":"成都市"})", false,
                  {"E Failed to get city address: the reply has no \"data\" object"}},
        ReplyCase{"no city", 200, R"({"data":{}})", false,
                  {"E Failed to get city address: the reply's \"data\" has no \"city\" text"}},
        ReplyCase{"city not a text", 200, R"({"data":{"city":7}})", false,
                  {"E Failed to get city address: the reply's \"data\" has no \"city\" text"}},
        ReplyCase{"long city", 200, R"({"data":{"city":")" + std::string(200, 'x') + R"("}})", false,
                  {"I " + std::string(80, 'x') + "..."}},
        ReplyCase{"HTTP error", 503, "", false, {"E Failed to get city address: HTTP status 503"}},
        ReplyCase{"redirect", 302, R"({"data":{"city":"成都市"}})", false, {"E Failed to get city address: HTTP status 302"}},
        ReplyCase{"no content", 204, "", false, {"E Failed to get city address: the reply is not JSON"}},
        ReplyCase{"last 2xx status", 299, R"({"data":{"city":"深圳市"}})", true, {"I 深圳市"}}));

// A server that takes the connection and then never answers: the lookup ends with one line
// once its time limit is over, while the frames go on. The bound is on frames run.
struct SilentCase {
  const char* what;
  bool tlsAnswers;  ///< The TLS handshake completes (the test server) or never starts (a bare socket).
  const char* connect;
  const char* total;
};
class SilentServerTest : public LookupTest, public ::testing::WithParamInterface<SilentCase> {};
TEST_P(SilentServerTest, EndsWithOneLineWithinItsTimeLimit) {
  const SilentCase& c = GetParam();
  int sock = -1;
  if (c.tlsAnswers) {
    // The server holds its answer for 60 seconds, far beyond the 1 second total limit of this
    // case.
    reply(200, R"({"data":{"city":"成都市"}})", 60);
  } else {
    // Listening but never accepting: the kernel completes the TCP handshake, nothing more.
    sock = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so the kernel picks a free one; getsockname then
    // tells which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(sock, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len);
    engine.setSetting("geoHost", "127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  }
  engine.setSetting("geoConnectTimeout", c.connect);
  engine.setSetting("geoTimeout", c.total);
  auto& g = AreaAdMgr::Ins(engine);
  lookUp(g);  // at most 1000 frames of 10 ms sleep each
  // Closed only after the lookup. Closed earlier, the connection would be refused or reset at once
  // and no time limit would be tested.
  if (sock >= 0) ::close(sock);
  // Takes the 60 second delay away again, because the same server answers the next case.
  reply(200, R"({"data":{"city":"成都市"}})");
  EXPECT_EQ(engine.scheduler().alive(), 0) << c.what << ": the lookup came to an end";
  ASSERT_EQ(lines().size(), 1u) << c.what;
  EXPECT_THAT(lines()[0], ::testing::StartsWith("E Failed to get city address: ")) << c.what;
  // Accepts "Timeout", "timed out" and similar forms, since the wording comes from the network
  // layer.
  EXPECT_THAT(lines()[0], ::testing::ContainsRegex("[Tt]imed? ?out")) << c.what;
  EXPECT_FALSE(g.是禁区);
}
// Each row makes a different limit decide. In the first the total of 1 second ends it before the 5
// for connecting; in the second only the connect limit of 1 second can, as 60 seconds are longer
// than lookUp() runs.
INSTANTIATE_TEST_SUITE_P(Table, SilentServerTest,
                         ::testing::Values(SilentCase{"no HTTP answer", true, "5", "1"},
                                           SilentCase{"no TLS handshake", false, "1", "60"}));

TEST_F(LookupTest, AnUntrustedCertificateFailsWithTheErrorLine) {
  // This authority did not sign the server's certificate, so verification fails before any reply
  // is read and the flag keeps its value.
  engine.setSetting("caBundle", (dir / "other.pem").string());
  auto& g = AreaAdMgr::Ins(engine);
  lookUp(g);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_THAT(lines()[0], ::testing::StartsWith("E Failed to get city address: "));
  EXPECT_FALSE(g.是禁区);
}

TEST_F(LookupTest, NoHostSetFailsWithALineThatSaysSo) {
  engine.setSetting("geoHost", "");
  auto& g = AreaAdMgr::Ins(engine);
  lookUp(g);
  // ElementsAre allows exactly this one line, and its text names the setting to fill in.
  EXPECT_THAT(lines(), ::testing::ElementsAre(
                           "E Failed to get city address: no geolocation host is set (the setting geoHost)"));
}

TEST_F(LookupTest, TwoCallsSendOneRequestAndTheFrameLoopRunsOnMeanwhile) {
  // Half a second of delay gives the frame loop time to show that it is not blocked.
  reply(200, R"({"data":{"city":"深圳市"}})", 0.5);
  const int before = served();
  auto& g = AreaAdMgr::Ins(engine);
  g.RequestAdress();
  g.RequestAdress();
  // Already true before a single frame has run.
  EXPECT_TRUE(g.禁区判断);
  const auto t0 = std::chrono::steady_clock::now();
  int frames = 0;
  while (engine.scheduler().alive() > 0 && frames < 10000) {
    engine.frame(0.001);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++frames;
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // At about 1 ms a frame several hundred fit into the delay, so 50 leaves room for a busy
  // machine. A blocking request would let only a few through.
  EXPECT_GT(frames, 50) << "frames ran while the request was in flight (" << ms << " ms)";
  EXPECT_TRUE(g.是禁区);
  // Counted at the server, and on the next line at the client: the second call neither sent a
  // request nor started one.
  EXPECT_EQ(served() - before, 1);
  EXPECT_EQ(eng::networkOf(engine).started(), 1);
  std::string path;
  // The file holds the count and then the path of the request. The count is read into `frames`
  // only to get past it, as that variable is no longer needed.
  std::ifstream(dir / "count") >> frames >> path;
  EXPECT_EQ(path, "/getIp");
}

}  // namespace
