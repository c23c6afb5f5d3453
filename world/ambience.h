// The ambient bed of an area: a looping hum heard while the listener is inside the area's
// sound zone, and drips, creaks and knocks played now and then at random points of the zone,
// placed in 3D. The bed fades in and out as the listener crosses the zone's edge.
#pragma once

#include <vector>

#include "engine/media/media.h"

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

