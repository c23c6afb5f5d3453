// The desktop player: an SDL2 window with the OpenGL view, the UI through Dear ImGui, sound
// and the controls, around the same engine and scenes as the headless runs.
#pragma once

#include <string>

namespace app {

class PlayerHooks;

struct PlayerOptions {
  std::string scene;          ///< Start scene; empty: the first of the build list.
  std::string settingsFile;   ///< Settings file; empty: none.
  bool fullscreen = false;
  std::string screenshot;     ///< With frames: renders that many frames, writes this PNG and exits.
  int frames = 0;
  std::string scenesDir = "scenes";
  std::string dataDir;        ///< --data: the folder holding scenes/; empty: found (app/data_dir.h).
  std::string buildFile;      ///< A designer's build list; empty: the game's, scenesDir/build.json.
  bool verbose = false;       ///< Every log line on the console, not only warnings and errors.
  std::string record;  ///< Writes the play as a scenario file that replays it headless.
  std::string dump;    ///< Writes the state at the end (JSON), to compare with a replay.
  /// Renders the sound through OpenAL's loopback device instead of the speakers and writes it
  /// to this WAV file (float stereo, 48 kHz), the length of each frame's game time.
  std::string sound;
  /// Test input: "frame:down|up:key" (keys w a s d e f m esc shift), "frame:click:PATH" (a button
  /// clicked at its centre) and "frame:mouse:X:Y" (a left click at a window point), comma-separated.
  std::string inject;
  bool gles = false;   ///< An OpenGL ES 3.0 context instead of desktop OpenGL 3.3.
  /// With frames: after a warm-up, alternates low and high quality frame by frame and prints the
  /// median frame time and main-thread CPU per frame of each.
  bool bench = false;
  /// Step mode: commands on the standard input drive the game, which advances only when told,
  /// 1/60 s a frame (see step_commands.h and docs/step-mode.md).
  bool step = false;
  PlayerHooks* hooks = nullptr;  ///< A platform's additions (the browser page); none on the desktop.
  std::string fontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";  ///< The CJK font.
};

/// Whether a window can be opened here (a display is set and SDL's video starts).
bool displayAvailable();
/// The log file of the desktop player: "horror-escape.log" in the folder of the store.
std::string defaultLogPath();
/// Runs the player; returns the process exit status. In the browser it sets up, hands the
/// frames to the page's loop and returns at once (0, or the set-up's failing status).
int runPlayer(const PlayerOptions& options);

}  // namespace app
