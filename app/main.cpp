// horror-escape: the command line.
//   horror-escape [options]              the desktop player where a display exists, else the
//                                        headless demo
//   horror-escape scenario FILE.json     plays a scenario and prints what happened
//   horror-escape components [--json]    prints the component reference
//   horror-escape demo [options]          level 1 played headless by a bot
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/desktop/player.h"
#include "app/demo.h"
#include "app/runner.h"

namespace {

// The caller picks the stream: standard output when help was asked for, standard error after a
// mistake. The option list is plain text, separate from the comparisons in main, so a new option
// has to be added in both places.
void usage(std::ostream& out) {
  out << "usage:\n"
         "  horror-escape [options]              play in a window (the headless demo where no display exists)\n"
         "    --scene NAME                       start in this scene of the build list\n"
         "    --windowed | --fullscreen          window mode (F11 toggles while playing)\n"
         "    --settings FILE                    the settings file (docs/settings.md)\n"
         "    --screenshot FILE --frames N       render N frames, write a PNG, exit\n"
         "    --gles                             render on an OpenGL ES 3.0 context instead of OpenGL 3.3\n"
         "    --bench --frames N                 alternate low and high quality frame by frame and print\n"
         "                                       the median frame time and main-thread CPU of each\n"
         "    --record FILE                      write the play as a scenario file that replays it headless\n"
         "    --dump FILE                        write the state at the end (JSON)\n"
         "  horror-escape scenario FILE.json     play a scenario frame by frame and print the log,\n"
         "                                       host calls, state dumps and a summary\n"
         "  horror-escape components [--json]    print every component type with its fields and operations\n"
         "  horror-escape demo [--seed N] [--minutes M] [--soak] [--quiet]\n"
         "                                       level 1 played without a window by a bot, then a summary;\n"
         "                                       --soak starts again after each escape or catch until M minutes\n"
         "  horror-escape --help                 this text\n"
         "controls: W/S or arrows move, A/D or arrows turn, Shift sprint, F flashlight, E interact or hide,\n"
         "          Esc pause, M map, right mouse look back, F11 full screen; gamepads: left stick, A, X, B, Y, Start\n";
}

// The scenes folder: the current directory's, or the one beside the build tree.
std::string scenesDir(const char* argv0) {
  namespace fs = std::filesystem;
  // The first folder holding build.json wins, so the current directory comes before the program's
  // own location. The second candidate climbs three levels from the executable's folder:
  // /p/build/a/b/prog leads to /p/scenes.
  for (fs::path p : {fs::path("scenes"), fs::weakly_canonical(fs::path(argv0)).parent_path() / "../../../scenes"})
    if (fs::exists(p / "build.json")) return p.string();
  // Neither candidate has a build list; the relative name is still returned, so this function does
  // not report the failure itself.
  return "scenes";
}

}  // namespace

// The first argument selects a command; anything else falls through to the player, whose options
// therefore start at index 1. Exit status 2 stands for bad usage or a demo error, and 1 for a demo
// that ended without an escape; scenario and player runs return their own status.
int main(int argc, char** argv) {
  // Has to run before the first output. From here on, C stdio output and the C++ streams are no
  // longer kept in order with each other.
  std::ios::sync_with_stdio(false);
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "--help" || cmd == "-h") {
    usage(std::cout);
    return 0;
  }
  if (cmd == "components") {
    // The flag counts only directly after the command word.
    app::printComponents(std::cout, argc > 2 && std::strcmp(argv[2], "--json") == 0);
    return 0;
  }
  if (cmd == "scenario") {
    if (argc < 3) {
      usage(std::cerr);
      return 2;
    }
    return app::runScenario(argv[2], std::cout);
  }
  if (cmd == "demo") {
    app::DemoOptions d;
    d.scenesDir = scenesDir(argv[0]);
    for (int i = 2; i < argc; ++i) {
      const std::string a = argv[i];
      // An option given last without its value matches none of the branches below and ends up in
      // the error branch, which is why that message says "unknown or incomplete".
      const bool hasValue = i + 1 < argc;
      if (a == "--seed" && hasValue) d.seed = std::strtoull(argv[++i], nullptr, 10);
      else if (a == "--minutes" && hasValue) d.gameMinutes = std::atof(argv[++i]);
      else if (a == "--soak") d.replay = true;
      else if (a == "--quiet") d.printLog = false;
      else if (a == "--trace") d.trace = true;
      else {
        std::cerr << "horror-escape demo: unknown or incomplete option \"" << a << "\"\n";
        return 2;
      }
    }
    // Written as a negation so that NaN is refused as well. Text that atof cannot read becomes 0
    // and is caught here too.
    if (!(d.gameMinutes > 0) || d.gameMinutes > 24 * 60) {
      std::cerr << "horror-escape demo: --minutes must be above 0 and at most 1440\n";
      return 2;
    }
    const app::DemoResult r = app::runDemo(d, std::cout);
    if (!r.error.empty()) {
      std::cerr << "horror-escape demo: " << r.error << "\n";
      return 2;
    }
    // A soak run counts as a success however its rounds ended; a single run succeeds only with an
    // escape.
    return r.escaped || d.replay ? 0 : 1;
  }
  app::PlayerOptions opt;
  opt.scenesDir = scenesDir(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves the loop index past it, so the loop does not read the
    // value as an option. With nothing left it ends the process with status 2, as it has no string
    // to return.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "horror-escape: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    // Repeated options overwrite each other, so the last one wins: --fullscreen followed by
    // --windowed gives a window.
    if (a == "--scene") opt.scene = value();
    else if (a == "--settings") opt.settingsFile = value();
    else if (a == "--fullscreen") opt.fullscreen = true;
    else if (a == "--windowed") opt.fullscreen = false;
    else if (a == "--screenshot") opt.screenshot = value();
    else if (a == "--frames") opt.frames = std::atoi(value().c_str());
    else if (a == "--record") opt.record = value();
    else if (a == "--dump") opt.dump = value();
    else if (a == "--inject") opt.inject = value();
    else if (a == "--gles") opt.gles = true;
    else if (a == "--bench") opt.bench = true;
    else {
      std::cerr << "horror-escape: unknown option \"" << a << "\"\n";
      usage(std::cerr);
      return 2;
    }
  }
  // The defaults are filled in after the loop, so --frames may stand before or after the option
  // that needs it. When both --screenshot and --bench are given without --frames, this line sets
  // 60 and the next one no longer applies.
  if (!opt.screenshot.empty() && opt.frames <= 0) opt.frames = 60;
  if (opt.bench && opt.frames <= 0) opt.frames = 600;
  // Checked after parsing, so a mistyped option is reported even on a machine without a display.
  if (!app::displayAvailable()) {
    std::cout << "horror-escape: no display can be opened; running the headless demo instead\n";
    // Only the scenes folder carries over to the fallback demo; the other player options have no
    // effect on it.
    app::DemoOptions d;
    d.scenesDir = opt.scenesDir;
    const app::DemoResult r = app::runDemo(d, std::cout);
    if (!r.error.empty()) std::cerr << "horror-escape demo: " << r.error << "\n";
    // Unlike the demo command, the fallback returns 0 even when the bot did not escape; only an
    // error gives 2.
    return r.error.empty() ? 0 : 2;
  }
  return app::runPlayer(opt);
}
