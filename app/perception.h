// What a player can know of a creature from the screen and the speakers: whether it is in the
// main camera's view, unhidden and lit, and whether its sounds reach the listener (and from
// which way). The demo's fair bot plays on this alone.
#pragma once

#include "engine/core/engine.h"
#include "engine/media/audio.h"

namespace app {

/// The linear gain at which `listener` hears `s` now: 0 while it plays nothing, else its volume
/// times its distance gain, times kMuffled when a static wall stands between.
float heardGain(eng::Engine& e, const eng::AudioSource& s, const eng::Vec3& listener);
inline constexpr float kMuffled = 0.3f;

/// Gains at or above this are heard as the creature's own sound.
inline constexpr float kHearingThreshold = 0.15f;
/// The width over the height of the view the bot looks through (the desktop window's).
inline constexpr float kViewAspect = 16.0f / 9.0f;

/// Whether `point` lies inside the view frustum of the camera and no static collider stands
/// between the camera and it.
bool inView(eng::Engine& e, const eng::GameObject& camera, float verticalFovDeg, float nearClip, float farClip,
            eng::Vec3 point);
/// Whether `point` is lit by a light that is on: its intensity, falling off over its range as
/// the renderer draws it, at least kLitLevel (a spot light's only inside its cone), with no
/// wall between the light and the point.
bool lit(eng::Engine& e, eng::Vec3 point);
inline constexpr float kLitLevel = 0.1f;

/// What the player perceives of a creature at one moment.
struct Percept {
  double at = 0;           ///< Real seconds of the engine's clock.
  bool seen = false;       ///< In the main camera's view, not behind a wall, lit.
  eng::Vec3 seenAt{0};     ///< Its position, when seen.
  bool heard = false;      ///< One of its sounds reaches the listener at kHearingThreshold or more.
  eng::Vec3 heardFrom{0};  ///< Unit vector from the listener towards the loudest of them (level).
  eng::Vec3 listener{0};   ///< Where the listener (the main camera) stood.
  bool alerted = false;    ///< A play of its alert newer than the last one heard, loud enough to hear.
};

/// Looks at `creature` (with its sources on it and below it) through the main camera.
/// `alertClip` names the sound it makes when it notices the player; `lastAlertFrame` is the
/// frame of the last alert heard, moved on here when a newer one is heard.
Percept perceive(eng::Engine& e, eng::GameObject& creature, const std::string& alertClip, uint64_t& lastAlertFrame);

}  // namespace app
