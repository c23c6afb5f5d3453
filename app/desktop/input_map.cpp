// The controls: W/S or Up/Down "Vertical", A/D or Left/Right "Horizontal", Shift "Sprint",
// F "Flashlight", E "Interact", Esc "Pause", M "Map", left and right mouse "Fire1"/"Fire2";
// a gamepad's left stick and A (Interact), X (Flashlight), B (Sprint), Y (Map), Start (Pause),
// right shoulder (Fire2), left shoulder (Fire1); while the pointer is locked, sideways mouse
// motion turns ("Horizontal") where no key or stick does.
#include "app/desktop/input_map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace app {

// Turns SDL events into named button presses and axis values on the engine's input object. Buttons
// go straight through as press or release, while movement is recomputed from remembered state: the
// set of held keys and the last stick position. Each key or stick change updates that state first
// and then pushes both axes, so the order matters. A key bound at run time is looked up before the
// built-in table here.
const char* actionForKey(SDL_Keycode k) {
  switch (k) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return eng::action::Sprint;
    case SDLK_f: return eng::action::Flashlight;
    case SDLK_e: return eng::action::Interact;
    case SDLK_ESCAPE: return eng::action::Pause;
    case SDLK_m: return eng::action::Map;
    default: return nullptr;
  }
}

void InputMap::axes(eng::Input& in) {
  auto has = [&](SDL_Keycode a, SDL_Keycode b) { return held_.count(a) || held_.count(b); };
  float v = (has(SDLK_w, SDLK_UP) ? 1.0f : 0.0f) - (has(SDLK_s, SDLK_DOWN) ? 1.0f : 0.0f);
  float h = (has(SDLK_d, SDLK_RIGHT) ? 1.0f : 0.0f) - (has(SDLK_a, SDLK_LEFT) ? 1.0f : 0.0f);
  if (v == 0) v = padY_;
  if (h == 0) h = padX_;
  if (h == 0) h = mouseAxis_;
  in.setAxis(eng::action::Vertical, v);
  in.setAxis(eng::action::Horizontal, h);
}

void InputMap::setMouseTurn(bool on, float fullSpeed) {
  mouseTurn_ = on;
  mouseFullSpeed_ = std::max(fullSpeed, 1.0f);
}

void InputMap::frameMouse(float dt, bool locked, eng::Input& in) {
  const float before = mouseAxis_;
  // The axis follows the pointer's speed, so a turn by a given motion is the same at any frame rate.
  mouseAxis_ = mouseTurn_ && locked && dt > 0 ? std::clamp(mouseDx_ / dt / mouseFullSpeed_, -1.0f, 1.0f) : 0.0f;
  mouseDx_ = 0;
  if (mouseAxis_ != before) axes(in);
}

bool InputMap::bind(const std::string& keyName, const std::string& action) {
  const SDL_Keycode k = SDL_GetKeyFromName(keyName.c_str());
  if (k == SDLK_UNKNOWN) return false;
  // Binding the same key again replaces its earlier action; an unknown name has already returned,
  // leaving the map unchanged.
  custom_[k] = action;
  return true;
}

void InputMap::key(SDL_Keycode k, bool down, eng::Input& in) {
  if (down) held_.insert(k);
  else held_.erase(k);
  // A custom binding replaces the key's built-in button action but not its axis role: W bound to
  // an action presses it and still drives Vertical.
  if (auto it = custom_.find(k); it != custom_.end()) {
    if (down) in.press(it->second);
    else in.release(it->second);
  } else if (const char* a = actionForKey(k)) {
    if (down) in.press(a);
    else in.release(a);
  }
  axes(in);
}

bool InputMap::handle(const SDL_Event& ev, eng::Input& in) {
  switch (ev.type) {
    case SDL_KEYDOWN:
      if (ev.key.repeat) return true;
      key(ev.key.keysym.sym, true, in);
      return true;
    case SDL_KEYUP:
      key(ev.key.keysym.sym, false, in);
      return true;
    case SDL_MOUSEMOTION:
      if (!mouseTurn_) return false;
      mouseDx_ += static_cast<float>(ev.motion.xrel);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const char* a = ev.button.button == SDL_BUTTON_LEFT ? eng::action::Fire1
                      : ev.button.button == SDL_BUTTON_RIGHT ? eng::action::Fire2 : nullptr;
      if (!a) return false;
      if (ev.type == SDL_MOUSEBUTTONDOWN) in.press(a);
      else in.release(a);
      return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const char* a = nullptr;
      switch (ev.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A: a = eng::action::Interact; break;
        case SDL_CONTROLLER_BUTTON_X: a = eng::action::Flashlight; break;
        case SDL_CONTROLLER_BUTTON_B: a = eng::action::Sprint; break;
        case SDL_CONTROLLER_BUTTON_Y: a = eng::action::Map; break;
        case SDL_CONTROLLER_BUTTON_START: a = eng::action::Pause; break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: a = eng::action::Fire2; break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: a = eng::action::Fire1; break;
        default: return false;
      }
      if (ev.type == SDL_CONTROLLERBUTTONDOWN) in.press(a);
      else in.release(a);
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      const float v = std::abs(ev.caxis.value) < 8000 ? 0.0f : static_cast<float>(ev.caxis.value) / 32767.0f;
      if (ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) padX_ = v;
      else if (ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) padY_ = -v;
      else return false;
      axes(in);
      return true;
    }
    default: return false;
  }
}

void InputMap::reset(eng::Input& in) {
  held_.clear();
  padX_ = padY_ = 0;
  mouseDx_ = mouseAxis_ = 0;
  in.releaseAll();
  axes(in);
}

std::optional<eng::InputKind> inputKindOf(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_KEYDOWN: return eng::InputKind::Keyboard;
    case SDL_MOUSEBUTTONDOWN:
      if (ev.button.which == SDL_TOUCH_MOUSEID) return std::nullopt;
      return eng::InputKind::Keyboard;
    case SDL_MOUSEMOTION:
      // A nudge of the desk is not a switch: a few pixels at once.
      if (ev.motion.which == SDL_TOUCH_MOUSEID || std::abs(ev.motion.xrel) + std::abs(ev.motion.yrel) < 4) return std::nullopt;
      return eng::InputKind::Keyboard;
    case SDL_CONTROLLERBUTTONDOWN: return eng::InputKind::Gamepad;
    case SDL_CONTROLLERAXISMOTION:
      if (std::abs(ev.caxis.value) < 8000) return std::nullopt;
      return eng::InputKind::Gamepad;
    default: return std::nullopt;
  }
}

}  // namespace app
