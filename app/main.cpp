// horror-escape: the command line.
//   horror-escape [options]              the desktop player where a display exists, else the
//                                        headless demo
//   horror-escape scenario FILE.json     plays a scenario and prints what happened
//   horror-escape components [--json]    prints the component reference
//   horror-escape check FILE             prints the load errors and warnings of a designer's files
//   horror-escape demo [options]         the game played headless by a bot
// The options and the usage text come from app/options.cpp.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/check.h"
#include "app/data_dir.h"
#include "app/demo.h"
#ifndef __EMSCRIPTEN__
#include "app/desktop/player.h"
#endif
#include "app/options.h"
#include "app/runner.h"

namespace {

// The scenes folder of the data folder that --data names, or of the one found beside the
// program (app/data_dir.h); prints the error and returns false when --data names no data.
bool scenesDir(const char* argv0, const std::string& given, std::string& out) {
  std::string data;
  if (eng::Status st = app::findDataDir(given, app::executablePath(argv0), data); !st.ok()) {
    std::cerr << "horror-escape: " << st.message() << "\n";
    return false;
  }
  out = (std::filesystem::path(data) / "scenes").string();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
#ifdef __EMSCRIPTEN__
  // Under node the C library takes stdout for a terminal and writes each line by itself, one
  // synchronous call into node each; the lines go out in blocks instead, as a native program's
  // do into a pipe or a file (and all of them at exit).
  static char outBuffer[1 << 16];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
#endif
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "--help" || cmd == "-h") {
    app::usage(std::cout);
    return 0;
  }
  if (cmd == "components") {
    const std::string flag = argc > 2 ? argv[2] : "";
    if (argc > 3 || (!flag.empty() && flag != "--json")) {
      std::cerr << "horror-escape components: the only option is --json\n";
      return 2;
    }
    app::printComponents(std::cout, flag == "--json");
    return 0;
  }
  if (cmd == "check") {
    if (argc != 3) {
      app::usage(std::cerr);
      return 2;
    }
    std::string scenes;
    if (!scenesDir(argv[0], "", scenes)) return 2;
    return app::checkFile(argv[2], scenes + "/assets.json", std::cout);
  }
  if (cmd == "scenario") {
    if (argc != 3) {
      app::usage(std::cerr);
      return 2;
    }
    return app::runScenario(argv[2], std::cout);
  }
  if (cmd == "demo") {
    app::DemoOptions d;
    if (eng::Status st = app::parseDemoOptions({argv + 2, argv + argc}, d); !st.ok()) {
      std::cerr << "horror-escape demo: " << st.message() << "\n";
      return 2;
    }
    if (!scenesDir(argv[0], d.dataDir, d.scenesDir)) return 2;
    const app::DemoResult r = app::runDemo(d, std::cout);
    if (!r.error.empty()) {
      std::cerr << "horror-escape demo: " << r.error << "\n";
      return 2;
    }
    return r.escaped || d.replay ? 0 : 1;
  }
#ifdef __EMSCRIPTEN__
  // Under node there is no window: the commands above are what this build runs.
  app::usage(std::cerr);
  return 2;
#else
  app::PlayerOptions opt;
  if (eng::Status st = app::parsePlayerOptions({argv + 1, argv + argc}, opt); !st.ok()) {
    std::cerr << "horror-escape: " << st.message() << "\n";
    app::usage(std::cerr);
    return 2;
  }
  if (!scenesDir(argv[0], opt.dataDir, opt.scenesDir)) return 2;
  if (!app::displayAvailable()) {
    std::cout << "horror-escape: no display can be opened; running the headless demo instead\n";
    app::DemoOptions d;
    d.scenesDir = opt.scenesDir;
    const app::DemoResult r = app::runDemo(d, std::cout);
    if (!r.error.empty()) std::cerr << "horror-escape demo: " << r.error << "\n";
    return r.error.empty() ? 0 : 2;
  }
  return app::runPlayer(opt);
#endif
}
