// Audio sources and the game's synthesised sounds. Headless, a source keeps its voices and
// a record of what it played; the desktop player places the same voices in 3D around the
// listener. Also the distance curve, the walls a sound is heard through, the limiter that
// keeps the mix below full scale, and sound zones: areas of a level with their own reverb
// and floor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/media/assets.h"
#include "engine/services/random.h"

namespace eng {

/// The clips the game knows, each with its recipe (footsteps, doors, keypad, alert, ...).
const std::vector<AudioClip>& builtinClips();
/// Mono samples of a recipe at `sampleRate`, values within -0.75..0.75 (headroom for the
/// mix); deterministic.
std::vector<float> synthesize(const AudioClip& clip, int sampleRate);

/// One sound playing on a source.
struct Voice {
  uint64_t id;       ///< Unique per play, so a mixer can follow it.
  /// The engine's own copy of the clip name (kept as long as the engine), so that starting a
  /// play copies no text.
  std::string_view clip;
  double position;   ///< Seconds into the clip.
  bool oneShot;
  bool loop;
  /// The clip, looked up when the play starts; nullptr while its name is unknown (looked up
  /// again once the media's `audioVersion` moves past `resolvedAt`).
  const AudioClip* resolved = nullptr;
  uint64_t resolvedAt = 0;
};

/// One play of a source. The clip name is the engine's own copy (kept as long as the
/// engine), so recording a play copies no text.
struct PlayRecord {
  std::string_view clip;
  bool oneShot;
  uint64_t frame;
};

class AudioSource : public ComponentOf<AudioSource> {
 public:
  static constexpr const char* kTypeName = "AudioSource";
  static void describe(TypeBuilder<AudioSource>& b);
  ClipRef clip;
  float volume = 1;
  float pitch = 1;
  bool loop = false;
  bool playOnAwake = false;
  bool spatial = false;     ///< Placed at its object and heard from the main camera; else centred.
  float minDistance = 1;    ///< Metres; full volume up to here, then falling as 1/distance.
  float maxDistance = 30;   ///< Metres; no quieter beyond here.
  /// A centred source heard through the reverb of the listener's zone as well (the player's
  /// own steps); spatial sources always are, music and interface sounds are not.
  bool roomReverb = false;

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
  /// The latest plays, oldest first: at most `kHistoryLimit`, so a long game does not grow it.
  const std::vector<PlayRecord>& history() const { return history_; }
  /// Every play since the source was made, including those the record has dropped.
  uint64_t playCount() const { return playCount_; }
  static constexpr size_t kHistoryLimit = 64;
  static constexpr size_t kVoicesReserved = 4;  ///< A loop and a few one-shots over it.
  /// Room for the clip's name taken when the source is made, so that the game setting another
  /// clip in play (a door's success sound, the monster's alert) copies it without allocating.
  static constexpr size_t kClipNameReserved = 15;

  /// Takes the room of the record and of the voices when the source is made (with the level),
  /// so a source first enabled in play does not take it then.
  AudioSource();
  void onEnable() override;
  void onDisable() override;
  void update() override;

 private:
  std::vector<Voice> voices_;
  std::vector<PlayRecord> history_;
  uint64_t playCount_ = 0;
  // `clip` is the engine's copy of the name, as startVoice returns it.
  void record(std::string_view clip, bool oneShot);
  // Starts a voice of the clip; returns the engine's copy of its name.
  std::string_view startVoice(const std::string& clip, bool oneShot, bool loops);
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

/// The reverb of an area, in the units of OpenAL's standard reverb (seconds, linear gains).
struct ReverbPreset {
  const char* name;
  float decayTime;         ///< Seconds for the tail to fall by 60 dB.
  float density;           ///< 0..1
  float diffusion;         ///< 0..1
  float gain;              ///< 0..1, the reverb's level against the dry sound.
  float gainHF;            ///< 0..1, damping of the highs.
  float decayHFRatio;      ///< 0.1..2, high-frequency decay against decayTime.
  float reflectionsGain;   ///< 0..3.16
  float reflectionsDelay;  ///< Seconds, 0..0.3
  float lateGain;          ///< 0..10
  float lateDelay;         ///< Seconds, 0..0.1
};
/// The presets a zone can name ("room", "corridor", "hall", "basement"); nullptr for any
/// other name, including the empty one (no reverb).
const ReverbPreset* reverbPreset(std::string_view name);

/// An area of a level as it sounds: a box centred on its object (world axes, the object's
/// scale ignored) with the reverb heard inside, the sound of its floor and, for a closed
/// space (a locker), the walls a sound crossing its edge goes through.
class SoundZone : public ComponentOf<SoundZone> {
 public:
  static constexpr const char* kTypeName = "SoundZone";
  static void describe(TypeBuilder<SoundZone>& b);
  Vec3 size{1, 1, 1};  ///< Metres, the box's full extent on each axis.
  std::string reverb;  ///< A preset name; empty: dry.
  ClipRef footstep;    ///< The step sound of the floor inside; empty: the walker's own.
  int walls = 0;       ///< Walls between inside and outside that no collider stands for.

  bool contains(const Vec3& p) const;
  /// The smallest active zone holding `p` (so a small zone inside a large one wins), or
  /// nullptr.
  static SoundZone* at(Engine& e, const Vec3& p);
};

/// The random numbers of what is only heard (an ambient event's time and place, a step's
/// pitch): a stream of their own, so that a change to the sound never changes how the game
/// plays. Seeded alike in every engine.
Random& soundRandom(Engine& e);

/// Where the game listens from: an active `AudioListener` (the player's ears) when there is
/// one, else the main camera. It faces the way the main camera looks, so that what is heard
/// on the left is on the left of the screen.
class AudioListener : public ComponentOf<AudioListener> {
 public:
  static constexpr const char* kTypeName = "AudioListener";
  static void describe(TypeBuilder<AudioListener>&);
};

struct ListenerPose {
  Vec3 position{0};
  Vec3 forward{0, 0, 1};
  Vec3 up{0, 1, 0};
};
/// The listener's place and facing now; false when there is neither a listener nor a main
/// camera (`out` keeps its position then, and faces along +Z).
bool listenerPose(Engine& e, ListenerPose& out);

/// What one wall lets through: the level over the whole band (`kWallGain`, also where the
/// output has no filters) and, on top, of the highs where it can low-pass (`kWallGainHF`).
inline constexpr float kWallGain = 0.25f;    // -12 dB a wall
inline constexpr float kWallGainHF = 0.12f;  // a further -18 dB above about 5 kHz
inline constexpr int kMaxWalls = 3;         // beyond this many a sound is not quieter

/// The walls between a sound at `source` and a listener at `listener`: the solid colliders
/// that do not move on the line between them (at most `kMaxWalls`), and the walls of each
/// active zone that holds one of the two points but not the other.
int wallsBetween(Engine& e, const Vec3& source, const Vec3& listener);
/// The share of a sound that comes through `walls` walls, over the whole band: 1 for none.
float wallGain(int walls);

/// The linear gain at which a listener at `listener` hears `s` now: 0 when it plays nothing
/// (or is switched off); else its volume times its distance gain times what the walls between
/// let through (a centred source is heard at its volume). This is the level the output plays
/// it at, before the master volume and the bus limiter.
float heardGain(Engine& e, const AudioSource& s, const Vec3& listener);

}  // namespace eng
