// The level controller's flow.
#include "level/game_manager.h"

#include "engine/media/fields.h"

// Runs a level's pause panel, map, controls sheet, game-over panel and fades to another scene,
// keeping time scale, pointer and player in step with them. A level starts frozen with input
// refused, and UnfreezeTime is what opens play. From then on update turns button presses into
// PauseGame and EnableMap, which both refuse while inputAllowed is false or a keypad is open. The
// timed endings run as sequences started by GameOver, RestartGame, QuitGame and QuitGame2. The
// flags isPaused, isMapVisible, timePaused and inputAllowed are shared by these methods and decide
// which of them may act.
void GameManager::describe(eng::TypeBuilder<GameManager>& b) {
  b.state("isPaused", &GameManager::isPaused);
  b.state("isMapVisible", &GameManager::isMapVisible);
  b.field("pauseCanvas", &GameManager::pauseCanvas);
  b.field("mapCanvas", &GameManager::mapCanvas);
  b.field("gameOverCanvas", &GameManager::gameOverCanvas);
  b.field("hudCanvas", &GameManager::hudCanvas);
  b.field("controlsCanvas", &GameManager::controlsCanvas);
  b.state("playerScript", &GameManager::playerScript);
  b.field("reloadScene", &GameManager::reloadScene);
  b.field("quitScene", &GameManager::quitScene);
  b.field("fadeSceneAnim", &GameManager::fadeSceneAnim);
  b.field("fadeQuitAnim", &GameManager::fadeQuitAnim);
  b.field("fadeTime", &GameManager::fadeTime).unit("real seconds").min(0);
  b.state("timePaused", &GameManager::timePaused);
  b.state("inputAllowed", &GameManager::inputAllowed);
  b.field("pauseFirstButton", &GameManager::pauseFirstButton);
  b.field("gameOverButton", &GameManager::gameOverButton);
  b.field("focusButton", &GameManager::focusButton);
  b.field("controlsButton", &GameManager::controlsButton);
  b.state("aSource", &GameManager::aSource);
  b.field("pauseSFX", &GameManager::pauseSFX);
  // One member-pointer type covers the table, so an operation added here must take no arguments
  // and return void.
  for (auto [name, fn] : std::initializer_list<std::pair<const char*, void (GameManager::*)()>>{
           {"FreezeTime", &GameManager::FreezeTime}, {"UnfreezeTime", &GameManager::UnfreezeTime},
           {"PauseGame", &GameManager::PauseGame},   {"EnableMap", &GameManager::EnableMap},
           {"ShowControls", &GameManager::ShowControls}, {"GameOver", &GameManager::GameOver},
           {"RestartGame", &GameManager::RestartGame}, {"QuitGame", &GameManager::QuitGame},
           {"QuitGame2", &GameManager::QuitGame2},   {"ResetTime", &GameManager::ResetTime},
           {"HideHud", &GameManager::HideHud},       {"SelectButton", &GameManager::SelectButton}})
    b.op(name, fn);
  b.check("pauseCanvas", "the level controller needs this panel", [](const GameManager& g) { return bool(g.pauseCanvas); });
  b.check("mapCanvas", "the level controller needs this panel", [](const GameManager& g) { return bool(g.mapCanvas); });
  b.check("gameOverCanvas", "the level controller needs this panel",
          [](const GameManager& g) { return bool(g.gameOverCanvas); });
  b.check("hudCanvas", "the level controller needs this panel", [](const GameManager& g) { return bool(g.hudCanvas); });
  b.check("controlsCanvas", "the level controller needs this panel",
          [](const GameManager& g) { return bool(g.controlsCanvas); });
  b.check("fadeSceneAnim", "the restart needs a fade animator", [](const GameManager& g) { return bool(g.fadeSceneAnim); });
  b.check("fadeQuitAnim", "the quits need a fade animator", [](const GameManager& g) { return bool(g.fadeQuitAnim); });
  b.check("reloadScene", "name the level scene that a restart loads",
          [](const GameManager& g) { return !g.reloadScene.empty(); });
  // Looks on the object itself instead of reading aSource, which stays unset until start has run.
  // The player check below searches the scene for the same reason.
  b.check("aSource", "the controller's object needs an AudioSource",
          [](const GameManager& g) { return g.object().getComponent<eng::AudioSource>() != nullptr; });
  b.check("playerScript", "the level needs an object tagged \"Player\" with a PlayerMovement", [](const GameManager& g) {
    for (const auto& o : g.object().scene()->objects())
      if (o->tag() == "Player" && o->getComponent<common::PlayerRole>()) return true;
    return false;
  });
}

void GameManager::start() {
  // Together with the zero time scale this holds the level still: update still sees the buttons,
  // but PauseGame and EnableMap return at once until UnfreezeTime sets the flag.
  inputAllowed = false;
  engine().setTimeScale(0);
  setPointer(true);
  isPaused = false;
  show(pauseCanvas, false);
  show(mapCanvas, false);
  show(gameOverCanvas, false);
  // With no tagged object playerScript stays empty, so each use of it tests for null first.
  if (eng::GameObject* p = engine().findWithTag("Player")) playerScript = p->getComponent<common::PlayerRole>();
  aSource = object().getComponent<eng::AudioSource>();
}

void GameManager::update() {
  common::PlayerRole* player = playerScript.get();
  if ((player && player->dead()) || timePaused) return;
  auto& in = engine().input();
  // The two tests keep the panels apart: Pause is ignored while the map is open, and Map while
  // paused. If both are pressed in one frame during play, PauseGame runs first and sets isPaused,
  // so the map stays shut.
  if (in.buttonDown(eng::action::Pause) && !isMapVisible) PauseGame();
  if (in.buttonDown(eng::action::Map) && !isPaused) EnableMap();
}

// Finds the door by type name and reads its field by name, so this code needs no header of the
// door. No door, no such field or a value other than true all count as closed.
bool GameManager::keypadOpen() {
  eng::Component* door = engine().findComponentOfType("KeyCodeDoor");
  if (!door) return false;
  const eng::FieldInfo* f = door->type().findField("keypadActive");
  return f && f->get(*door, {}) == true;
}

// Lock and visibility always move together: true is for play, with the pointer held and hidden,
// and false is for panels that need it.
void GameManager::setPointer(bool locked) {
  auto& in = engine().input();
  in.setCursorLock(locked ? eng::CursorLock::Locked : eng::CursorLock::None);
  in.setCursorVisible(!locked);
}

void GameManager::focus(const eng::Ref<eng::GameObject>& o) { eng::mediaOf(engine()).setSelected(o.get()); }

void GameManager::show(const eng::Ref<eng::GameObject>& o, bool on) {
  if (eng::GameObject* p = o.get()) p->setActive(on);
}

// Asks for activity in the hierarchy, so a panel under an inactive parent counts as hidden even
// when its own flag is on. An empty reference counts as hidden too.
bool GameManager::shown(const eng::Ref<eng::GameObject>& o) const {
  const eng::GameObject* p = o.get();
  return p && p->activeInHierarchy();
}

// A toggle that goes by whether the panel is visible, not by isPaused. Refusing while inputAllowed
// is false matters because closing sets the time scale to 1, which would undo a FreezeTime.
void GameManager::PauseGame() {
  if (!inputAllowed || keypadOpen()) return;
  common::PlayerRole* player = playerScript.get();
  if (shown(pauseCanvas)) {
    // The controls sheet is closed along with the pause panel, so it cannot stay up over the
    // running game.
    show(controlsCanvas, false);
    eng::mediaOf(engine()).setSelected(nullptr);
    isPaused = false;
    show(pauseCanvas, false);
    // The HUD returns only if it was showing when the pause began and the player is not dead, so
    // one hidden earlier by HideHud stays hidden.
    if (hudBeforePause_ && !(player && player->dead())) show(hudCanvas, true);
    hudBeforePause_ = false;
    if (player) player->setEnabled(true);
    engine().setTimeScale(1);
    setPointer(true);
  } else {
    if (eng::AudioSource* a = aSource.get()) {
      a->clip = pauseSFX;
      a->Play();
    }
    focus(pauseFirstButton);
    isPaused = true;
    show(pauseCanvas, true);
    // Must be read before the next line hides the HUD; otherwise it would be false every time and
    // closing would never bring the HUD back.
    hudBeforePause_ = shown(hudCanvas);
    show(hudCanvas, false);
    if (player) {
      player->setEnabled(false);
      player->endSprint();
    }
    engine().setTimeScale(0);
    setPointer(false);
  }
}

// Toggles like PauseGame, but leaves the HUD, the sound and the selected button alone.
void GameManager::EnableMap() {
  if (!inputAllowed || keypadOpen()) return;
  common::PlayerRole* player = playerScript.get();
  if (shown(mapCanvas)) {
    isMapVisible = false;
    show(mapCanvas, false);
    if (player) player->setEnabled(true);
    engine().setTimeScale(1);
    setPointer(true);
  } else {
    isMapVisible = true;
    show(mapCanvas, true);
    if (player) {
      player->setEnabled(false);
      player->endSprint();
    }
    engine().setTimeScale(0);
    setPointer(false);
  }
}

// Time and pointer are not touched, as the pause panel has already set them. Closing hands the
// focus back to that panel's first button.
void GameManager::ShowControls() {
  if (shown(controlsCanvas)) {
    show(controlsCanvas, false);
    focus(pauseFirstButton);
  } else {
    show(controlsCanvas, true);
    focus(controlsButton);
  }
}

void GameManager::FreezeTime() {
  // Does nothing when time already stands still, as under the pause panel or the map. Their own
  // closing then still works, because inputAllowed is not taken away.
  if (engine().timeScale() <= 0) return;
  timePaused = true;
  inputAllowed = false;
  engine().setTimeScale(0);
  setPointer(false);
}

void GameManager::UnfreezeTime() {
  // Acts only below full speed. After start the scale is 0, so the first call passes and lets
  // input in.
  if (engine().timeScale() >= 1) return;
  timePaused = false;
  inputAllowed = true;
  engine().setTimeScale(1);
  setPointer(true);
}

void GameManager::ResetTime() {
  common::PlayerRole* player = playerScript.get();
  if (isPaused && isMapVisible && player && player->dead()) return;
  // Reads the flag before it is flipped: from false the scale becomes 0 and the flag true, and the
  // next call gives 1 and false. Input permission and pointer stay as they are.
  engine().setTimeScale(timePaused ? 1 : 0);
  timePaused = !timePaused;
}

void GameManager::HideHud() { show(hudCanvas, false); }
void GameManager::SelectButton() { focus(focusButton); }
void GameManager::GameOver() { startSequence(GameOverWait()); }
void GameManager::RestartGame() { startSequence(RestartWait()); }
void GameManager::QuitGame() { startSequence(QuitWait()); }
void GameManager::QuitGame2() { startSequence(QuitWait2()); }

// Time is not stopped here and isPaused is not set; update already ignores both buttons once the
// player is dead.
eng::Sequence GameManager::GameOverWait() {
  co_await eng::waitSeconds(3);
  show(gameOverCanvas, true);
  focus(gameOverButton);
  setPointer(false);
}

eng::Sequence GameManager::RestartWait() {
  engine().log().info("Restarting Game");
  if (eng::Animator* a = fadeSceneAnim.get()) a->SetBool("Fade", true);
  // Waits in real seconds because a restart can be asked for while a panel holds the time scale at
  // 0. Without an animator the wait and the load still happen.
  co_await eng::waitRealSeconds(fadeTime);
  engine().loadScene(reloadScene);
  engine().log().info("Game restarted");
}

eng::Sequence GameManager::QuitWait() {
  engine().log().info("Quitting game");
  if (eng::Animator* a = fadeQuitAnim.get()) a->SetBool("Fade", true);
  // A fixed two seconds; fadeTime applies to the restart only.
  co_await eng::waitRealSeconds(2);
  engine().loadScene(quitScene);
  engine().log().info("Quit scene loaded");
}

// Uses the same fade and wait as QuitWait, but ends the program instead of loading quitScene.
eng::Sequence GameManager::QuitWait2() {
  engine().log().info("Quitting game");
  if (eng::Animator* a = fadeQuitAnim.get()) a->SetBool("Fade", true);
  co_await eng::waitRealSeconds(2);
  engine().quit();
  engine().log().info("Game closed");
}

// The type description of this file's component.
template const eng::TypeInfo& eng::typeOf<GameManager>();
