// The step mode's command lines: what each one asks for, and the reply to one that is wrong.
#include "app/desktop/step_commands.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/case_name.h"

namespace {

using app::StepCommand;
using Kind = StepCommand::Kind;

// A row's test name: its line, with a carriage return and other control characters spelt out.
template <class Row>
std::string lineName(const ::testing::TestParamInfo<Row>& info) {
  std::string text;
  // Casting to unsigned char matters where char is signed: a byte of 0x80 or above would be
  // negative there and count as a control character. The line "down \x01" becomes "down  ctrl "
  // before caseName turns it into a name.
  for (char c : std::string_view(info.param.line))
    text += c == '\r' ? std::string(" CR ") : static_cast<unsigned char>(c) < 0x20 ? std::string(" ctrl ") : std::string(1, c);
  return support::caseName(text);
}

// One accepted line with every field the parsed command must hold. Fields that a command doesn't
// use are still compared, so a row gives their resting values: 0 for key, x and y, 1 for frames
// and "" for text.
struct Good {
  const char* line;
  Kind kind;
  int key, x, y, frames;
  const char* text;
};

class StepCommandGood : public ::testing::TestWithParam<Good> {};

// The command and the skip flag both start with wrong values, so a parser that only wrote the
// fields its command needs would be caught by the comparisons below.
TEST_P(StepCommandGood, ParsesToWhatItAsksFor) {
  const Good& g = GetParam();
  StepCommand c;
  // Rows that expect an empty text fail if this survives the parse.
  c.text = "left over";
  bool skip = true;
  // An empty reply means success. The assertion ends the test on a refusal, since the fields would
  // then say nothing about the line.
  ASSERT_EQ(app::parseStepCommand(g.line, c, skip), "") << g.line;
  EXPECT_FALSE(skip);
  EXPECT_EQ(c.kind, g.kind);
  EXPECT_EQ(c.key, g.key);
  EXPECT_EQ(c.x, g.x);
  EXPECT_EQ(c.y, g.y);
  EXPECT_EQ(c.frames, g.frames);
  EXPECT_EQ(c.text, g.text);
}

// The rows also fix the looser rules of the syntax. "up W" gives the key 'w', since SDL's key
// codes for letters are the lower-case ones. Blanks and a carriage return around the words are
// dropped, but those inside a path or file name stay, as in "/tmp/a shot.png". A bare "frames"
// means 1, "step" gives the same kind as "frames", and "look" puts its signed distance in x.
INSTANTIATE_TEST_SUITE_P(
    Lines, StepCommandGood,
    ::testing::Values(Good{"down w", Kind::Down, 'w', 0, 0, 1, ""}, Good{"up W", Kind::Up, 'w', 0, 0, 1, ""},
                      Good{"down shift", Kind::Down, SDLK_LSHIFT, 0, 0, 1, ""},
                      Good{"down esc", Kind::Down, SDLK_ESCAPE, 0, 0, 1, ""},
                      Good{"  down   Left \r", Kind::Down, SDLK_LEFT, 0, 0, 1, ""},
                      Good{"down F3", Kind::Down, SDLK_F3, 0, 0, 1, ""},
                      Good{"move 640 360", Kind::Move, 0, 640, 360, 1, ""},
                      Good{"click 0 719", Kind::Click, 0, 0, 719, 1, ""},
                      Good{"look -25", Kind::Look, 0, -25, 0, 1, ""},
                      Good{"button Canvas/Intro/Start", Kind::Button, 0, 0, 0, 1, "Canvas/Intro/Start"},
                      Good{"button Canvas/Main Menu/Play  ", Kind::Button, 0, 0, 0, 1, "Canvas/Main Menu/Play"},
                      Good{"frames", Kind::Frames, 0, 0, 0, 1, ""}, Good{"frames 90", Kind::Frames, 0, 0, 0, 90, ""},
                      Good{"step 1000000", Kind::Frames, 0, 0, 0, 1000000, ""},
                      Good{"screenshot /tmp/a shot.png", Kind::Screenshot, 0, 0, 0, 1, "/tmp/a shot.png"},
                      Good{"dump", Kind::Dump, 0, 0, 0, 1, ""}, Good{"dump end.json", Kind::Dump, 0, 0, 0, 1, "end.json"},
                      Good{"quit", Kind::Quit, 0, 0, 0, 1, ""}),
    lineName<Good>);

// A refused line and its whole reply, which is compared exactly, so rewording a message in the
// parser means changing its row here.
struct Bad {
  const char* line;
  const char* error;
};

class StepCommandBad : public ::testing::TestWithParam<Bad> {};

// The command is filled in beforehand with a kind and a text that must both outlive the refusal.
TEST_P(StepCommandBad, IsRefusedWithItsReplyAndLeavesTheCommandAsItWas) {
  StepCommand c;
  c.kind = Kind::Quit;
  c.text = "kept";
  // A wrong line must clear this flag, or a caller would take it for a blank line and pass over
  // the error.
  bool skip = true;
  EXPECT_EQ(app::parseStepCommand(GetParam().line, c, skip), GetParam().error);
  EXPECT_FALSE(skip);
  EXPECT_EQ(c.kind, Kind::Quit);
  EXPECT_EQ(c.text, "kept");
}

// Several rows sit just past a limit: 0 and 1000001 frames, and 10001 for "look", whose range
// reaches 10000. Positions must be whole and not negative, so "click 1.5 5" and "click -1 5" get
// the same reply as a missing number. The reply opens with the word that was typed, so "step ten"
// is answered with "step:" although a good "step" line yields the kind Frames.
INSTANTIATE_TEST_SUITE_P(
    Lines, StepCommandBad,
    ::testing::Values(Bad{"down", "down: expected one key"}, Bad{"down w a", "down: expected one key"},
                      Bad{"up NoSuchKey", "up: unknown key \"NoSuchKey\""},
                      Bad{"down \x01", "down: unknown key \"\x01\""},
                      Bad{"move 10", "move: expected X Y, window pixels from the top left"},
                      Bad{"click -1 5", "click: expected X Y, window pixels from the top left"},
                      Bad{"click 1.5 5", "click: expected X Y, window pixels from the top left"},
                      Bad{"look", "look: expected sideways pixels from -10000 to 10000"},
                      Bad{"look 10001", "look: expected sideways pixels from -10000 to 10000"},
                      Bad{"button", "button: expected an object path"},
                      Bad{"frames 0", "frames: expected a number of frames from 1 to 1000000"},
                      Bad{"frames 1000001", "frames: expected a number of frames from 1 to 1000000"},
                      Bad{"step ten", "step: expected a number of frames from 1 to 1000000"},
                      Bad{"frames 1 2", "frames: expected a number of frames from 1 to 1000000"},
                      Bad{"screenshot", "screenshot: expected a file name"},
                      Bad{"quit now", "quit: takes nothing"},
                      Bad{"jump", "unknown command \"jump\" (down, up, move, click, look, button, frames, screenshot, dump, quit)"}),
    lineName<Bad>);

// A skipped line also gives the empty reply, so only the flag tells it from a command to carry
// out. A "#" counts after leading blanks too, and what follows it is not parsed, even when it
// reads like a command.
TEST(StepCommand, BlankLinesAndCommentsAreSkipped) {
  for (const char* line : {"", "   ", "\r", "# a note", "  #frames 5"}) {
    StepCommand c;
    bool skip = false;
    EXPECT_EQ(app::parseStepCommand(line, c, skip), "") << line;
    EXPECT_TRUE(skip) << line;
  }
}

}  // namespace
