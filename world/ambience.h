// The ambient bed of an area: a looping hum heard while the listener is inside the area's
// sound zone, and drips, creaks and knocks played now and then at random points of the zone,
// placed in 3D. The bed fades in and out as the listener crosses the zone's edge. And music
// cued by an animator's trigger (the chase music).
#pragma once

#include <string>
#include <vector>

#include "engine/media/animation.h"
#include "engine/media/assets.h"
#include "engine/media/audio.h"

class AmbientBed : public eng::ComponentOf<AmbientBed> {
 public:
  static constexpr const char* kTypeName = "AmbientBed";
  static void describe(eng::TypeBuilder<AmbientBed>& b);

  eng::Ref<eng::AudioSource> bed;    ///< Plays its looping clip centred; the one on this object.
  std::vector<eng::ClipRef> events;  ///< One-shots of the area; entries may be empty.
  float bedVolume = 0.25f;           ///< 0..1, the hum when fully in.
  float eventVolume = 0.8f;          ///< 0..1
  float minInterval = 2;             ///< Game seconds between two events, at least.
  float maxInterval = 6;             ///< And at most.
  float fadeRate = 1;                ///< Strength per real second the bed moves by.
  int emitters = 3;                  ///< Spatial sources the events take turns on (1..8).
  float level = 0;                   ///< Runtime: the bed's strength now, 0..1.
  float timer = 0;                   ///< Runtime: game seconds to the next event.

  /// Whether the main camera (the listener) is inside this object's sound zone.
  bool listenerInside();
  void awake() override;
  void start() override;
  void update() override;

 private:
  eng::Ref<eng::SoundZone> zone_;
  std::vector<eng::Ref<eng::AudioSource>> emitters_;
  size_t next_ = 0;
};

/// Music cued by an animator: the source on this object plays its looping clip while
/// `playTrigger` keeps being set on `cue` (the monster sets "startChase" on every frame of a
/// chase) and fades out once a frame passes without it (the chase is over, or the kill came).
class AnimatorMusic : public eng::ComponentOf<AnimatorMusic> {
 public:
  static constexpr const char* kTypeName = "AnimatorMusic";
  static void describe(eng::TypeBuilder<AnimatorMusic>& b);

  eng::Ref<eng::Animator> cue;           ///< The animator whose trigger cues the music; this object's when empty.
  std::string playTrigger = "startChase";
  float volume = 1;                      ///< 0..1, the music at full strength.
  /// Real seconds the cue must go on before the music comes in: the cue's first moment (the
  /// monster's alert) is heard clear of it.
  float delaySeconds = 0;
  float fadeInSeconds = 0.3f;            ///< Real seconds from silence to full.
  float fadeOutSeconds = 2;              ///< Real seconds from full to silence.
  float level = 0;                       ///< Runtime: the strength now, 0..1.
  float cuedFor = 0;                     ///< Runtime: real seconds the cue has gone on.

  void start() override;
  void lateUpdate() override;

 private:
  eng::Ref<eng::AudioSource> source_;
  int seen_ = 0;  // the trigger's count at the last late step
};
