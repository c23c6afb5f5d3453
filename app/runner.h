// The scenario runner and the component reference of the command line.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

#include "app/register.h"

namespace app {

/// Adds component types to a scenario run's engine beyond the game's (a test's own).
using MoreTypes = std::function<void(eng::Registry&)>;

/// Runs a scenario file; prints log lines, host calls, dumps and a summary to `out`.
/// Returns 0, or 2 when the scenario or its first scene could not be loaded.
int runScenario(const std::string& path, std::ostream& out, const MoreTypes& moreTypes = {});
/// The same for a parsed scenario whose relative paths start at `baseDir`.
int runScenario(const nlohmann::json& doc, const std::string& baseDir, std::ostream& out,
                const MoreTypes& moreTypes = {});

/// Prints every registered component type with its fields and operations.
void printComponents(std::ostream& out, bool json);

}  // namespace app
