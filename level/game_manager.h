// The level controller: the level's global flow. The level starts frozen until something
// calls UnfreezeTime; pause menu and map (each stopping time), freezing for the keypad, the
// game-over panel after a kill, and restart or quit behind a fade and a real-time wait.
#pragma once

#include "common/level_player.h"
#include "engine/core/engine.h"
#include "engine/media/animation.h"
#include "engine/media/assets.h"
#include "engine/media/audio.h"

class GameManager : public eng::ComponentOf<GameManager, common::LevelRole> {
 public:
  static constexpr const char* kTypeName = "GameManager";
  static void describe(eng::TypeBuilder<GameManager>& b);

  bool isPaused = false;      ///< The pause menu is open.
  bool isMapVisible = false;  ///< The map is open.
  eng::Ref<eng::GameObject> pauseCanvas;
  eng::Ref<eng::GameObject> mapCanvas;
  eng::Ref<eng::GameObject> gameOverCanvas;
  eng::Ref<eng::GameObject> hudCanvas;       ///< In-play display; hidden when the player dies.
  eng::Ref<eng::GameObject> controlsCanvas;  ///< Controls help, shown from the pause menu.
  eng::Ref<common::PlayerRole> playerScript;  ///< Found at start on the object tagged "Player".
  std::string reloadScene;                   ///< Scene that RestartGame loads (the level itself).
  std::string quitScene;                     ///< Scene that QuitGame loads.
  eng::Ref<eng::Animator> fadeSceneAnim;     ///< Restart fade; bool "Fade".
  eng::Ref<eng::Animator> fadeQuitAnim;      ///< Quit fade; bool "Fade".
  float fadeTime = 0;                        ///< Real seconds of the restart fade.
  bool timePaused = false;                   ///< Frozen by FreezeTime or ResetTime.
  bool inputAllowed = false;                 ///< Pause menu and map may open.
  eng::Ref<eng::GameObject> pauseFirstButton;
  eng::Ref<eng::GameObject> gameOverButton;
  eng::Ref<eng::GameObject> focusButton;
  eng::Ref<eng::GameObject> controlsButton;
  eng::Ref<eng::AudioSource> aSource;  ///< The audio source on this object, taken at start.
  eng::ClipRef pauseSFX;

  void FreezeTime();
  void UnfreezeTime();
  void PauseGame();  ///< Toggles the pause menu.
  void EnableMap();  ///< Toggles the map.
  void ShowControls();
  void GameOver();  ///< Shows the game-over panel 3 game seconds later.
  void RestartGame();
  void QuitGame();
  void QuitGame2();  ///< Quits the application behind the fade.
  void ResetTime();
  void HideHud() override;
  void SelectButton();

  bool takesPlayerInput() const override { return !isPaused && inputAllowed; }

  void start() override;
  void update() override;

 private:
  bool keypadOpen();
  void setPointer(bool locked);
  void focus(const eng::Ref<eng::GameObject>& o);
  void show(const eng::Ref<eng::GameObject>& o, bool on);
  bool shown(const eng::Ref<eng::GameObject>& o) const;
  // The in-play display steps aside while the pause menu is open (its prompts and notices
  // would sit under the menu's title and buttons); it comes back as it was.
  bool hudBeforePause_ = false;
  eng::Sequence GameOverWait();
  eng::Sequence RestartWait();
  eng::Sequence QuitWait();
  eng::Sequence QuitWait2();
};
