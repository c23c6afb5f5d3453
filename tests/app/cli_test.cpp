// The real executable on bad scenario and settings files: one line that names the file and
// the field, exit status 2 where loading fails; warnings where the run can go on; every
// printed line is one line whatever text the scenario carries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What one run of the executable left behind: the lines serve the checks, and the unsplit text is
// printed when a check fails.
struct Ran {
  // Stays -1 when the command could not be started, and is set to -1 when it did not exit
  // normally, for example on a signal. No real exit status is negative, so neither can pass for an
  // expected one.
  int status = -1;
  std::vector<std::string> lines;
  std::string text;
};

// Runs `horror-escape scenario FILE` and splits what it printed (stdout and stderr) into lines.
Ran runExecutable(const fs::path& file) {
  // The shell parses this string. The single quotes keep spaces in either path together, so
  // neither path may contain a single quote itself. HE_PLAYER_ENV goes in front unquoted. popen
  // reads only stdout, hence 2>&1 to bring in stderr as well.
  const std::string cmd = std::string(HE_PLAYER_ENV) + "'" HE_PLAYER "' scenario '" + file.string() + "' 2>&1";
  Ran r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.text.append(buf, n);
  // Reached only after fread has returned 0, so the output has been drained; closing earlier could
  // cut off a child that is still writing. pclose waits for the child and gives a wait status,
  // which the next line has to decode.
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::istringstream in(r.text);
  // Splits at '\n' only. A final newline adds no empty line, while a stray '\r' would stay in its
  // line and be seen by the checks.
  for (std::string l; std::getline(in, l);) r.lines.push_back(l);
  return r;
}

struct CliCase {
  const char* what;
  const char* scenario;  ///< "@" stands for the sample scene, "%" for the settings file.
  const char* settingsFile;  ///< Written beside the scenario as settings.json when not null.
  int status;
  // With status 2 this has to be in the one line printed; with status 0 it may be in any line.
  const char* line;  ///< A line of the output contains this.
};

class CliTest : public ::testing::TestWithParam<CliCase> {
 protected:
  void SetUp() override {
    // Process id and fixture address together name the folder, so fixtures alive at the same time,
    // in one process or several, do not share files. TearDown removes it before the address can be
    // used again.
    dir = fs::temp_directory_path() / ("he-cli-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(dir);
    // A small scene with a single object, "Mgr", which can receive host messages. Scenarios name
    // it as plain "msg.json", since run.json is written into the same folder.
    std::ofstream(dir / "msg.json")
        << R"({"format": 1, "name": "Msg", "objects": [{"name": "Mgr", "components": [{"type": "OrbinEventByAndMgr"}]}]})";
  }
  void TearDown() override { fs::remove_all(dir); }
  // Turns `{"format": 1, @, ...}` into a scenario with "scene" and "assets" members pointing into
  // the source tree. Each search starts again from the front, so the inserted text must contain no
  // '@' or the loop would not end.
  std::string expand(std::string s) const {
    for (size_t at; (at = s.find('@')) != std::string::npos;)
      s.replace(at, 1, R"("scene": ")" HE_SOURCE_DIR R"(/scenes/sample.json", "assets": ")" HE_SOURCE_DIR
                       R"(/scenes/assets.json")");
    return s;
  }
  fs::path dir;
};

TEST_P(CliTest, PrintsOneLineAndTheRightStatus) {
  const CliCase& c = GetParam();
  // The stream closes at the end of the statement, so the file is complete before the executable
  // reads it. The same holds for settings.json below.
  std::ofstream(dir / "run.json") << expand(c.scenario);
  if (c.settingsFile) std::ofstream(dir / "settings.json") << c.settingsFile;
  const Ran r = runExecutable(dir / "run.json");
  EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.text;
  EXPECT_THAT(r.lines, ::testing::Contains(::testing::HasSubstr(c.line))) << c.what;
  // A load failure prints its error and nothing more: one line, marked "E ".
  if (c.status == 2) {
    EXPECT_EQ(r.lines.size(), 1u) << c.what << "\n" << r.text;
    // The size check above only records a failure and goes on, so this one has to stop the test
    // before lines[0] is read.
    ASSERT_FALSE(r.lines.empty());
    EXPECT_THAT(r.lines[0], ::testing::StartsWith("E ")) << c.what;
  } else {
    // Fixed at 3 frames, so each row that expects status 0 must set "frames" to 3, inline or in
    // its settings file.
    EXPECT_THAT(r.lines.back(), ::testing::HasSubstr("END frames=3 ")) << c.what << ": the run went on";
  }
}

// The large numbers are picked for how they would wrap. 4294967297 cut to 32 bits is 1, and
// 18446744073709551615 read as signed 64-bit is -1. 9223372036854775800 + 100 passes the signed
// 64-bit limit. A hold from 2147483000 for 2000 frames would end at 2147485000, above 2147483647,
// though its start is valid. Frame 2147483647 itself is accepted, even in a run that stops after 3
// frames.
INSTANTIATE_TEST_SUITE_P(
    Table, CliTest,
    ::testing::Values(
        // Frame numbers: an int counts them; anything outside 1 to 2^31-1 is refused, not wrapped.
        CliCase{"frame near 2^63", R"({"format": 1, @, "timeline": [{"frame": 9223372036854775807, "press": "A"}]})",
                nullptr, 2, R"(run.json: timeline: entry 1 "{"frame":9223372036854775807,"press":"A"}": needs a "frame" from 1 to 2147483647)"},
        CliCase{"hold ending past the last frame",
                R"({"format": 1, @, "timeline": [{"frame": 3, "press": "A"}, {"frame": 9223372036854775800, "hold": "A", "frames": 100}]})",
                nullptr, 2, "timeline: entry 2 "},
        CliCase{"hold whose release overflows",
                R"({"format": 1, @, "timeline": [{"frame": 2147483000, "hold": "A", "frames": 2000}]})", nullptr, 2,
                R"(hold: needs "frames" of 1 or more, ending by frame 2147483647)"},
        CliCase{"2^32 + 1 is not frame 1", R"({"format": 1, @, "timeline": [{"frame": 4294967297, "press": "A"}]})",
                nullptr, 2, "needs a \"frame\" from 1 to 2147483647"},
        CliCase{"2^64 - 1", R"({"format": 1, @, "timeline": [{"frame": 18446744073709551615, "press": "A"}]})", nullptr,
                2, "entry 1 "},
        CliCase{"negative frame", R"({"format": 1, @, "timeline": [{"frame": -1, "press": "A"}]})", nullptr, 2,
                "entry 1 "},
        CliCase{"dump frame 2^32 + 1", R"({"format": 1, @, "dump": [4294967297]})", nullptr, 2,
                "run.json: dump: \"4294967297\" is not a frame from 1 to 2147483647"},
        CliCase{"last frame allowed", R"({"format": 1, @, "settings": {"frames": 3}, "timeline": [{"frame": 2147483647, "press": "A"}]})",
                nullptr, 0, "END frames=3 "},
        // The clock and its zone.
        CliCase{"February 31st", R"({"format": 1, @, "settings": {"clock": "2024-02-31T10:00:00"}})", nullptr, 2,
                R"(run.json: settings: clock: expected a real date and time YYYY-MM-DDTHH:MM:SS, got "2024-02-31T10:00:00")"},
        CliCase{"February 29th of a common year", R"({"format": 1, @, "settings": {"clock": "2023-02-29T10:00:00"}})",
                nullptr, 2, "settings: clock: "},
        CliCase{"trailing text after the time", R"({"format": 1, @, "settings": {"clock": "2024-03-04T12:00:00Z"}})",
                nullptr, 2, "settings: clock: "},
        CliCase{"hour 24", R"({"format": 1, @, "settings": {"clock": "2024-03-04T24:00:00"}})", nullptr, 2,
                "settings: clock: "},
        CliCase{"leap day", R"({"format": 1, @, "settings": {"frames": 3, "clock": "2024-02-29T23:59:59.500", "timeZone": "Asia/Shanghai"}})",
                nullptr, 0, "END frames=3 "},
        CliCase{"unknown zone", R"({"format": 1, @, "settings": {"timeZone": "Mars/Olympus"}})", nullptr, 2,
                R"(run.json: settings: timeZone: "Mars/Olympus" is not a known time zone)"},
        CliCase{"a path for a zone", R"({"format": 1, @, "settings": {"timeZone": "../../../etc/passwd"}})", nullptr, 2,
                "settings: timeZone: "},
        CliCase{"a folder for a zone", R"({"format": 1, @, "settings": {"timeZone": "Asia"}})", nullptr, 2,
                "settings: timeZone: "},
        // Settings files named by the scenario.
        CliCase{"misspelt key in a settings file", R"({"format": 1, @, "settings": "settings.json"})",
                R"({"volme": 0.5, "frames": 3})", 0, R"(settings.json: settings: unknown key "volme" ignored)"},
        CliCase{"misspelt key inline", R"({"format": 1, @, "settings": {"frames": 3, "fulscreen": true}})", nullptr, 0,
                R"(run.json: settings: unknown key "fulscreen" ignored)"},
        CliCase{"bad value in a settings file", R"({"format": 1, @, "settings": "settings.json"})",
                R"({"volume": "loud"})", 2, "settings.json: settings: volume: a number from 0 to 1"},
        CliCase{"unknown language", R"({"format": 1, @, "settings": "settings.json"})", R"({"language": "fr"})", 2,
                R"(settings.json: settings: language: expected "zh" (Chinese) or "en" (English))"},
        CliCase{"debug view not a bool", R"({"format": 1, @, "settings": "settings.json"})",
                R"({"debugView": "on"})", 2, "settings.json: settings: debugView: expected a bool"},
        CliCase{"zone in a settings file", R"({"format": 1, @, "settings": "settings.json"})",
                R"({"timeZone": "Mars/Olympus"})", 2, "settings.json: settings: timeZone: \"Mars/Olympus\""},
        CliCase{"timeout out of range", R"({"format": 1, @, "settings": "settings.json"})",
                R"({"geoTimeout": 0})", 2, "settings.json: settings: geoTimeout: seconds, above 0 and at most 600"},
        CliCase{"settings file not JSON", R"({"format": 1, @, "settings": "settings.json"})", "{volume: 1", 2,
                "settings.json"},
        CliCase{"settings file missing", R"({"format": 1, @, "settings": "nothing.json"})", nullptr, 2,
                "nothing.json"},
        // Outside text stays on its line.
        CliCase{"newline in a path", R"({"format": 1, @, "settings": {"frames": 3}, "timeline": [{"frame": 1, "call": "No\n[99] E forged", "op": "X"}]})",
                nullptr, 0, R"([1] E scenario: call: no object at "No\n[99] E forged")"},
        CliCase{"newline and NUL in a host message value",
                R"({"format": 1, "scene": "msg.json", "settings": {"frames": 3}, "timeline": [{"frame": 1, "message": {"object": "Mgr", "method": "orbinSetOrbinEvent", "value": "x\n[99] E forged\u0000\nHOST GameExit"}}]})",
                nullptr, 0, R"([1] I x\n[99] E forged\u0000\nHOST GameExit)"},
        CliCase{"control characters in a load error",
                R"({"format": 1, "scene": "no\u001b[2Jthing.json"})", nullptr, 2, R"(no\u001b[2Jthing.json)"}),
    [](const ::testing::TestParamInfo<CliCase>& i) {
      // GoogleTest allows only letters, digits and underscores here, so "frame near 2^63" becomes
      // "frame_near_2_63". The results must be unique: two descriptions that differ only in
      // punctuation would collide.
      std::string n;
      // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
      for (const char* c = i.param.what; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return n;
    });

// Nothing a scenario carries can start a line of its own, and a huge name is cut.
TEST_F(CliTest, ForgedLinesNeverStartALine) {
  // Uses the fixture's folder and msg.json but must not call GetParam(), which has a value only in
  // a TEST_P. In the raw string \r and \n are still JSON escapes; the executable's parser turns
  // them into real control characters, which it has to escape again when printing.
  std::ofstream(dir / "run.json")
      << R"({"format": 1, "scene": "msg.json", "settings": {"frames": 2}, "timeline": [
             {"frame": 1, "message": {"object": "Mgr", "method": "orbinSetOrbinEvent", "value": "a\r\n[99] E x\n[1] HOST GameExit"}},
             {"frame": 2, "set": "Mgr\n[99] E y", "component": "C", "field": "f", "value": 1},
             {"frame": 2, "activate": ")"
      << std::string(5000, 'x') << R"("}]})";
  const Ran r = runExecutable(dir / "run.json");
  EXPECT_EQ(r.status, 0) << r.text;
  std::vector<std::string> timeline;  // what came after the scene's own start-up lines
  // Only lines starting with "[0] " are dropped. A forged "[99] E x" on a line of its own would
  // stay in the list and upset the count.
  for (const std::string& l : r.lines)
    if (l.rfind("[0] ", 0) != 0) timeline.push_back(l);
  // One line each for the message, the set, the activate and the END; a single newline printed raw
  // would make it more.
  ASSERT_EQ(timeline.size(), 4u) << r.text;
  EXPECT_EQ(timeline[0], R"([1] I a\r\n[99] E x\n[1] HOST GameExit)");
  EXPECT_EQ(timeline[1], R"([2] E scenario: set: no object at "Mgr\n[99] E y")");
  // Of the 5000 characters 80 are kept, and the dots stand inside the closing quote.
  EXPECT_EQ(timeline[2], "[2] E scenario: activate: no object at \"" + std::string(80, 'x') + "...\"");
  EXPECT_THAT(timeline[3], ::testing::StartsWith("[2] END "));
}

}  // namespace
