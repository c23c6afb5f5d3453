// The real executable on scenarios whose scene or build list cannot be loaded: exit status 2
// and the one line saying why, for inputs deep, wide or out of range enough to have crashed it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Runs the player through a shell once per table row, on a scenario written to a temporary folder,
// and compares its exit status and first output line with the row's. The text built here nests the
// scene of one row deep enough to pass the loader's limit. A row's name is also its folder and its
// gtest case name, so names must be distinct and hold only letters, digits and underscores.
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct CliCase {
  const char* name;
  // Pasted after a trailing comma in run.json, so it must hold at least one key and end without a
  // comma.
  const char* scenario;  // the scenario's keys besides "format" and "frames"
  std::vector<std::pair<std::string, std::string>> files;
  std::string firstLine;  // "{dir}" stands for the folder of the files
  int status;
};

class ScenarioExit : public ::testing::TestWithParam<CliCase> {};

TEST_P(ScenarioExit, PrintsTheLineAndExitsWithItsStatus) {
  const CliCase& c = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("he-cli-" + std::string(c.name));
  // Clears what an earlier run left behind when an ASSERT returned before the cleanup at the end.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Each temporary stream closes at the end of its statement, so the files are complete before the
  // player starts.
  for (const auto& [file, text] : c.files) std::ofstream(dir / file, std::ios::binary) << text;
  std::ofstream(dir / "run.json") << R"({"format": 1, "settings": {"frames": 2}, )" << c.scenario << "}";

  const std::string cmd = std::string(HE_PLAYER) + " scenario " + (dir / "run.json").string() + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // pclose gives a wait status, not an exit code, hence the macros below. Output was read to its
  // end first, so the player cannot block on a full pipe.
  const int raw = pclose(p);
  ASSERT_TRUE(WIFEXITED(raw)) << "the player did not exit by itself: " << out.substr(0, 2000);
  EXPECT_EQ(WEXITSTATUS(raw), c.status) << out.substr(0, 2000);

  std::string want = c.firstLine;
  if (auto at = want.find("{dir}"); at != std::string::npos) want.replace(at, 5, dir.string());
  EXPECT_EQ(out.substr(0, out.find('\n')), want);
  fs::remove_all(dir);
}

// Each repeat opens two levels in 24 characters. After the 23-character prefix with its two
// levels, 127 repeats reach level 256 at column 3071, so the brace at column 3072 is the one
// refused.
const std::string kDeepObjects =
    R"({"format":1,"objects":[)" + repeat(R"({"name":"a","children":[)", 20000) + repeat("]}", 20000) + "]}";

// In deep_value three levels are open before the position's brackets, so the 253rd bracket reaches
// 256 at column 299 and the next, at column 300, is refused. The last row is the control: a player
// that refused every scenario would fail it.
INSTANTIATE_TEST_SUITE_P(
    Table, ScenarioExit,
    ::testing::Values(
        CliCase{"deep_objects", R"("scene": "deep.json")", {{"deep.json", kDeepObjects}},
                "E {dir}/deep.json: line 1, column 3072: values nest deeper than 256 levels", 2},
        CliCase{"deep_value", R"("scene": "value.json")",
                {{"value.json", R"({"format":1,"objects":[{"name":"A","position":)" + std::string(100000, '[') +
                                    std::string(100000, ']') + "}]}"}},
                "E {dir}/value.json: line 1, column 300: values nest deeper than 256 levels", 2},
        CliCase{"negative_texture", R"("scene": "rt.json")",
                {{"rt.json", R"({"format": 1, "objects": [{"name": "RT", "components": [{"type": "UIRenderTexture", "size": [-1, 1080], "useScreenSize": false}]}]})"}},
                "E rt.json: line 1: RT: UIRenderTexture.size: below the lower limit 0 (value: [-1,1080])", 2},
        CliCase{"huge_texture", R"("scene": "rt.json")",
                {{"rt.json", R"({"format": 1, "objects": [{"name": "RT", "components": [{"type": "UIRenderTexture", "size": [1e30, 1080]}]}]})"}},
                "E rt.json: line 1: RT: UIRenderTexture.size: above the upper limit 16384 (value: [1e+30,1080])", 2},
        CliCase{"float_position", R"("scene": "far.json")",
                {{"far.json", R"({"format": 1, "objects": [{"name": "Far", "position": [1e39, 0, 0]}]})"}},
                "E far.json: line 1: Far: position: element 0: outside the range of a float (value: [1e+39,0,0])", 2},
        CliCase{"duplicate_scene", R"("build": "build.json")",
                {{"build.json", R"({"format": 1, "scenes": [{"name": "A", "file": "a.json"}, {"name": "A", "file": "a.json"}]})"},
                 {"a.json", R"({"format": 1, "objects": []})"}},
                "E build.json: scene 1: the name \"A\" is already scene 0's", 2},
        CliCase{"slash_scene", R"("build": "build.json")",
                {{"build.json", R"({"format": 1, "scenes": [{"name": "A/B", "file": "a.json"}]})"},
                 {"a.json", R"({"format": 1, "objects": []})"}},
                "E build.json: scene 0: scene names cannot contain '/': \"A/B\"", 2},
        CliCase{"well_formed", R"("scene": "ok.json")",
                {{"ok.json", R"({"format": 1, "objects": [{"name": "Fine", "position": [1, 2, 3]}]})"}},
                "[2] END frames=2 gameTime=0.040 errors=0", 0}),
    [](const ::testing::TestParamInfo<CliCase>& i) { return std::string(i.param.name); });

}  // namespace
