// The main menu: time runs again, the focus goes to the first button; start and quit go
// behind a fade in game time; the credits panel toggles.
#pragma once

#include "engine/media/animation.h"

class Manager : public eng::ComponentOf<Manager> {
 public:
  static constexpr const char* kTypeName = "Manager";
  static void describe(eng::TypeBuilder<Manager>& b);

  eng::Ref<eng::GameObject> firstButton;
  eng::Ref<eng::GameObject> credButton;
  eng::Ref<eng::Animator> fadeAnim;  ///< Bool "FadeOut".
  float fadeTime = 0;                ///< Game seconds between the fade and leaving.
  std::string sceneToLoad;
  eng::Ref<eng::GameObject> creditsCanvas;

  void StartGame();
  void QuitGame();
  void OpenCredits();
  void start() override;

 private:
  eng::Sequence StartWait();
  eng::Sequence QuitWait();
};
