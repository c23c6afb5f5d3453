// Parsing of the step mode's command lines.
#include "app/desktop/step_commands.h"

#include <SDL.h>

#include <charconv>
#include <vector>

namespace app {

namespace {

// The words are views into `line`, not copies: they live only as long as its buffer, and the
// parser relies on their addresses to find where the command ends.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The whole word must be consumed: "12px" stops at the "p" and fails, as do a leading "+" and a
// value too large for an int. A leading "-" is accepted, so callers check the range.
bool number(std::string_view w, int& out) {
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
  return ec == std::errc() && end == w.data() + w.size();
}

}  // namespace

int stepKeyCode(std::string_view name) {
  if (name == "esc") return SDLK_ESCAPE;
  if (name == "shift") return SDLK_LSHIFT;
  if (name == "enter") return SDLK_RETURN;
  if (name == "tab") return SDLK_TAB;
  if (name == "space") return SDLK_SPACE;
  if (name.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(name[0]);
    if (c <= ' ' || c >= 127) return 0;
    // SDL names a letter key by its lower-case character, so "W" (87) becomes 87 - 65 + 97 = 119,
    // "w".
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  }
  // SDL needs a terminated string, which a view into the middle of a line is not.
  const std::string n(name);
  const SDL_Keycode k = SDL_GetKeyFromName(n.c_str());
  return k == SDLK_UNKNOWN ? 0 : static_cast<int>(k);
}

// There are three outcomes: `skip` set with no error for a blank or "#" line, an error text with
// `skip` false, or an empty text with `out` filled.
std::string parseStepCommand(std::string_view line, StepCommand& out, bool& skip) {
  const std::vector<std::string_view> w = words(line);
  skip = w.empty() || w[0][0] == '#';
  if (skip) return {};
  // For "  button Door A" the command starts at 2 and is 6 long, so the rest begins at 8 and trims
  // to "Door A".
  const std::string_view cmd = w[0];
  // A path or file name is the rest of the line: object names may hold spaces.
  std::string_view rest = line.substr(static_cast<size_t>(cmd.data() + cmd.size() - line.data()));
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.remove_suffix(1);
  StepCommand c;
  // Counts the words after the command; the subtraction cannot wrap, since an empty list has
  // already returned.
  auto args = [&](size_t lo, size_t hi) { return w.size() - 1 >= lo && w.size() - 1 <= hi; };
  if (cmd == "down" || cmd == "up") {
    if (!args(1, 1)) return std::string(cmd) + ": expected one key";
    c.kind = cmd == "down" ? StepCommand::Kind::Down : StepCommand::Kind::Up;
    c.key = stepKeyCode(w[1]);
    if (!c.key) return std::string(cmd) + ": unknown key \"" + std::string(w[1]) + "\"";
  } else if (cmd == "move" || cmd == "click") {
    c.kind = cmd == "move" ? StepCommand::Kind::Move : StepCommand::Kind::Click;
    // The count is tested first because w[1] and w[2] exist only when it holds.
    if (!args(2, 2) || !number(w[1], c.x) || !number(w[2], c.y) || c.x < 0 || c.y < 0)
      return std::string(cmd) + ": expected X Y, window pixels from the top left";
  } else if (cmd == "look") {
    c.kind = StepCommand::Kind::Look;
    if (!args(1, 1) || !number(w[1], c.x) || c.x < -kMaxLook || c.x > kMaxLook)
      return "look: expected sideways pixels from -" + std::to_string(kMaxLook) + " to " + std::to_string(kMaxLook);
  } else if (cmd == "button") {
    if (rest.empty()) return "button: expected an object path";
    c.kind = StepCommand::Kind::Button;
    c.text = rest;
  } else if (cmd == "frames" || cmd == "step") {
    c.kind = StepCommand::Kind::Frames;
    // Without a number, `c.frames` keeps the default from `StepCommand`.
    if (!args(0, 1) || (w.size() == 2 && (!number(w[1], c.frames) || c.frames < 1 || c.frames > kMaxStepFrames)))
      return std::string(cmd) + ": expected a number of frames from 1 to " + std::to_string(kMaxStepFrames);
  } else if (cmd == "screenshot") {
    if (rest.empty()) return "screenshot: expected a file name";
    c.kind = StepCommand::Kind::Screenshot;
    c.text = rest;
  } else if (cmd == "dump") {
    c.kind = StepCommand::Kind::Dump;
    // Unlike the screenshot's file name, this text may be empty.
    c.text = rest;
  } else if (cmd == "quit") {
    if (!args(0, 0)) return "quit: takes nothing";
    c.kind = StepCommand::Kind::Quit;
  } else {
    return "unknown command \"" + std::string(cmd) + "\" (down, up, move, click, look, button, frames, screenshot, dump, quit)";
  }
  // Assigned only here, so a skipped or rejected line leaves the caller's `out` untouched.
  out = std::move(c);
  return {};
}

}  // namespace app
