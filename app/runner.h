// The scenario runner and the component reference of the command line.
#pragma once

#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

namespace app {

/// Registers every component type of the engine layer and the game.
void registerAllTypes();

/// Runs a scenario file; prints log lines, host calls, dumps and a summary to `out`.
/// Returns 0, or 2 when the scenario or its first scene could not be loaded.
int runScenario(const std::string& path, std::ostream& out);
/// The same for a parsed scenario whose relative paths start at `baseDir`.
int runScenario(const nlohmann::json& doc, const std::string& baseDir, std::ostream& out);

/// Prints every registered component type with its fields and operations.
void printComponents(std::ostream& out, bool json);

}  // namespace app
