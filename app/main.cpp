// horror-escape: the command line.
//   horror-escape                      runs the headless sample scenario
//   horror-escape scenario FILE.json   plays a scenario and prints what happened
//   horror-escape components [--json]  prints the component reference
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/runner.h"

namespace {

void usage(std::ostream& out) {
  out << "usage:\n"
         "  horror-escape                        run the headless sample scenario\n"
         "  horror-escape scenario FILE.json     play a scenario frame by frame and print the log,\n"
         "                                       host calls, state dumps and a summary\n"
         "  horror-escape components [--json]    print every component type with its fields and operations\n"
         "  horror-escape --help                 this text\n";
}

// The scenes folder beside the executable's source tree, or the current directory's.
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
    usage(std::cout);
    return 0;
  }
  if (cmd == "components") {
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
  if (cmd.empty()) return app::runScenario(scenesDir(argv[0]) + "/sample.scenario.json", std::cout);
  std::cerr << "horror-escape: unknown command \"" << cmd << "\"\n";
  usage(std::cerr);
  return 2;
}
