// The input service: named axes (-1..1) and named buttons with press and release edges,
// plus the pointer's lock mode and visibility. Devices (the desktop player's keyboard,
// mouse and gamepad) and scripted tests feed it through the same calls; a press or a
// release becomes visible at the next frame's start and stays visible for that one frame.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace eng {

enum class CursorLock { None, Locked };

/// The action names the game reads.
namespace action {
inline constexpr const char* Horizontal = "Horizontal";
inline constexpr const char* Vertical = "Vertical";
inline constexpr const char* Sprint = "Sprint";
inline constexpr const char* Flashlight = "Flashlight";
inline constexpr const char* Interact = "Interact";
inline constexpr const char* Pause = "Pause";
inline constexpr const char* Map = "Map";
inline constexpr const char* Fire1 = "Fire1";
inline constexpr const char* Fire2 = "Fire2";
}  // namespace action

class Input {
 public:
  // Queries of the current frame.
  float axis(std::string_view name) const;
  bool buttonDown(std::string_view name) const;  ///< Pressed this frame.
  bool buttonUp(std::string_view name) const;    ///< Released this frame.
  bool button(std::string_view name) const;      ///< Held.

  // Feeding, between frames; takes effect at the next beginFrame().
  void press(std::string_view name);
  void release(std::string_view name);
  void setAxis(std::string_view name, float value);  ///< Clamped to -1..1.
  /// Releases every held button (for example when the window loses focus).
  void releaseAll();

  /// Called by the engine at the start of each frame.
  void beginFrame();

  /// Sees every press, release and axis change as it is fed (the player's recorder).
  void setObserver(std::function<void(const char* kind, std::string_view name, float value)> fn) {
    observer_ = std::move(fn);
  }

  CursorLock cursorLock() const { return lock_; }
  bool cursorVisible() const { return visible_; }
  void setCursorLock(CursorLock l) { lock_ = l; }
  void setCursorVisible(bool v) { visible_ = v; }

 private:
  struct Button {
    bool held = false;
    bool down = false, up = false;          // this frame
    bool pendingDown = false, pendingUp = false;
    bool pendingHeld = false;
  };
  // An axis keeps its value and the one fed for the next frame in one entry, so feeding an
  // axis that has been fed before allocates nothing.
  struct Axis {
    float value = 0, pendingValue = 0;
    bool pending = false;
    bool published = false;  // has had a value published by beginFrame()
  };
  // A handful of names, read many times a frame: a list in name order, searched by length
  // first, beats a tree (whose every step compares text).
  template <class V>
  struct Named {
    std::vector<std::pair<std::string, V>> items;
    V* find(std::string_view name);
    const V* find(std::string_view name) const { return const_cast<Named*>(this)->find(name); }
    V& add(std::string_view name);  ///< The entry of `name`, made if missing.
  };
  Named<Button> buttons_;
  Named<Axis> axes_;
  std::function<void(const char*, std::string_view, float)> observer_;
  CursorLock lock_ = CursorLock::None;
  bool visible_ = true;
};

}  // namespace eng
