// Each option is one row: name, value, help line and what it sets.
#include "app/options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <ostream>

#include "engine/services/log.h"

namespace app {

namespace {

// One line of a command's option table, tying the text shown by usage() to the code that stores
// the value. parse() matches the argument against info.name and then calls apply, while infos()
// copies out only info, so a new option needs just one new row to be both accepted and listed.
template <class Opts>
struct Row {
  // An empty info.value marks a flag: parse() then leaves the next argument alone and calls apply
  // with an empty string.
  OptionInfo info;
  // Applies the option with its value (empty when it takes none); returns an error text or empty.
  std::function<std::string(Opts&, const std::string&)> apply;
};

// Parses all of v as a decimal integer within lo..hi, both ends included, and returns an error
// text or an empty string. out may already hold the rejected number when the range test fails, so
// callers pass a local and copy it only on success.
std::string wholeNumber(const std::string& v, long long lo, long long hi, long long& out) {
  const char* end = v.data() + v.size();
  auto [p, ec] = std::from_chars(v.data(), end, out);
  // Three kinds of failure share one message: ec is set for empty text, text without leading
  // digits and numbers too large for long long; p short of end means trailing characters, as in
  // "60x"; the last two tests are the range.
  if (ec != std::errc() || p != end || out < lo || out > hi)
    return "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " + eng::quoted(v);
  return {};
}

// Like wholeNumber() but for a finite double, with no range check; the caller applies its own
// bounds after an empty return.
std::string number(const std::string& v, double& out) {
  try {
    size_t used = 0;
    out = std::stod(v, &used);
    // stod stops at the first character it cannot use, so "10m" gives used = 2 against a size of 3
    // and is refused. It also reads "inf" and "nan", which isfinite turns away. Empty text and
    // out-of-range values throw and reach the same error below.
    if (used == v.size() && std::isfinite(out)) return {};
  } catch (const std::exception&) {
  }
  return "expected a number, not " + eng::quoted(v);
}

// Stores a non-empty value. Empty text is refused because an empty field stands for an option that
// was not given, as parsePlayerOptions() assumes when it tests screenshot.
std::string text(std::string& field, const std::string& v) {
  if (v.empty()) return "expected a value that is not empty";
  field = v;
  return {};
}

// The player's table, built on the first call and kept for the life of the program, so references
// and row pointers into it stay valid. The order of the rows is the order in the usage text.
const std::vector<Row<PlayerOptions>>& playerRows() {
  using P = PlayerOptions;
  static const std::vector<Row<P>> rows = {
      {{"--scene", "NAME", "start in this scene of the build list"},
       [](P& o, const std::string& v) { return text(o.scene, v); }},
      {{"--build", "FILE", "play this build list instead of the game's (a designer's own scenes beside it)"},
       [](P& o, const std::string& v) { return text(o.buildFile, v); }},
      {{"--windowed", "", "play in a window (F11 toggles while playing)"},
       [](P& o, const std::string&) {
         // Shares its field with --fullscreen, so when both are given the later one on the command
         // line wins.
         o.fullscreen = false;
         return std::string();
       }},
      {{"--fullscreen", "", "play on the full screen"},
       [](P& o, const std::string&) {
         o.fullscreen = true;
         return std::string();
       }},
      {{"--settings", "FILE", "the settings file (docs/settings.md)"},
       [](P& o, const std::string& v) { return text(o.settingsFile, v); }},
      {{"--data", "DIR", "the game's data folder, holding scenes/ (by default the one beside the program)"},
       [](P& o, const std::string& v) { return text(o.dataDir, v); }},
      {{"--verbose", "", "print every log line on the console, not only warnings and errors"},
       [](P& o, const std::string&) {
         o.verbose = true;
         return std::string();
       }},
      {{"--screenshot", "FILE", "write a PNG of the last frame and exit (after 60 frames, or after --frames N)"},
       [](P& o, const std::string& v) { return text(o.screenshot, v); }},
      {{"--frames", "N", "render N frames, then exit"},
       [](P& o, const std::string& v) {
         long long n = 0;
         if (auto e = wholeNumber(v, 1, 1'000'000'000, n); !e.empty()) return e;
         // The cast cannot lose anything: the upper bound of 1'000'000'000 fits a 32-bit int.
         o.frames = static_cast<int>(n);
         return std::string();
       }},
      {{"--record", "FILE", "write the play as a scenario file that replays it headless"},
       [](P& o, const std::string& v) { return text(o.record, v); }},
      {{"--dump", "FILE", "write the state at the end (JSON)"},
       [](P& o, const std::string& v) { return text(o.dump, v); }},
      {{"--sound", "FILE", "write what is heard to a WAV file (float stereo, 48 kHz) instead of playing it, each frame's game time long"},
       [](P& o, const std::string& v) { return text(o.sound, v); }},
      {{"--gles", "", "render on an OpenGL ES 3.0 context instead of OpenGL 3.3"},
       [](P& o, const std::string&) {
         o.gles = true;
         return std::string();
       }},
      {{"--bench", "", "with --frames N (600 by default): alternate low and high quality frame by frame and print the median frame time and main-thread CPU of each"},
       [](P& o, const std::string&) {
         o.bench = true;
         return std::string();
       }},
      {{"--inject", "LIST", "test input, comma-separated: FRAME:down:KEY, FRAME:up:KEY (a character, esc, shift, enter or tab), FRAME:click:Object/Path, FRAME:mouse:X:Y"},
       [](P& o, const std::string& v) { return text(o.inject, v); }},
      {{"--step", "", "step mode for play-testing: the game advances only when told, 1/60 s a frame, by commands on the standard input (down KEY, up KEY, move X Y, click X Y, look DX, button Object/Path, frames N, screenshot FILE, dump [FILE], quit; docs/step-mode.md)"},
       [](P& o, const std::string&) {
         // Which options this one excludes is checked in parsePlayerOptions(), once the whole line
         // has been read.
         o.step = true;
         return std::string();
       }},
  };
  return rows;
}

const std::vector<Row<DemoOptions>>& demoRows() {
  using D = DemoOptions;
  static const std::vector<Row<D>> rows = {
      {{"--seed", "N", "the seed of the random numbers (1 by default)"},
       [](D& o, const std::string& v) {
         const char* end = v.data() + v.size();
         // Parsed straight into the field instead of through wholeNumber(), so the limit is that
         // of the seed's own type and not of long long.
         auto [p, ec] = std::from_chars(v.data(), end, o.seed);
         if (ec != std::errc() || p != end || v.empty()) return "expected a whole number of 0 or more, not " + eng::quoted(v);
         return std::string();
       }},
      {{"--minutes", "M", "the bound on game time in minutes, above 0 and at most 1440 (10 by default)"},
       [](D& o, const std::string& v) {
         double m = 0;
         if (auto e = number(v, m); !e.empty()) return e;
         // Zero is refused and 1440 (24 * 60) is accepted; fractions such as 0.5 pass. The field
         // is written only after this test.
         if (!(m > 0) || m > 24 * 60) return std::string("must be above 0 and at most 1440");
         o.gameMinutes = m;
         return std::string();
       }},
      {{"--soak", "", "start again after each escape or catch until the bound"},
       [](D& o, const std::string&) {
         // main() reads this flag too: with it, a demo that ends without an error exits with 0
         // even if the bot did not escape.
         o.replay = true;
         return std::string();
       }},
      {{"--quiet", "", "print the summary only, not the game's log"},
       [](D& o, const std::string&) {
         o.printLog = false;
         return std::string();
       }},
      {{"--trace", "", "print the bot's task, mode and position every second"},
       [](D& o, const std::string&) {
         o.trace = true;
         return std::string();
       }},
      {{"--level", "", "start in level 1 at once, not at the first screen"},
       [](D& o, const std::string&) {
         o.fromLevel = true;
         return std::string();
       }},
      {{"--data", "DIR", "the game's data folder, holding scenes/ (by default the one beside the program)"},
       [](D& o, const std::string& v) { return text(o.dataDir, v); }},
      {{"--fair", "", "the bot knows of the monster only what it sees and hears on screen and speakers"},
       [](D& o, const std::string&) {
         o.fair = true;
         return std::string();
       }},
  };
  return rows;
}

// Copies the descriptive half of each row, keeping the order, so that the public lists do not
// expose Row or its setters.
template <class Opts>
std::vector<OptionInfo> infos(const std::vector<Row<Opts>>& rows) {
  std::vector<OptionInfo> out;
  for (const auto& r : rows) out.push_back(r.info);
  return out;
}

// Walks the arguments once, applying each option as it is met, and stops at the first error. A
// repeated option is applied again, so its last value stands.
template <class Opts>
std::string parse(const std::vector<Row<Opts>>& rows, const std::vector<std::string>& args, Opts& out) {
  for (size_t i = 0; i < args.size(); ++i) {
    const Row<Opts>* row = nullptr;
    // Names must match exactly, so "--frames=5" is unknown. Names have to be unique within a
    // table, since the last matching row would be taken.
    for (const auto& r : rows)
      if (r.info.name == args[i]) row = &r;
    if (!row) return "unknown option " + eng::quoted(args[i]);
    // Bound to the option's own element before i moves on to the value, so the errors below still
    // name the option and not its value.
    const std::string& name = args[i];
    std::string value;
    if (!row->info.value.empty()) {
      if (i + 1 >= args.size()) return name + " needs a value (" + row->info.value + ")";
      // The next argument is taken as it stands, even if it starts with dashes, and the increment
      // keeps the loop from reading it as an option.
      value = args[++i];
    }
    if (auto e = row->apply(out, value); !e.empty()) return name + ": " + e;
  }
  return {};
}

void list(std::ostream& out, const std::vector<OptionInfo>& options) {
  // The width before the help text, matching the hand-spaced lines in usage(); change both
  // together. "    --scene NAME" has 16 characters, is padded to 38, and the space written before
  // the help makes 39.
  constexpr size_t kColumn = 39;
  for (const OptionInfo& o : options) {
    std::string head = "    " + o.name + (o.value.empty() ? "" : " " + o.value);
    // A head of 38 characters still fits on the line; from 39 on, the help moves to a line of its
    // own, indented to the same column.
    if (head.size() + 1 > kColumn) head += "\n" + std::string(kColumn - 1, ' ');
    else head.resize(kColumn - 1, ' ');
    out << head << " " << o.help << "\n";
  }
}

}  // namespace

const std::vector<OptionInfo>& playerOptions() {
  static const std::vector<OptionInfo> o = infos(playerRows());
  return o;
}

const std::vector<OptionInfo>& demoOptions() {
  static const std::vector<OptionInfo> o = infos(demoRows());
  return o;
}

eng::Status parsePlayerOptions(const std::vector<std::string>& args, PlayerOptions& out) {
  // The rules between options come after the whole line is parsed, so they hold whatever order the
  // options were given in.
  if (auto e = parse(playerRows(), args, out); !e.empty()) return eng::Status::error(e);
  // The commands decide the frames of a step run.
  if (out.step && (out.frames > 0 || !out.screenshot.empty() || out.bench))
    return eng::Status::error(
        "--step does not go with --frames, --screenshot or --bench (its commands say when to stop and what to write)");
  // Zero or less means that --frames was not given, as its row accepts nothing below 1. This
  // default comes before the one for --bench, so --screenshot with --bench and no --frames runs 60
  // frames, not 600.
  if (!out.screenshot.empty() && out.frames <= 0) out.frames = 60;
  if (out.bench && out.frames <= 0) out.frames = 600;
  return {};
}

eng::Status parseDemoOptions(const std::vector<std::string>& args, DemoOptions& out) {
  if (auto e = parse(demoRows(), args, out); !e.empty()) return eng::Status::error(e);
  return {};
}

// The option lists come from the tables, but the commands and the controls are written out here
// and must be kept in step by hand with main() and the game's input.
void usage(std::ostream& out) {
  out << "usage:\n"
         "  horror-escape [options]              play in a window (the headless demo where no display exists);\n"
         "                                       the log goes to a file in the data folder, named on the\n"
         "                                       first console line; the console shows warnings and errors\n";
  list(out, playerOptions());
  out << "  horror-escape scenario FILE.json     play a scenario frame by frame and print the log,\n"
         "                                       host calls, state dumps and a summary (docs/scenarios.md)\n"
         "  horror-escape components [--json]    print every component type with its fields, operations\n"
         "                                       and what a scene must give it\n"
         "  horror-escape check FILE             load a build list's scenes (or one scene file) and print\n"
         "                                       every error and warning; exit 0 clean, 1 warnings, 2 errors\n"
         "  horror-escape demo [options]         the game played without a window by a bot from the first\n"
         "                                       screen through the menu and Home to level 1, then a summary\n";
  list(out, demoOptions());
  out << "  horror-escape --help                 this text\n"
         "controls: W/S or arrows move, A/D or arrows turn, Shift sprint, F flashlight, E interact or hide,\n"
         "          Esc pause, M map, right mouse look back, F11 full screen; gamepads: left stick, A, X, B, Y, Start\n";
}

}  // namespace app
