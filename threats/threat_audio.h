// The monster as it is heard: a step at every stride it walks, heavier at a run, and a breath
// whose sound and pace tell its mood (slow breaths while calm, sniffing while it searches for
// a player it has lost, panting in a chase); and the danger layer, a heartbeat that quickens
// and rises as the monster nears the player and pounds while the player hides. Both only play
// one-shots and set audio sources' volume and pitch; the output does the rest.
#pragma once

#include "engine/media/media.h"

class Monster;
class PlayerMovement;

/// What the monster's breath says: 0 calm (patrolling or idle), 1 searching (for
/// `searchTime` seconds after a chase that ended without a kill), 2 chasing.
enum class MonsterMood { Calm = 0, Searching = 1, Chasing = 2 };

class MonsterAudio : public eng::ComponentOf<MonsterAudio> {
 public:
  static constexpr const char* kTypeName = "MonsterAudio";
  static void describe(eng::TypeBuilder<MonsterAudio>& b);

  eng::Ref<eng::AudioSource> steps;   ///< Plays a step once per stride (spatial, at its feet).
  eng::Ref<eng::AudioSource> breath;  ///< Plays the breaths (spatial, at its head).
  eng::ClipRef stepSFX;               ///< A walking step.
  eng::ClipRef runStepSFX;            ///< A step in a chase; empty: `stepSFX`.
  float strideLength = 1.1f;          ///< Metres walked per footstep.
  float stepVolume = 0.8f;            ///< 0..1, walking.
  float runStepVolume = 1;            ///< 0..1, in a chase.
  eng::ClipRef calmBreathSFX;         ///< One slow breath in and out.
  eng::ClipRef searchBreathSFX;       ///< Sniffing.
  eng::ClipRef chaseBreathSFX;        ///< One pant.
  float calmBreathInterval = 3.6f;    ///< Seconds (real time) from one breath to the next, calm.
  float searchBreathInterval = 1.7f;  ///< Searching.
  float chaseBreathInterval = 0.6f;   ///< Chasing.
  float calmBreathVolume = 0.7f;      ///< 0..1
  float searchBreathVolume = 0.85f;
  float chaseBreathVolume = 1;
  float searchTime = 6;  ///< Seconds (real time, as the breaths) it searches after losing the player.
  float walked = 0;      ///< Metres walked since the last footstep.
  int mood = 0;          ///< A MonsterMood, recorded.
  float searchLeft = 0;  ///< Seconds of searching left.
  float nextBreath = 0;  ///< Seconds (real time) to the next breath.

  MonsterMood currentMood() const { return static_cast<MonsterMood>(mood); }
  void start() override;
  void update() override;

 private:
  eng::Ref<Monster> monster_;  // on this object
  eng::Ref<PlayerMovement> playerScript_;
  eng::Vec3 last_{0};
  void breathe(float dt);
};

class DangerHeartbeat : public eng::ComponentOf<DangerHeartbeat> {
 public:
  static constexpr const char* kTypeName = "DangerHeartbeat";
  static void describe(eng::TypeBuilder<DangerHeartbeat>& b);

  eng::Ref<Monster> monster;            ///< Designer; the level's monster, found by type, when empty.
  eng::Ref<eng::AudioSource> heartbeat;  ///< Its clip, one beat, is played once per beat, centred.
  float farDistance = 16;   ///< Metres between monster and player at which the layer is silent.
  float nearDistance = 2;   ///< Metres at which it is at full strength.
  float chaseLevel = 0.6f;  ///< The least strength, 0..1, while the monster chases.
  float hideLevel = 0.5f;   ///< The least strength while the player hides with the monster in range.
  float maxVolume = 0.6f;   ///< Volume at full strength.
  float hideVolume = 0.9f;  ///< Volume at full strength while the player hides (the heart in the ears).
  float calmRate = 62;      ///< Beats per minute at the faintest.
  float panicRate = 150;    ///< Beats per minute at full strength.
  float riseRate = 1.5f;    ///< Strength per real second the layer moves towards its aim.
  float danger = 0;         ///< The strength now, 0..1.
  float beatPhase = -1;     ///< 0..1 through the current beat; below 0 while not beating.

  /// The strength the layer heads for: from the distance, at least `chaseLevel` in a chase
  /// and `hideLevel` while hiding within `farDistance`; 0 once the player is dead or no
  /// monster is about.
  float target() const;
  /// Beats per minute now.
  float rate() const { return calmRate + (panicRate - calmRate) * danger; }
  bool playerHiding() const;
  void start() override;
  void update() override;

 private:
  eng::Ref<eng::GameObject> player_;
  eng::Ref<PlayerMovement> playerScript_;
};

