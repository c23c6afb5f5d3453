// Audio sources and the game's synthesised sounds. Headless, a source keeps its voices and
// a record of what it played; the desktop player mixes the same voices to the speakers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/media/assets.h"

namespace eng {

/// The clips the game knows, each with its recipe (footsteps, doors, keypad, alert, ...).
const std::vector<AudioClip>& builtinClips();
/// Mono samples of a recipe at `sampleRate`, values within -1..1; deterministic.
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
    b.property("isPlaying", [](const AudioSource& s) { return s.isPlaying(); });
    b.op("Play", &AudioSource::Play);
    b.op("Stop", &AudioSource::Stop);
  }
  ClipRef clip;
  float volume = 1;
  float pitch = 1;
  bool loop = false;
  bool playOnAwake = false;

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

/// Mixes `frames` stereo frames of the given voices (each a sample buffer at the output rate,
/// a read position in samples, a rate step from the pitch, and a gain) into `out` (interleaved
/// L, R), advancing the positions. Voices that end are marked done. Output is clamped to -1..1.
struct MixVoice {
  const std::vector<float>* samples;
  double position;
  double step;
  float gain;
  bool loop;
  bool done;
};
void mix(std::vector<MixVoice>& voices, float* out, int frames, float masterVolume);

void registerAudioTypes(Registry& r);

}  // namespace eng
