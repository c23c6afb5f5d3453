// Audio sources and the game's synthesised sounds. Headless, a source keeps its voices and
// a record of what it played; the desktop player places the same voices in 3D around the
// main camera. Also the distance curve and the limiter that keeps the mix below full scale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/media/assets.h"

namespace eng {

/// The clips the game knows, each with its recipe (footsteps, doors, keypad, alert, ...).
const std::vector<AudioClip>& builtinClips();
/// Mono samples of a recipe at `sampleRate`, values within -0.75..0.75 (headroom for the
/// mix); deterministic.
std::vector<float> synthesize(const AudioClip& clip, int sampleRate);

/// One sound playing on a source.
struct Voice {
  uint64_t id;       ///< Unique per play, so a mixer can follow it.
  std::string clip;
  double position;   ///< Seconds into the clip.
  bool oneShot;
  bool loop;
};

struct PlayRecord {
  std::string clip;
  bool oneShot;
  uint64_t frame;
};

class AudioSource : public ComponentOf<AudioSource> {
 public:
  static constexpr const char* kTypeName = "AudioSource";
  static void describe(TypeBuilder<AudioSource>& b) {
    b.field("clip", &AudioSource::clip);
    b.field("volume", &AudioSource::volume).min(0).max(1);
    b.field("pitch", &AudioSource::pitch).min(0);
    b.field("loop", &AudioSource::loop);
    b.field("playOnAwake", &AudioSource::playOnAwake);
    b.field("spatial", &AudioSource::spatial);
    b.field("minDistance", &AudioSource::minDistance).min(0.01);
    b.field("maxDistance", &AudioSource::maxDistance).min(0.01);
    b.check("maxDistance", "not below minDistance",
            [](const AudioSource& s) { return s.maxDistance >= s.minDistance; });
    b.property("isPlaying", [](const AudioSource& s) { return s.isPlaying(); });
    b.op("Play", &AudioSource::Play);
    b.op("Stop", &AudioSource::Stop);
  }
  ClipRef clip;
  float volume = 1;
  float pitch = 1;
  bool loop = false;
  bool playOnAwake = false;
  bool spatial = false;     ///< Placed at its object and heard from the main camera; else centred.
  float minDistance = 1;    ///< Units; full volume up to here, then falling as 1/distance.
  float maxDistance = 30;   ///< Units; no quieter beyond here.

  /// The gain of a spatial source heard from `distance` units (1 for a non-spatial one).
  float distanceGain(float distance) const;

  /// Plays `clip` from its start, replacing what the source played (one-shots go on).
  void Play();
  /// Stops everything the source plays.
  void Stop();
  /// Plays `c` once over whatever plays.
  void playOneShot(const ClipRef& c);
  bool isPlaying() const { return !voices_.empty(); }
  const std::vector<Voice>& voices() const { return voices_; }
  const std::vector<PlayRecord>& history() const { return history_; }

  void onEnable() override;
  void onDisable() override;
  void update() override;

 private:
  std::vector<Voice> voices_;
  std::vector<PlayRecord> history_;
};

/// Keeps the sum of the voices below a ceiling: given an upper bound on the mix's peak at
/// unity gain, gives the bus gain to apply. It drops at once when the bound rises and climbs
/// back slowly (`releasePerSecond`, a factor per second of real time) when it falls.
class BusLimiter {
 public:
  explicit BusLimiter(float ceiling = 0.8f, float releasePerSecond = 4.0f)
      : ceiling_(ceiling), release_(releasePerSecond) {}
  /// `peakBound`: the largest value the unlimited mix can reach; `dt`: real seconds since the
  /// last call. Returns the gain, within 0..1.
  float update(float peakBound, double dt);
  float gain() const { return gain_; }
  float ceiling() const { return ceiling_; }

 private:
  float ceiling_, release_;
  float gain_ = 1;
};

void registerAudioTypes(Registry& r);

}  // namespace eng
