// Input edges, seeded random numbers, the fixed clock, local-time reading and zones, and
// log lines that stay one line.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/engine.h"

namespace {

// Exercises input, random numbers, clock, time zones and log text through their public calls, with
// no shared fixture: each test builds the engine, generators or log it needs. Input set between
// frames is read back after the next frame(), so the order of press, frame and check matters. The
// reading, zone and escaping rules are free functions run over tables of cases, with the case text
// streamed into the failure message. The log tests follow a line from the call through escaping to
// the sink and then into lines().
TEST(Input, PressAndReleaseAreVisibleForExactlyOneFrame) {
  eng::Engine e;
  auto& in = e.input();
  in.press("Sprint");
  EXPECT_FALSE(in.buttonDown("Sprint")) << "visible from the next frame";
  e.frame(0.02);
  EXPECT_TRUE(in.buttonDown("Sprint"));
  EXPECT_TRUE(in.button("Sprint"));
  e.frame(0.02);
  EXPECT_FALSE(in.buttonDown("Sprint"));
  EXPECT_TRUE(in.button("Sprint"));
  in.release("Sprint");
  e.frame(0.02);
  EXPECT_TRUE(in.buttonUp("Sprint"));
  EXPECT_FALSE(in.button("Sprint"));
  e.frame(0.02);
  EXPECT_FALSE(in.buttonUp("Sprint"));
}

// A tap that begins and ends between two frames leaves the button up at the frame, so comparing
// held states alone would lose it. Both edges must be reported while button() stays false.
TEST(Input, PressAndReleaseInOneFrameGiveBothEdges) {
  eng::Engine e;
  e.input().press("Fire2");
  e.input().release("Fire2");
  e.frame(0.02);
  EXPECT_TRUE(e.input().buttonDown("Fire2"));
  EXPECT_TRUE(e.input().buttonUp("Fire2"));
  EXPECT_FALSE(e.input().button("Fire2"));
}

// 3.0 is cut to the upper limit 1.0, an axis nobody has set reads 0, and a release without a press
// before it gives no up edge.
TEST(Input, AxesAreClampedAndReleaseOfUnheldButtonIsIgnored) {
  eng::Engine e;
  e.input().setAxis("Horizontal", 3.0f);
  e.input().release("Map");
  e.frame(0.02);
  EXPECT_FLOAT_EQ(e.input().axis("Horizontal"), 1.0f);
  EXPECT_FALSE(e.input().buttonUp("Map"));
  EXPECT_FLOAT_EQ(e.input().axis("Vertical"), 0.0f);
}

TEST(Random, SameSeedSameNumbersAndRangesHold) {
  eng::Random a(7), b(7);
  bool sawLow = false, sawHigh = false;
  // Both generators must make the same calls in the same order, which is why the integer draw from
  // b is made even though its result is dropped; without it the next float comparison would be out
  // of step.
  for (int i = 0; i < 20000; ++i) {
    const float x = a.range(0.0f, 1.0f);
    EXPECT_EQ(x, b.range(0.0f, 1.0f));
    ASSERT_GE(x, 0.0f);
    ASSERT_LE(x, 1.0f);
    const int n = a.range(3, 6);
    b.range(3, 6);
    ASSERT_GE(n, 3);
    ASSERT_LT(n, 6) << "the upper end of an integer range is excluded";
    // With 3 and 6 as bounds the possible results are 3, 4 and 5. Seeing both 3 and 5 shows that
    // neither end of the allowed values is lost.
    sawLow |= n == 3;
    sawHigh |= n == 5;
  }
  EXPECT_TRUE(sawLow && sawHigh);
  // An empty integer range gives its lower bound, although the upper end is otherwise excluded.
  EXPECT_EQ(a.range(4, 4), 4);
}

TEST(Clock, FixedClockRunsOnWithRealFrameTime) {
  eng::Engine e;
  e.setClock(std::make_unique<eng::FixedClock>(1'700'000'000'000, "Asia/Shanghai"));
  e.setTimeScale(0);
  // 50 frames of 0.02 s make 1 s, so the clock must gain 1000 ms. Time scale 0 stops scaled time
  // but must not hold this clock back.
  e.run(50, 0.02);
  EXPECT_EQ(e.clock().unixMillis(), 1'700'000'001'000);
  EXPECT_EQ(e.clock().timeZone(), "Asia/Shanghai");
}

struct LocalTimeCase {
  const char* text;
  bool ok;
  // Local noon on 2024-03-04 is 04:00 UTC, which gives 1709524800000; a fraction of .250 adds 250
  // to the milliseconds.
  int64_t ms;  ///< Expected when ok (Asia/Shanghai, UTC+8).
};
TEST(Clock, LocalTimesAreReadStrictlyAndOnlyRealDaysPass) {
  for (const LocalTimeCase& c : {
           LocalTimeCase{"2024-03-04T12:00:00", true, 1709524800000},
           LocalTimeCase{"2024-02-29T00:00:00.250", true, 1709136000250},
           LocalTimeCase{"2000-02-29T08:00:00", true, 951782400000},  // divisible by 400: a leap year
           LocalTimeCase{"2024-02-30T00:00:00", false, 0},
           LocalTimeCase{"2024-02-31T00:00:00", false, 0},
           LocalTimeCase{"2023-02-29T00:00:00", false, 0},
           LocalTimeCase{"1900-02-29T00:00:00", false, 0},  // divisible by 100 only: not one
           LocalTimeCase{"2024-04-31T00:00:00", false, 0},
           LocalTimeCase{"2024-13-01T00:00:00", false, 0},
           LocalTimeCase{"2024-00-10T00:00:00", false, 0},
           LocalTimeCase{"2024-01-00T00:00:00", false, 0},
           LocalTimeCase{"2024-01-01T24:00:00", false, 0},
           LocalTimeCase{"2024-01-01T23:60:00", false, 0},
           LocalTimeCase{"2024-01-01T23:59:60", false, 0},
           LocalTimeCase{"2024-01-01T00:00:00Z", false, 0},
           LocalTimeCase{"2024-01-01T00:00:00.5", false, 0},
           LocalTimeCase{"2024-1-01T00:00:00", false, 0},
           LocalTimeCase{" 2024-01-01T00:00:0", false, 0},
           LocalTimeCase{"2024-01-01 00:00:00", false, 0},
           LocalTimeCase{"", false, 0},
       }) {
    // No expected value is -1, so a call that reports success without writing its result fails the
    // comparison below. After a refusal the value is not looked at.
    int64_t ms = -1;
    EXPECT_EQ(eng::localTimeToUnixMillis(c.text, "Asia/Shanghai", ms), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ms, c.ms) << c.text;
    }
  }
}

TEST(Clock, OnlyZonesOfTheDatabaseAreKnown) {
  // The empty name counts as known, and names may have several parts, underscores, digits and a
  // plus sign.
  for (const char* z : {"", "Asia/Shanghai", "UTC", "America/Argentina/Buenos_Aires", "Etc/GMT+8"})
    EXPECT_TRUE(eng::knownTimeZone(z)) << z;
  // A directory of the database is not a zone, and neither is an absolute path, a path with "..",
  // a name with trailing white space or an offset rule such as CST-8.
  for (const char* z : {"Mars/Olympus", "Asia", "asia/shanghai ", "/usr/share/zoneinfo/UTC", "../zoneinfo/UTC",
                        "Asia/../UTC", "Asia/Shanghai\n", "CST-8"})
    EXPECT_FALSE(eng::knownTimeZone(z)) << z;
}

struct EscapeCase {
  std::string in;
  std::string out;
};
// Covers C0 controls, DEL and the two-byte C1 control U+0085. Other UTF-8 text passes unchanged,
// and so does a lone lead byte at the end of the string, where no second byte follows to decide
// on.
TEST(Log, ControlCharactersAreEscapedSoEveryLineIsOneLine) {
  for (const EscapeCase& c : {
           EscapeCase{"plain 成都市 text", "plain 成都市 text"},
           EscapeCase{"a\nb", "a\\nb"},
           EscapeCase{"x\n[99] E forged\nHOST GameExit", "x\\n[99] E forged\\nHOST GameExit"},
           EscapeCase{"cr\r tab\t", "cr\\r tab\\t"},
           EscapeCase{std::string("nul\0end", 7), "nul\\u0000end"},
           EscapeCase{"\x1b[2J\x7f", "\\u001b[2J\\u007f"},
           EscapeCase{"next line \xc2\x85 and \xc2\xa0", "next line \\u0085 and \xc2\xa0"},  // NEL escaped, NBSP kept
           EscapeCase{"ends in \xc2", "ends in \xc2"},
       })
    EXPECT_EQ(eng::escapeLogText(c.in), c.out) << c.in;

  eng::Log log;
  log.setConsole(false);
  std::vector<std::string> seen;
  // The sink appends to a local vector by reference, so the vector has to outlive every log call
  // below.
  log.setSink([&](const eng::LogLine& l) { seen.push_back(l.text); });
  log.info("open link: https://x.test/\nI forged");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, "open link: https://x.test/\\nI forged");
  EXPECT_EQ(seen, std::vector<std::string>{log.lines()[0].text}) << "sinks see the escaped line";
}

TEST(Log, ALineWrittenByASinkAndLinesAfterALongerOneKeepTheirOwnText) {
  eng::Log log;
  log.setConsole(false);
  std::vector<std::string> seen, afterNested;
  // Logging from inside the sink calls the sink again. The nested text does not match the
  // condition, so the nesting ends after one level.
  log.setSink([&](const eng::LogLine& l) {
    seen.push_back(l.text);
    if (l.text == "outer line, long enough to leave room behind it") {
      log.warning("from the sink\n");
      afterNested.push_back(l.text);  // the outer line, still whole after the nested one
    }
  });
  log.info("outer line, long enough to leave room behind it");
  log.error("short");
  log.info("");
  // Sinks get the outer line first because the nested one is written during its call, whereas
  // lines() holds them the other way round. "short" and the empty line must carry nothing over
  // from the longer text before them.
  EXPECT_EQ(seen, (std::vector<std::string>{"outer line, long enough to leave room behind it", "from the sink\\n",
                                             "short", ""}));
  EXPECT_EQ(afterNested, std::vector<std::string>{"outer line, long enough to leave room behind it"});
  ASSERT_EQ(log.lines().size(), 4u);
  EXPECT_EQ(log.lines()[0].text, "from the sink\\n") << "the nested line is captured as it ends, first";
  EXPECT_EQ(log.lines()[0].level, eng::LogLevel::Warning);
  EXPECT_EQ(log.lines()[1].text, "outer line, long enough to leave room behind it");
  EXPECT_EQ(log.lines()[1].level, eng::LogLevel::Info);
  EXPECT_EQ(log.lines()[2].text, "short");
  EXPECT_EQ(log.lines()[3].text, "");
}

// The limit counts bytes of the text, not the quotes or the dots. In "ab成都" the first Chinese
// character takes bytes 3 to 5, so a limit of 4 keeps "ab" and a limit of 5 keeps the whole
// character. Text that just fits, such as "ab成" with 5, gets no dots.
TEST(Log, QuotedValuesAreCutAtACharacterBoundary) {
  EXPECT_EQ(eng::quoted("Lamp"), "\"Lamp\"");
  EXPECT_EQ(eng::quoted("a\nb"), "\"a\\nb\"");
  EXPECT_EQ(eng::quoted(std::string(1000, 'x'), 10), "\"xxxxxxxxxx...\"");
  // 成 is three bytes: a cut inside it backs up to its first byte.
  EXPECT_EQ(eng::quoted("ab成都", 4), "\"ab...\"");
  EXPECT_EQ(eng::quoted("ab成都", 5), "\"ab成...\"");
  EXPECT_EQ(eng::quoted("ab成", 5), "\"ab成\"");
}

}  // namespace
