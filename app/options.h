// The command line's options: one table per command, from which both the parser and the
// usage text are made, so that --help lists exactly what is accepted.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "app/demo.h"
#include "app/desktop/player.h"
#include "engine/core/status.h"

namespace app {

/// One option: its name ("--scene"), the name of its value ("NAME"; empty when it takes
/// none) and one line of what it does.
struct OptionInfo {
  std::string name;
  std::string value;
  std::string help;
};

/// The options of the player (`horror-escape [options]`), in the order the usage lists them.
const std::vector<OptionInfo>& playerOptions();
/// The options of `horror-escape demo`.
const std::vector<OptionInfo>& demoOptions();

/// Reads the player's options (the arguments after the program's name) into `out`; the error
/// names the option. `out` is only partly filled on an error.
eng::Status parsePlayerOptions(const std::vector<std::string>& args, PlayerOptions& out);
/// Reads the demo's options (the arguments after "demo") into `out`; the error names the option.
eng::Status parseDemoOptions(const std::vector<std::string>& args, DemoOptions& out);

/// The text of --help: every command and every option, then the controls.
void usage(std::ostream& out);

}  // namespace app
