// The commands of the player's step mode, one a line on its standard input: keys held and
// released, the pointer moved, clicked or swept sideways, a number of frames advanced, a screenshot or a state
// dump written. See docs/step-mode.md.
#pragma once

#include <string>
#include <string_view>

namespace app {

struct StepCommand {
  enum class Kind { Down, Up, Move, Click, Look, Button, Frames, Screenshot, Dump, Quit };
  Kind kind = Kind::Frames;
  int key = 0;        ///< Down, Up: the SDL key code.
  int x = 0, y = 0;   ///< Move, Click: a window point, pixels from the top left; Look: x, pixels sideways.
  int frames = 1;     ///< Frames: how many to advance, 1 to kMaxStepFrames.
  /// Button: the object path; Screenshot: the file; Dump: the file, or empty for the standard
  /// output. The rest of the line, so that it may hold spaces.
  std::string text;
};

/// The most pixels one look sweeps sideways.
inline constexpr int kMaxLook = 10000;
/// The most frames one command advances.
inline constexpr int kMaxStepFrames = 1000000;

/// A key by its name: a single character, esc, shift, enter, tab, space, or an SDL key name
/// ("Left", "F11"); 0 for an unknown name.
int stepKeyCode(std::string_view name);

/// Parses one command line. Returns an empty string and fills `out`, or the error to reply.
/// Blank lines and lines starting with '#' are not commands: `skip` is set for them.
std::string parseStepCommand(std::string_view line, StepCommand& out, bool& skip);

}  // namespace app
