// The real executable against hostile input, one table per kind: loops of bindings, paths
// that are not files, oversize files, extreme integers and store values of the wrong kind.
// Each row names the line the run must print and its exit status. Every run is under a
// watchdog that kills it, so a hang or a crash fails the row instead of stopping the suite.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/core/registry.h"
#include "engine/services/log.h"
#include "engine/services/store.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using eng::Json;

struct Ran {
  int status = -1;  // the player's exit status; 128 + N when killed by signal N (137: the watchdog)
  std::string out;  // stdout and stderr
};

Ran runPlayer(const std::string& args, int watchdogSeconds = 60) {
  const std::string cmd = "timeout -s KILL " + std::to_string(watchdogSeconds) + " " + std::string(HE_PLAYER_ENV) +
                          HE_PLAYER + " " + args + " 2>&1";
  Ran r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[65536];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  const int raw = pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return r;
}

std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

/// The longest line of `s`, in bytes.
size_t longestLine(const std::string& s) {
  size_t longest = 0, start = 0;
  while (start < s.size()) {
    const size_t end = std::min(s.find('\n', start), s.size());
    longest = std::max(longest, end - start);
    start = end + 1;
  }
  return longest;
}

class Hostile : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // Short: a path quoted in a line is cut after 80 bytes, and these lines quote it whole.
    static int n = 0;
    dir = fs::temp_directory_path() / ("he-hostile-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& file) const { return (dir / file).string(); }
  void write(const std::string& file, const std::string& text) const {
    std::ofstream(dir / file, std::ios::binary) << text;
  }
  Ran scenario(const Json& doc, int watchdogSeconds = 60) const {
    write("run.json", doc.dump());
    return runPlayer("scenario " + path("run.json"), watchdogSeconds);
  }
};

// ---- Loops of bindings -----------------------------------------------------------------

// Buttons A, B and C under "Canvas"; each row binds their clicks and starts the chain.
struct LoopCase {
  const char* name;
  Json a, b, c;   // each button's onClick calls
  Json timeline;  // what starts the chain at frame 1
  std::string line;  // the one error line; empty: the chain ends by itself
};

class CallLoops : public Hostile, public ::testing::WithParamInterface<LoopCase> {};

Json clickOf(const char* target) { return {{"target", target}, {"op", "Click"}}; }

TEST_P(CallLoops, EndWithOneLineNamingTheStartAndTheGameGoesOn) {
  const LoopCase& c = GetParam();
  auto button = [](const char* name, const Json& calls, int y) {
    return Json{{"name", name}, {"components", {{{"type", "Button"}, {"rect", {0, y, 100, 40}}, {"onClick", calls}}}}};
  };
  const Json scene = {{"format", 1},
                      {"objects",
                       {{{"name", "Canvas"},
                         {"children", {button("A", c.a, 0), button("B", c.b, 50), button("C", c.c, 100)}}},
                        {{"name", "Flag"}, {"active", false}}}}};
  write("loop.json", scene.dump());
  const Ran r = scenario({{"format", 1}, {"scene", "loop.json"}, {"settings", {{"frames", 3}}}, {"timeline", c.timeline}, {"dump", {3}}});
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
  if (c.line.empty()) {
    EXPECT_THAT(r.out, Not(HasSubstr("calls by name")));
    EXPECT_THAT(r.out, HasSubstr("[3] END frames=3 gameTime=0.060 errors=0"));
  } else {
    EXPECT_THAT(r.out, HasSubstr("[1] E " + c.line + "\n"));
    // One line for the whole chain, however often the loop branches.
    EXPECT_EQ(r.out.find("calls by name"), r.out.rfind("calls by name")) << r.out.substr(0, 2000);
    EXPECT_THAT(r.out, HasSubstr("[3] END frames=3 gameTime=0.060 errors=1"));
  }
  // The calls before the cut did run: the chain's last step shows the flag.
  EXPECT_THAT(r.out, HasSubstr(R"({"active":true,"components":[],"path":"Flag")"));
}

const std::string kLoopLine = " leads to more than 64 nested calls (a loop of bindings); the rest of that chain is skipped";
const Json kShowFlag = {{"target", "Flag"}, {"op", "SetActive"}, {"arg", true}};

INSTANTIATE_TEST_SUITE_P(
    Table, CallLoops,
    ::testing::Values(
        LoopCase{"self", Json::array({kShowFlag, clickOf("Canvas/A")}), Json::array(), Json::array(),
                 {{{"frame", 1}, {"click", "Canvas/A"}}}, "calls by name: \"Click\" on \"Canvas/A\"" + kLoopLine},
        // B calls A twice: without a cut the calls double at every step.
        LoopCase{"pair branching", Json::array({clickOf("Canvas/B")}),
                 Json::array({kShowFlag, clickOf("Canvas/A"), clickOf("Canvas/A")}),
                 Json::array(), {{{"frame", 1}, {"click", "Canvas/A"}}},
                 "calls by name: \"Click\" on \"Canvas/A\"" + kLoopLine},
        LoopCase{"ring of three by name", Json::array({clickOf("Canvas/B")}), Json::array({clickOf("Canvas/C")}),
                 Json::array({kShowFlag, clickOf("Canvas/A")}),
                 {{{"frame", 1}, {"call", "Canvas/B"}, {"op", "Click"}}},
                 "calls by name: \"Click\" on \"Canvas/B\"" + kLoopLine},
        LoopCase{"host message", Json::array({kShowFlag, clickOf("Canvas/A")}), Json::array(), Json::array(),
                 {{{"frame", 1}, {"message", {{"object", "A"}, {"method", "Click"}}}}},
                 "calls by name: \"Click\" on \"Canvas/A\"" + kLoopLine},
        LoopCase{"chain without a loop", Json::array({clickOf("Canvas/B")}), Json::array({clickOf("Canvas/C")}),
                 Json::array({kShowFlag}),
                 {{{"frame", 1}, {"click", "Canvas/A"}}}, ""}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

// ---- Paths that are not regular files ---------------------------------------------------

enum class Kind { Fifo, Directory, Socket, Zero };

struct PathCase {
  const char* name;
  const char* where;  // "scene", "build", "assets", "settings", "simulatedHost", "scenario", "caBundle"
  Kind kind;
  const char* what;  // how the line names the kind
};

class NotAFile : public Hostile, public ::testing::WithParamInterface<PathCase> {
 protected:
  // Makes the odd thing at `file` and returns its path.
  std::string make(Kind kind, const std::string& file) {
    const std::string p = path(file);
    switch (kind) {
      case Kind::Fifo: EXPECT_EQ(mkfifo(p.c_str(), 0600), 0); break;
      case Kind::Directory: fs::create_directories(p); break;
      case Kind::Socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        sockets_.push_back(fd);
        break;
      }
      case Kind::Zero: return "/dev/zero";
    }
    return p;
  }
  void TearDown() override {
    for (int fd : sockets_) ::close(fd);
    Hostile::TearDown();
  }
  std::vector<int> sockets_;
};

TEST_P(NotAFile, IsRefusedAtOnceWithOneLine) {
  const PathCase& c = GetParam();
  const std::string odd = make(c.kind, "odd.json");
  write("a.json", R"({"format": 1, "objects": []})");
  write("build.json", R"({"format": 1, "scenes": [{"name": "A", "file": "a.json"}]})");
  Json doc = {{"format", 1}, {"scene", "a.json"}, {"settings", {{"frames", 2}}}};
  const std::string where = c.where;
  if (where == "scene") doc["scene"] = odd;
  else if (where == "build") doc = {{"format", 1}, {"build", odd}};
  else if (where == "assets") doc["assets"] = odd;
  else if (where == "settings") doc["settings"] = odd;
  else if (where == "simulatedHost") doc["settings"] = {{"host", "simulated"}, {"simulatedHost", odd}};

  Ran r;
  if (where == "scenario") {
    r = runPlayer("scenario " + odd);
  } else if (where == "caBundle") {
    // The splash starts the city lookup: the bundle is read before any connection is tried.
    r = scenario({{"format", 1},
                  {"build", HE_SOURCE_DIR "/scenes/build.json"},
                  {"settings", {{"frames", 30}, {"geoHost", "127.0.0.1:9"}, {"caBundle", odd}}}});
  } else {
    r = scenario(doc);
  }
  const std::string line = odd + ": is " + c.what + ", not a regular file";
  if (where == "caBundle") {
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
    EXPECT_THAT(r.out, HasSubstr("E Failed to get city address: the CA bundle \"" + odd + "\" is " + c.what +
                                 ", not a regular file\n"));
    EXPECT_THAT(r.out, HasSubstr("[30] END frames=30"));
  } else {
    EXPECT_EQ(r.status, 2) << r.out.substr(0, 2000);
    EXPECT_THAT(firstLine(r.out), HasSubstr(line)) << "the refusal names the path";
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out.substr(0, 2000);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NotAFile,
    ::testing::Values(PathCase{"scene_fifo", "scene", Kind::Fifo, "a fifo"},
                      PathCase{"scene_zero", "scene", Kind::Zero, "a character device"},
                      PathCase{"scene_directory", "scene", Kind::Directory, "a directory"},
                      PathCase{"scene_socket", "scene", Kind::Socket, "a socket"},
                      PathCase{"build_fifo", "build", Kind::Fifo, "a fifo"},
                      PathCase{"assets_fifo", "assets", Kind::Fifo, "a fifo"},
                      PathCase{"settings_fifo", "settings", Kind::Fifo, "a fifo"},
                      PathCase{"simulated_host_zero", "simulatedHost", Kind::Zero, "a character device"},
                      PathCase{"scenario_fifo", "scenario", Kind::Fifo, "a fifo"},
                      PathCase{"scenario_directory", "scenario", Kind::Directory, "a directory"},
                      PathCase{"ca_bundle_fifo", "caBundle", Kind::Fifo, "a fifo"},
                      PathCase{"ca_bundle_zero", "caBundle", Kind::Zero, "a character device"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Oversize files ---------------------------------------------------------------------

struct SizeCase {
  const char* name;
  const char* where;  // "scene", "settings", "scenario", "caBundle"
  size_t bytes;       // the file's size: a valid document padded with spaces
  size_t limit;       // 0: within the limit, loads
};

class Oversize : public Hostile, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(Oversize, FilesPastTheLimitAreRefusedUnread) {
  const SizeCase& c = GetParam();
  const std::string where = c.where;
  auto padded = [&](const std::string& text) { return text + std::string(c.bytes - text.size(), ' '); };
  write("a.json", R"({"format": 1, "objects": []})");
  Json doc = {{"format", 1}, {"scene", "a.json"}, {"settings", {{"frames", 2}}}};
  std::string big;
  Ran r;
  if (where == "scene") {
    write("big.json", padded(R"({"format": 1, "objects": []})"));
    doc["scene"] = "big.json";
    big = path("big.json");
    r = scenario(doc);
  } else if (where == "settings") {
    write("big.json", padded(R"({"frames": 2})"));
    doc["settings"] = "big.json";
    big = path("big.json");
    r = scenario(doc);
  } else if (where == "scenario") {
    write("big.json", padded(doc.dump()));
    big = path("big.json");
    r = runPlayer("scenario " + big);
  } else {
    write("big.pem", std::string(c.bytes, '-'));
    big = path("big.pem");
    r = scenario({{"format", 1},
                  {"build", HE_SOURCE_DIR "/scenes/build.json"},
                  {"settings", {{"frames", 30}, {"geoHost", "127.0.0.1:9"}, {"caBundle", big}}}});
  }
  const std::string why = "is " + std::to_string(c.bytes) + " bytes, more than the " + std::to_string(c.limit) +
                          " that are read";
  if (c.limit == 0) {
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
    EXPECT_THAT(r.out, HasSubstr("[2] END frames=2"));
  } else if (where == "caBundle") {
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
    EXPECT_THAT(r.out, HasSubstr("E Failed to get city address: the CA bundle \"" + big + "\" " + why + "\n"));
  } else {
    EXPECT_EQ(r.status, 2) << r.out.substr(0, 2000);
    EXPECT_EQ(r.out, "E " + big + ": " + why + "\n");
  }
}

constexpr size_t kJsonLimit = size_t{16} << 20;
constexpr size_t kBundleLimit = size_t{4} << 20;

INSTANTIATE_TEST_SUITE_P(Table, Oversize,
                         ::testing::Values(SizeCase{"scene_one_byte_over", "scene", kJsonLimit + 1, kJsonLimit},
                                           SizeCase{"scene_within", "scene", size_t{1} << 20, 0},
                                           SizeCase{"settings_over", "settings", kJsonLimit + 4096, kJsonLimit},
                                           SizeCase{"scenario_over", "scenario", kJsonLimit + 1, kJsonLimit},
                                           SizeCase{"ca_bundle_over", "caBundle", kBundleLimit + 1, kBundleLimit}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Values too long for a line ----------------------------------------------------------

TEST_F(Hostile, HugeValuesAreCutInTheirLines) {
  const std::string huge(10 << 20, 'x');
  const std::string cut = std::string(80, 'x') + "...";
  write("ev.json", Json{{"format", 1}, {"objects", {{{"name", "OrbinEventByAndMgr"}, {"components", {{{"type", "OrbinEventByAndMgr"}}}}}}}}.dump());
  struct Case {
    const char* name;
    std::function<Ran()> run;
    std::string line;
    int status;
  };
  const Case cases[] = {
      {"start scene name",
       [&] { return scenario({{"format", 1}, {"build", HE_SOURCE_DIR "/scenes/build.json"}, {"start", huge}}); },
       "E " + path("run.json") + ": start: scene \"" + cut + "\" is not in the build list", 2},
      {"host message value",
       [&] {
         return scenario({{"format", 1}, {"scene", "ev.json"}, {"settings", {{"frames", 2}}},
                          {"timeline", {{{"frame", 1}, {"message", {{"object", "OrbinEventByAndMgr"},
                                                                    {"method", "orbinSetOrbinEvent"}, {"value", huge}}}}}}});
       },
       "[1] I " + cut, 0},
      {"demo option value", [&] { return runPlayer("demo --minutes " + std::string(100000, '9')); },
       "horror-escape demo: --minutes: expected a number, not \"" + std::string(80, '9') + "...\"", 2},
  };
  for (const Case& c : cases) {
    const Ran r = c.run();
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.out.substr(0, 2000);
    EXPECT_THAT(r.out, HasSubstr(c.line + "\n")) << c.name;
    EXPECT_LT(longestLine(r.out), 400u) << c.name;
  }
}

// ---- Extreme integers and store values of the wrong kind ----------------------------------

/// A store file with `seed` in it; each value an integer, a float or a text by its JSON type.
void seedStore(const std::string& file, const Json& seed) {
  eng::Log log;
  log.setConsole(false);
  auto s = eng::openSqliteStore(file, log);
  for (auto it = seed.begin(); it != seed.end(); ++it) {
    const eng::StoreResult stored = it->is_string()           ? s->setString(it.key(), it->get<std::string>())
                                    : it->is_number_integer() ? s->setInt(it.key(), it->get<int64_t>())
                                                              : s->setFloat(it.key(), it->get<double>());
    ASSERT_TRUE(stored) << it.key();
  }
}

/// The store's values at `keys`, as JSON by their kind ("absent" for none).
Json readStore(const std::string& file, const std::vector<std::string>& keys) {
  eng::Log log;
  log.setConsole(false);
  auto s = eng::openSqliteStore(file, log);
  Json out = Json::object();
  for (const std::string& k : keys) {
    switch (s->kindOf(k)) {
      case eng::StoreKind::Integer: out[k] = s->getInt(k); break;
      case eng::StoreKind::Float: out[k] = s->getFloat(k); break;
      case eng::StoreKind::Text: out[k] = s->getString(k); break;
      default: out[k] = "absent"; break;
    }
  }
  return out;
}

/// The text of the label at `labelPath` in the dump that `out` printed.
std::string labelIn(const std::string& out, const std::string& labelPath) {
  const size_t at = out.find(" DUMP ");
  if (at == std::string::npos) return "(no dump)";
  const size_t end = out.find('\n', at);
  const Json dump = Json::parse(out.substr(at + 6, end - at - 6));
  for (const Json& o : dump)
    if (o["path"] == labelPath)
      for (const Json& c : o["components"])
        if (c["type"] == "Text") return c["fields"]["text"].get<std::string>();
  return "(no label)";
}

struct StoreCase {
  const char* name;
  Json seed;                         // the store before the run
  std::vector<std::string> buttons;  // clicked at frames 2, 3, ..., below RewardUI
  const char* label;   // the label read after it, below RewardUI
  std::string line;    // a line the run prints; empty: no warning or error
  std::string shown;   // the label's text
  Json kept;           // the store after the run
};

class StoreValues : public Hostile, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreValues, NeverWrapNorOverwriteAndTheLabelShowsWhatIsKept) {
  const StoreCase& c = GetParam();
  Json seed = c.seed;
  seed["TiLiFirst"] = 1;
  seedStore(path("store.db"), seed);
  Json timeline = Json::array();
  for (size_t i = 0; i < c.buttons.size(); ++i)
    timeline.push_back({{"frame", 2 + i}, {"call", "RewardUI/" + c.buttons[i]}, {"op", "Click"}});
  const Ran r = scenario({{"format", 1},
                          {"build", HE_SOURCE_DIR "/scenes/build.json"},
                          {"start", "Home"},
                          {"settings",
                           {{"frames", 5}, {"store", "store.db"}, {"clock", "2024-05-02T10:00:00"}, {"timeZone", "Asia/Shanghai"}}},
                          {"timeline", timeline},
                          {"dump", {4}}});
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
  if (c.line.empty()) {
    EXPECT_THAT(r.out, Not(HasSubstr("] W "))) << r.out.substr(0, 2000);
    EXPECT_THAT(r.out, Not(HasSubstr("] E "))) << r.out.substr(0, 2000);
  } else {
    EXPECT_THAT(r.out, HasSubstr(c.line + "\n")) << r.out.substr(0, 2000);
  }
  EXPECT_EQ(labelIn(r.out, std::string("RewardUI/") + c.label), c.shown);
  std::vector<std::string> keys;
  for (auto it = c.kept.begin(); it != c.kept.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(readStore(path("store.db"), keys), c.kept);
}

constexpr int64_t kMax = INT64_MAX;
const std::vector<std::string> kCoinButton = {"主页/金币/金币激励"};
const char* const kCoinLabel = "主页/金币/Value";
const std::vector<std::string> kTiLiButton = {"主页/体力/体力激励"};
const char* const kTiLiLabel = "主页/体力/Value";
const std::string kRefusedAdd = "; adding 10 would pass the range of a 64-bit integer, so it is refused and the value is left as it is";

INSTANTIATE_TEST_SUITE_P(
    Table, StoreValues,
    ::testing::Values(
        // Extreme integers: a grant never wraps, and 64-bit balances are shown whole.
        StoreCase{"coin_at_max", {{"Coin", kMax}}, kCoinButton, kCoinLabel,
                  "[2] E store: \"Coin\" is 9223372036854775807" + kRefusedAdd, "9223372036854775807", {{"Coin", kMax}}},
        StoreCase{"coin_reaching_max", {{"Coin", kMax - 10}}, kCoinButton, kCoinLabel, "", "9223372036854775807",
                  {{"Coin", kMax}}},
        StoreCase{"coin_past_32_bits", {{"Coin", int64_t{2147483648}}}, kCoinButton, kCoinLabel, "", "2147483658",
                  {{"Coin", int64_t{2147483658}}}},
        StoreCase{"coin_at_min", {{"Coin", INT64_MIN}}, kCoinButton, kCoinLabel, "", "-9223372036854775798",
                  {{"Coin", INT64_MIN + 10}}},
        StoreCase{"stamina_at_max", {{"TiLi", kMax}}, kTiLiButton, kTiLiLabel,
                  "[2] E store: \"TiLi\" is 9223372036854775807; adding 5 would pass the range of a 64-bit integer, so it "
                  "is refused and the value is left as it is",
                  "9223372036854775807", {{"TiLi", kMax}}},
        // A stored time at the far end of the range: the regeneration's difference does not wrap.
        StoreCase{"regeneration_from_min_time", {{"TiLi", 3}, {"beforeTime", "-9223372036854775808"}}, kCoinButton,
                  kTiLiLabel, "[1] I 增加的体力76861433640456", "10", {{"TiLi", 10}}},
        // Values of another kind: a clear warning, the value kept, the label reading as 0.
        StoreCase{"coin_text", {{"Coin", "500"}}, kCoinButton, kCoinLabel,
                  "[2] W store: \"Coin\" holds a text, not an integer; adding 10 to it is refused and the value is left "
                  "as it is",
                  "0", {{"Coin", "500"}}},
        StoreCase{"coin_float", {{"Coin", 1.5}}, kCoinButton, kCoinLabel,
                  "[2] W store: \"Coin\" holds a float, not an integer; adding 10 to it is refused and the value is left "
                  "as it is",
                  "0", {{"Coin", 1.5}}},
        StoreCase{"stamina_text_regenerating", {{"TiLi", "9"}}, kCoinButton, kTiLiLabel,
                  "[1] W store: \"TiLi\" holds a text, not an integer; stamina does not regenerate into it and the "
                  "value is left as it is",
                  "0", {{"TiLi", "9"}}},
        StoreCase{"stamina_text_granted", {{"TiLi", "9"}}, kTiLiButton, kTiLiLabel,
                  "[2] W store: \"TiLi\" holds a text, not an integer; adding 5 to it is refused and the value is left "
                  "as it is",
                  "0", {{"TiLi", "9"}}},
        // The sign-in's claim stores the day, the count and the coins together: a count of
        // another kind refuses the claim whole, so nothing of it is kept.
        StoreCase{"sign_in_week_text", {{"WEEK", "3"}, {"Coin", 7}, {"DAY", 1}},
                  {"签到/主签到/Day1/guang", "签到/领取/单倍领取"}, kCoinLabel,
                  "[3] W store: \"WEEK\" holds a text, not an integer; adding 1 to it is refused and the value is left "
                  "as it is",
                  "7", {{"WEEK", "3"}, {"Coin", 7}, {"DAY", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Clock settings: refused before any arithmetic unless inside years 1 to 9999.
TEST_F(Hostile, ClockSettingsOutsideTheCalendarAreRefused) {
  write("a.json", R"({"format": 1, "objects": []})");
  const std::string range =
      "clockUnixMs: milliseconds since 1970 from -62135596800000 to 253402300799999 (years 1 to 9999)";
  struct Case {
    Json value;
    std::string line;  // empty: accepted
  };
  const Case cases[] = {
      {Json::parse("9223372036854775808"), range + " (value: 9223372036854775808)"},
      {Json::parse("18446744073709551615"), range + " (value: 18446744073709551615)"},
      {Json(INT64_MIN), range + " (value: -9223372036854775808)"},
      {Json(kMax), range + " (value: 9223372036854775807)"},
      {Json(int64_t{253402300800000}), range + " (value: 253402300800000)"},
      {Json(int64_t{-62135596800001}), range + " (value: -62135596800001)"},
      {Json(1.5), range + " (value: 1.5)"},
      {Json(int64_t{253402300799999}), ""},
      {Json(int64_t{-62135596800000}), ""},
  };
  for (const Case& c : cases) {
    const Ran r = scenario({{"format", 1}, {"scene", "a.json"}, {"settings", {{"frames", 1}, {"clockUnixMs", c.value}}}});
    if (c.line.empty()) {
      EXPECT_EQ(r.status, 0) << c.value.dump() << ": " << r.out;
      EXPECT_EQ(r.out, "[1] END frames=1 gameTime=0.020 errors=0\n");
    } else {
      EXPECT_EQ(r.status, 2) << c.value.dump();
      EXPECT_EQ(r.out, "E " + path("run.json") + ": settings: " + c.line + "\n");
    }
  }
}

// Another game holds the store's write lock from before the start to after the end: the wait
// for it is made once at opening, the frames run without waiting again, and nothing is lost.
TEST_F(Hostile, AStoreLockedAtTheStartCostsOneWait) {
  seedStore(path("store.db"), {{"Coin", 1020}, {"TiLiFirst", 1}});
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t locker = fork();
  ASSERT_GE(locker, 0);
  if (locker == 0) {
    eng::Log quiet;
    quiet.setConsole(false);
    auto s = eng::openSqliteStore(path("store.db"), quiet);
    // An update holds the write lock until it returns; this one never commits its write.
    (void)s->update([&](eng::Store& st) {
      (void)st.setInt("Coin", 1);
      char c = 'y';
      if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) < 0) _exit(2);
      _exit(0);
    });
    _exit(3);
  }
  char c = 'n';
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // The home scene writes the store several times in its first frames: had each write waited
  // the 5 s busy timeout, the watchdog would end the run.
  const Ran r = scenario({{"format", 1},
                          {"build", HE_SOURCE_DIR "/scenes/build.json"},
                          {"start", "Home"},
                          {"settings", {{"frames", 4}, {"store", "store.db"}}},
                          {"timeline", {{{"frame", 2}, {"call", "RewardUI/主页/金币/金币激励"}, {"op", "Click"}}}},
                          {"dump", {3}}},
                         15);  // the watchdog: one wait of 5 s fits, one per write would not
  c = 'x';
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(locker, &status, 0), locker);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
  EXPECT_EQ(firstLine(r.out), "[0] E store: \"" + path("store.db") +
                                  "\" is being written by another process (database is locked) and still was after "
                                  "waiting 5000 ms; its values are read, and changes are not stored until that process "
                                  "lets go");
  EXPECT_THAT(r.out, HasSubstr("[2] E store: cannot start an update (database is locked); nothing was stored\n"));
  EXPECT_EQ(labelIn(r.out, "RewardUI/主页/金币/Value"), "1020") << "the label shows what is kept";
  EXPECT_EQ(readStore(path("store.db"), {"Coin"}), (Json{{"Coin", 1020}}));
}

}  // namespace
