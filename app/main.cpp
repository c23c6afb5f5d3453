// horror-escape: the command line.
//   horror-escape [options]              the desktop player where a display exists, else the
//                                        headless demo
//   horror-escape scenario FILE.json     plays a scenario and prints what happened
//   horror-escape components [--json]    prints the component reference
//   horror-escape check FILE             prints the load errors and warnings of a designer's files
//   horror-escape demo [options]         the game played headless by a bot
// The options and the usage text come from app/options.cpp.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/check.h"
#include "app/demo.h"
#ifndef __EMSCRIPTEN__
#include "app/desktop/player.h"
#endif
#include "app/options.h"
#include "app/runner.h"

namespace {

// The scenes folder: the current directory's, or the one beside the build tree.
std::string scenesDir(const char* argv0) {
  namespace fs = std::filesystem;
  for (fs::path p : {fs::path("scenes"), fs::weakly_canonical(fs::path(argv0)).parent_path() / "../../../scenes"})
    if (fs::exists(p / "build.json")) return p.string();
  return "scenes";
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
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
    return app::checkFile(argv[2], scenesDir(argv[0]) + "/assets.json", std::cout);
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
    d.scenesDir = scenesDir(argv[0]);
    if (auto e = app::parseDemoOptions({argv + 2, argv + argc}, d); !e.empty()) {
      std::cerr << "horror-escape demo: " << e << "\n";
      return 2;
    }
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
  opt.scenesDir = scenesDir(argv[0]);
  if (auto e = app::parsePlayerOptions({argv + 1, argv + argc}, opt); !e.empty()) {
    std::cerr << "horror-escape: " << e << "\n";
    app::usage(std::cerr);
    return 2;
  }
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
