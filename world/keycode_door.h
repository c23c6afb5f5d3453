// A door locked by a code typed on an on-screen keypad; the level freezes while the keypad
// is open. The right code opens the door for good; a wrong code of four characters clears.
#pragma once

#include "engine/media/animation.h"
#include "engine/media/assets.h"
#include "engine/media/audio.h"
#include "engine/media/render.h"
#include "engine/media/ui.h"
#include "engine/physics/physics.h"

class GameManager;

class KeyCodeDoor : public eng::ComponentOf<KeyCodeDoor> {
 public:
  static constexpr const char* kTypeName = "KeyCodeDoor";
  static void describe(eng::TypeBuilder<KeyCodeDoor>& b);

  bool isAtDoor = false;      ///< The player is in the door's volume.
  bool keypadActive = false;  ///< The keypad is open (pause and map are refused meanwhile).
  bool canInteract = true;    ///< False once the door has opened.
  eng::Ref<eng::Animator> anim;  ///< On the door's object; trigger "OpenDoor".
  eng::Ref<eng::Text> codeText;  ///< The keypad's display.
  std::string codeTextValue;     ///< The code typed so far.
  std::string safeCode;          ///< 1 to 4 characters.
  eng::Ref<eng::GameObject> keyPad;
  eng::Ref<eng::GameObject> interactPrompt;
  eng::Ref<eng::GameObject> selectedButton;
  eng::Ref<eng::AudioSource> aSource;
  eng::ClipRef failureSFX, successSFX;
  eng::Ref<eng::Renderer> lightMesh;  ///< Its "_EmissionColor" shows the lock state.
  eng::Ref<eng::Light> doorLight;

  void addDigit(const std::string& digit) { codeTextValue += digit; }

  void start() override;
  void update() override;
  void onTriggerEnter(eng::Collider& other) override;
  void onTriggerExit(eng::Collider& other) override;

 private:
  void setLamp(eng::Color c);
  eng::Ref<GameManager> gm_;
};
