// The command line: what --help lists is what the parsers accept, both ways, and the
// options' values land where they should or are refused with a line naming the option.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "app/options.h"

namespace {

// Checks the command line from both ends: options read out of the usage text are fed to the
// parsers, and the parsers' own option tables are looked up in that text. The later tests call the
// parsers directly, for the values they store and the arguments they refuse. A parser fills the
// struct it is given and returns a result whose message is empty on success, so success and
// failure are both checked by comparing messages.
std::string usageText() {
  std::ostringstream out;
  app::usage(out);
  return out.str();
}

// The usage text's sections: the player's options follow "horror-escape [options]", the
// demo's follow "horror-escape demo". Each option line is "    --name [VALUE]  help".
struct Listed {
  // The value is the placeholder, such as N, and is empty for an option that takes none.
  std::string name, value;
};
// Returns the options of one command's section in the order listed. The header comes without the
// two spaces that precede it in the text, and one that matches no line gives an empty list.
std::vector<Listed> listedUnder(const std::string& usage, const std::string& header) {
  std::vector<Listed> out;
  std::istringstream in(usage);
  std::string line;
  bool inside = false;
  // Exactly four spaces, a lowercase name, perhaps a placeholder in capitals, then two spaces or
  // the end of the line. "    --frames N  help" gives "--frames" and "N".
  const std::regex option(R"(^    (--[a-z-]+)(?: ([A-Z]+))?(?:  |$))");
  while (std::getline(in, line)) {
    // Every command line of the usage text sets the flag anew, so the next command closes the
    // section before it.
    if (line.rfind("  horror-escape", 0) == 0) inside = line.rfind("  " + header, 0) == 0;
    std::smatch m;
    // The matches point into the current line, so they are copied out before the next getline
    // overwrites it. A placeholder that did not take part in the match converts to an empty
    // string.
    if (inside && std::regex_search(line, m, option)) out.push_back({m[1], m[2]});
  }
  return out;
}

// A value each kind of placeholder accepts.
std::string sampleValue(const std::string& placeholder) {
  // Any other placeholder gets x.json, so a new one whose parser refuses that text needs its own
  // value here.
  return placeholder == "N" ? "3" : placeholder == "M" ? "2.5" : placeholder == "LIST" ? "10:down:w" : "x.json";
}

TEST(Usage, EveryListedOptionIsAcceptedAndEveryAcceptedOptionIsListed) {
  const std::string usage = usageText();
  struct Section {
    std::string header;
    const std::vector<app::OptionInfo>& accepted;
    // Gives both parsers one signature. Each call starts from a fresh options struct, so one
    // option's value cannot affect the next check.
    std::function<std::string(const std::vector<std::string>&)> parse;
  };
  const Section sections[] = {
      {"horror-escape [options]", app::playerOptions(),
       [](const std::vector<std::string>& a) {
         app::PlayerOptions o;
         return app::parsePlayerOptions(a, o).message();
       }},
      {"horror-escape demo", app::demoOptions(),
       [](const std::vector<std::string>& a) {
         app::DemoOptions o;
         return app::parseDemoOptions(a, o).message();
       }},
  };
  for (const Section& s : sections) {
    const std::vector<Listed> listed = listedUnder(usage, s.header);
    // With nothing listed, the loop below would check nothing, so a changed header has to stop the
    // test here.
    ASSERT_FALSE(listed.empty()) << s.header;
    std::set<std::string> listedNames;
    for (const Listed& l : listed) {
      listedNames.insert(l.name);
      std::vector<std::string> args{l.name};
      if (!l.value.empty()) args.push_back(sampleValue(l.value));
      EXPECT_EQ(s.parse(args), "") << s.header << ": listed " << l.name << " is refused";
      // A listed placeholder must stand for a value the parser insists on, so the name alone has
      // to be refused.
      if (!l.value.empty()) {
        EXPECT_THAT(s.parse({l.name}), ::testing::HasSubstr("needs a value")) << l.name;
      }
    }
    // The other direction: a table row missing from the text fails here, as does one without help.
    for (const app::OptionInfo& o : s.accepted) {
      EXPECT_TRUE(listedNames.count(o.name)) << s.header << ": " << o.name << " is accepted but not listed";
      EXPECT_FALSE(o.help.empty()) << o.name;
    }
  }
  // Options the player is known to need, so that a row dropped from both table and text shows.
  for (const char* name : {"--inject", "--build", "--verbose", "--scene", "--screenshot", "--frames", "--record", "--dump", "--step"})
    EXPECT_THAT(usage, ::testing::HasSubstr(std::string("    ") + name)) << name;
  // These two commands have no row in the sections above, so only their presence in the text is
  // checked.
  EXPECT_THAT(usage, ::testing::HasSubstr("horror-escape components [--json]"));
  EXPECT_THAT(usage, ::testing::HasSubstr("horror-escape scenario FILE.json"));
}

TEST(PlayerOptions, ValuesLandInTheirFields) {
  app::PlayerOptions o;
  ASSERT_EQ(app::parsePlayerOptions({"--build", "/tmp/room/build.json", "--scene", "Room", "--verbose", "--fullscreen",
                                     "--settings", "s.json", "--record", "r.json", "--dump", "d.json", "--inject",
                                     "5:down:w,9:up:w", "--frames", "12", "--data", "/opt/game"},
                                    o)
                .message(),
            "");
  EXPECT_EQ(o.buildFile, "/tmp/room/build.json");
  EXPECT_EQ(o.scene, "Room");
  EXPECT_TRUE(o.verbose);
  EXPECT_TRUE(o.fullscreen);
  EXPECT_EQ(o.settingsFile, "s.json");
  EXPECT_EQ(o.record, "r.json");
  EXPECT_EQ(o.dump, "d.json");
  EXPECT_EQ(o.inject, "5:down:w,9:up:w");
  EXPECT_EQ(o.frames, 12);
  EXPECT_EQ(o.dataDir, "/opt/game");
  // The struct goes in with fullscreen already true from the call before, so this call has to
  // leave it false.
  ASSERT_EQ(app::parsePlayerOptions({"--windowed"}, o).message(), "");
  EXPECT_FALSE(o.fullscreen) << "the later of --fullscreen and --windowed wins";

  // A fresh struct, since the first one already holds 12 frames and would hide the default.
  app::PlayerOptions shot;
  ASSERT_EQ(app::parsePlayerOptions({"--screenshot", "a.png"}, shot).message(), "");
  EXPECT_EQ(shot.frames, 60) << "a screenshot without --frames renders 60";
  app::PlayerOptions plain;
  ASSERT_EQ(app::parsePlayerOptions({}, plain).message(), "");
  EXPECT_FALSE(plain.verbose) << "the console is quiet unless asked";
  EXPECT_FALSE(plain.step);
  app::PlayerOptions stepped;
  ASSERT_EQ(app::parsePlayerOptions({"--step", "--record", "r.json"}, stepped).message(), "");
  EXPECT_TRUE(stepped.step);
  EXPECT_EQ(stepped.frames, 0) << "a step run's frames come from its commands";
  EXPECT_TRUE(plain.buildFile.empty());
}

TEST(DemoOptions, ValuesLandInTheirFields) {
  app::DemoOptions d;
  // Read before parsing, so this is the field's initial value, which --fair has to change below.
  EXPECT_FALSE(d.fair) << "the bot that knows where the monster is plays unless asked";
  // The seed is 2^64 - 1, the largest unsigned 64-bit value, which would not survive a signed or
  // floating-point conversion.
  ASSERT_EQ(app::parseDemoOptions({"--seed", "18446744073709551615", "--minutes", "0.5", "--soak", "--quiet", "--trace",
                                   "--fair", "--data", "d"},
                                  d)
                .message(),
            "");
  EXPECT_EQ(d.seed, 18446744073709551615ull);
  EXPECT_DOUBLE_EQ(d.gameMinutes, 0.5);
  // Here the field is not named after its option: --soak sets replay, and --quiet on the next line
  // clears printLog.
  EXPECT_TRUE(d.replay);
  EXPECT_FALSE(d.printLog);
  EXPECT_TRUE(d.trace);
  EXPECT_TRUE(d.fair);
  EXPECT_EQ(d.dataDir, "d");
}

TEST(Options, BadArgumentsAreRefusedWithALineNamingTheOption) {
  // Shared by three rows, one of them with --step last, so the refusal must not depend on the
  // order of the options.
  const char* kStepAlone =
      "--step does not go with --frames, --screenshot or --bench (its commands say when to stop and what to write)";
  struct Case {
    // Chooses the parser. The rows for --seed and --verbose show that each parser refuses an
    // option the other accepts.
    bool demo;
    std::vector<std::string> args;
    const char* error;
  };
  // Rows sit at the edges of the ranges: 0 frames is just below 1, and 1441 minutes just above
  // 1440. The twenty-digit frame count does not fit in 64 bits and must be refused, not wrapped.
  // In the last row an accepted option comes first, so the missing value is found at the end of
  // the list.
  for (const Case& c : {
           Case{false, {"--volume"}, "unknown option \"--volume\""},
           Case{false, {"--scene"}, "--scene needs a value (NAME)"},
           Case{false, {"--build", ""}, "--build: expected a value that is not empty"},
           Case{false, {"--frames", "0"}, "--frames: expected a whole number from 1 to 1000000000, not \"0\""},
           Case{false, {"--frames", "12x"}, "--frames: expected a whole number from 1 to 1000000000, not \"12x\""},
           Case{false, {"--frames", "99999999999999999999"},
                "--frames: expected a whole number from 1 to 1000000000, not \"99999999999999999999\""},
           Case{false, {"--seed", "3"}, "unknown option \"--seed\""},
           Case{false, {"--step", "--frames", "5"}, kStepAlone},
           Case{false, {"--screenshot", "a.png", "--step"}, kStepAlone},
           Case{false, {"--step", "--bench"}, kStepAlone},
           Case{true, {"--verbose"}, "unknown option \"--verbose\""},
           Case{true, {"--seed", "-1"}, "--seed: expected a whole number of 0 or more, not \"-1\""},
           Case{true, {"--minutes", "0"}, "--minutes: must be above 0 and at most 1440"},
           Case{true, {"--minutes", "1441"}, "--minutes: must be above 0 and at most 1440"},
           Case{true, {"--minutes", "nan"}, "--minutes: expected a number, not \"nan\""},
           Case{true, {"--minutes", "ten"}, "--minutes: expected a number, not \"ten\""},
           Case{true, {"--soak", "--minutes"}, "--minutes needs a value (M)"},
       }) {
    std::string err;
    if (c.demo) {
      app::DemoOptions d;
      err = app::parseDemoOptions(c.args, d).message();
    } else {
      app::PlayerOptions o;
      err = app::parsePlayerOptions(c.args, o).message();
    }
    // The whole message is compared, so rewording an error in the parsers means changing its row
    // here.
    EXPECT_EQ(err, c.error) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
