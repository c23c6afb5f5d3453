// The main menu's operations.
#include "level/menu_manager.h"

#include "engine/core/describe.h"

// Runs the main menu: focus, a credits panel, and two ways out. start() sets the clock running and
// selects the first button; after that the operations registered here drive everything. StartGame
// and QuitGame each launch a sequence that sets the fade bool, waits fadeTime and only then
// leaves, while OpenCredits acts at once.
void Manager::describe(eng::TypeBuilder<Manager>& b) {
  b.field("firstButton", &Manager::firstButton);
  b.field("credButton", &Manager::credButton);
  b.field("fadeAnim", &Manager::fadeAnim);
  b.field("fadeTime", &Manager::fadeTime).unit("game seconds").min(0);
  b.field("sceneToLoad", &Manager::sceneToLoad);
  b.field("creditsCanvas", &Manager::creditsCanvas);
  b.op("StartGame", &Manager::StartGame);
  b.op("QuitGame", &Manager::QuitGame);
  b.op("OpenCredits", &Manager::OpenCredits);
  b.check("fadeAnim", "the menu needs a fade animator", [](const Manager& m) { return bool(m.fadeAnim); });
  b.check("creditsCanvas", "the menu needs a credits panel", [](const Manager& m) { return bool(m.creditsCanvas); });
  b.check("sceneToLoad", "name the scene that StartGame loads", [](const Manager& m) { return !m.sceneToLoad.empty(); });
}

void Manager::start() {
  // Both exits wait in game seconds, so with a time scale of 0 left over from elsewhere their
  // fades would not finish.
  engine().setTimeScale(1);
  eng::mediaOf(engine()).setSelected(firstButton.get());
}

void Manager::StartGame() { startSequence(StartWait()); }
void Manager::QuitGame() { startSequence(QuitWait()); }

void Manager::OpenCredits() {
  eng::GameObject* credits = creditsCanvas.get();
  if (!credits) return;
  // The panel's own active state decides the direction, so no separate flag has to be kept in step
  // with it.
  if (credits->activeInHierarchy()) {
    eng::mediaOf(engine()).setSelected(firstButton.get());
    credits->setActive(false);
  } else {
    eng::mediaOf(engine()).setSelected(credButton.get());
    credits->setActive(true);
  }
}

eng::Sequence Manager::StartWait() {
  engine().log().info("Starting Game");
  // The animator is optional here: without one the wait still runs and the scene still loads.
  if (eng::Animator* a = fadeAnim.get()) a->SetBool("FadeOut", true);
  co_await eng::waitSeconds(fadeTime);
  engine().loadScene(sceneToLoad);
}

eng::Sequence Manager::QuitWait() {
  if (eng::Animator* a = fadeAnim.get()) a->SetBool("FadeOut", true);
  co_await eng::waitSeconds(fadeTime);
  engine().quit();
  engine().log().info("Quit Game");
}

// The type description of this file's component.
template const eng::TypeInfo& eng::typeOf<Manager>();
