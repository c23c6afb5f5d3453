// The headless demo: the game from its first screen (or level 1 directly), played by a bot
// that uses only the player's input actions and the clicks a player would make, for a bounded
// number of game minutes.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace eng {
class Engine;
}

namespace app {

struct DemoOptions {
  std::string scenesDir = "scenes";
  std::string dataDir;  ///< --data: the folder holding scenes/; empty: found (app/data_dir.h).
  uint64_t seed = 1;
  double gameMinutes = 10;  ///< The bound on game time; a run ends earlier when the bot escapes or is caught.
  bool replay = false;      ///< Start the level again after each escape or catch until the bound (the soak).
  bool printLog = true;     ///< Print the game's log lines as they come.
  double dt = 0.02;         ///< Frame time in seconds.
  bool trace = false;       ///< Print the bot's task, mode and position every second.
  std::function<void(eng::Engine&)> onFrame;  ///< Called after each frame of play (tests look at the scene).
  bool fromLevel = false;   ///< Start in level 1 at once instead of at the first screen of the build list.
  /// The bot knows of the monster only what a player sees and hears, and reacts 0.3 s later;
  /// otherwise it knows where the monster is and whether it chases.
  bool fair = false;
};

struct DemoResult {
  int collected = 0;  ///< Relics of the last attempt.
  int relics = 0;     ///< Relics the level holds.
  bool escaped = false, caught = false;
  int attempts = 0, escapes = 0, catches = 0;
  double gameSeconds = 0;
  int64_t frames = 0;
  double wallSeconds = 0;
  int errorLines = 0;
  std::vector<std::string> errorTexts;  ///< The error lines, in order (the first 100).
  double rssFirstMinuteMiB = 0, rssEndMiB = 0, rssPeakMiB = 0;
  std::vector<double> rssByMinute;  ///< Resident memory at the end of each game minute.
  /// Heap allocations of the engine's frames after the first game minute, per frame, counting
  /// the steady frames only (no scene loaded in them); < 0 where the program does not count.
  double allocationsPerFrame = -1;
  int64_t steadyFrames = 0;  ///< The frames that figure is taken over.
  uint64_t steadyAllocations = 0;  ///< The allocations of those frames, all told.
  std::string error;  ///< Set when the level could not be loaded.
};

/// Plays the demo; prints the log (when asked) and a summary to `out`.
DemoResult runDemo(const DemoOptions& opt, std::ostream& out);

/// Resident memory of this process in MiB (0 where it cannot be read).
double residentMiB();

}  // namespace app
