// The monster as it is heard: footsteps at every stride it walks and a breath that quickens
// while it chases; and the danger layer, a heartbeat that rises as the monster nears the
// player. Both only set audio sources' play state, volume and pitch; the output does the rest.
#pragma once

#include "engine/media/media.h"

class Monster;
class PlayerMovement;

class MonsterAudio : public eng::ComponentOf<MonsterAudio> {
 public:
  static constexpr const char* kTypeName = "MonsterAudio";
  static void describe(eng::TypeBuilder<MonsterAudio>& b);

  eng::Ref<eng::AudioSource> steps;   ///< Plays `stepSFX` once per stride (spatial, on the monster).
  eng::Ref<eng::AudioSource> breath;  ///< Plays its looping clip while the monster is active.
  eng::ClipRef stepSFX;
  float strideLength = 1.1f;     ///< Metres walked per footstep.
  float calmBreathVolume = 0.4f;  ///< 0..1, while patrolling or idle.
  float chaseBreathVolume = 0.9f;
  float calmBreathPitch = 1;
  float chaseBreathPitch = 1.4f;
  float walked = 0;  ///< Metres walked since the last footstep.

  void start() override;
  void update() override;

 private:
  eng::Ref<Monster> monster_;  // on this object
  eng::Vec3 last_{0};
};

class DangerHeartbeat : public eng::ComponentOf<DangerHeartbeat> {
 public:
  static constexpr const char* kTypeName = "DangerHeartbeat";
  static void describe(eng::TypeBuilder<DangerHeartbeat>& b);

  eng::Ref<Monster> monster;            ///< Designer; the level's monster, found by type, when empty.
  eng::Ref<eng::AudioSource> heartbeat;  ///< A looping heartbeat, heard centred.
  float farDistance = 14;   ///< Metres between monster and player at which the layer is silent.
  float nearDistance = 3;   ///< Metres at which it is at full strength.
  float chaseLevel = 0.6f;  ///< The least strength, 0..1, while the monster chases.
  float maxVolume = 0.9f;   ///< Volume at full strength.
  float calmPitch = 0.9f;   ///< Pitch (so beats per second) at the faintest.
  float panicPitch = 1.9f;  ///< Pitch at full strength.
  float riseRate = 1.5f;    ///< Strength per real second the layer moves towards its aim.
  float danger = 0;         ///< The strength now, 0..1.

  /// The strength the layer heads for: from the distance, at least `chaseLevel` in a chase,
  /// 0 once the player is dead or no monster is about.
  float target() const;
  void start() override;
  void update() override;

 private:
  eng::Ref<eng::GameObject> player_;
  eng::Ref<PlayerMovement> playerScript_;
};

void registerThreatAudioTypes(eng::Registry& r);
