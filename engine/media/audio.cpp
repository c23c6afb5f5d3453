// Audio sources' voices, the recipe table, the synthesiser, the distance curve, the walls
// heard through, the bus limiter, the reverb presets, the sound zones and the listener.
#include "engine/media/audio.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "engine/media/fields.h"
#include "engine/media/render.h"
#include "engine/physics/physics.h"

namespace eng {

namespace {
// The engine's voice numbers (unique per play) and the zones' look-up list, reused so that
// finding the zone of a point allocates nothing per frame.
struct AudioCounters final : Extension {
  // The built-in clips' names are copied up front: a source's first play of one in play
  // finds it here.
  explicit AudioCounters(Engine&) {
    for (const AudioClip& c : builtinClips()) clipNames.insert(c.name);
  }
  uint64_t nextVoiceId = 1;
  Random random{0x50d5eedULL};
  std::vector<SoundZone*> zones;
  std::vector<AudioListener*> listeners;
  // The listener's pose as last found, with what it was found from: asked again in the same
  // frame with nothing placed, switched or (de)activated since, it is the same.
  struct KeptListener {
    uint64_t frame = 0, pose = 0, activity = 0, runnable = 0;
    bool valid = false, found = false;
    ListenerPose at;
  } listenerKept;
  // Every clip name a source has played, one copy each: play records point into it.
  std::set<std::string, std::less<>> clipNames;
  std::string_view clipName(const std::string& name) {
    auto it = clipNames.find(name);
    if (it == clipNames.end()) it = clipNames.insert(name).first;
    return *it;
  }
};
}

const std::vector<AudioClip>& builtinClips() {
  // name, length in seconds, recipe: "kind:parameters" read by synthesize().
  static const std::vector<AudioClip> clips = {
      {"footstep", 0.18f, "thud:90"},           {"footstepSprint", 0.14f, "thud:120"},
      {"doorOpen", 1.1f, "creak:180:260"},      {"doorClose", 0.6f, "thud:60"},
      {"keypadBeep", 0.1f, "tone:1200"},        {"keypadSuccess", 0.5f, "chime:880:1320"},
      {"keypadFail", 0.45f, "chime:330:220"},   {"alert", 1.2f, "shriek:420:1150"},
      {"scream", 1.6f, "scream:700"},           {"gore", 0.9f, "sting:70:0.5"},
      {"fall", 0.7f, "thud:45"},                {"chaseMusic", 8.0f, "drone:55"},
      {"gameOver", 4.0f, "drone:41"},           {"levelMusic", 12.0f, "drone:65"},
      {"pause", 0.25f, "tone:600"},             {"pickup", 0.35f, "chime:990:1480"},
      {"lampBuzz", 2.0f, "buzz:100"},           {"teleportFrom", 0.8f, "sweep:600:200"},
      {"teleportTo", 0.8f, "sweep:200:600"},    {"monsterKill", 1.2f, "scream:180"},
      {"click", 0.06f, "tone:1800"},            {"coin", 0.3f, "chime:1320:1760"},
      {"monsterStep", 0.32f, "stomp:48"},       {"monsterBreath", 2.6f, "breath:70"},
      {"heartbeat", 0.6f, "heart:52"},
      // The monster's moods: a heavier step at a run, sniffing while it searches, panting in
      // a chase.
      {"monsterRun", 0.26f, "stomp:64"},        {"monsterSniff", 0.95f, "sniff:4:85"},
      {"monsterPant", 0.45f, "pant:80"},
      // Floors: a hard tile clicks (high-passed grit, a ringing body), bare concrete scuffs
      // (low-passed grit, a dull body).
      {"stepTile", 0.16f, "step:2500:320:1"},   {"stepConcrete", 0.2f, "step:700:85:0"},
      // The ambient beds: hums that loop seamlessly (whole cycles in the clip) and the
      // one-shots heard at random places of an area.
      {"roomHum", 4.0f, "hum:50:0.02"},         {"basementHum", 4.0f, "hum:40:0.12"},
      {"drip", 0.35f, "drip:1400"},             {"floorCreak", 0.8f, "creak:95:150"},
      {"distantKnock", 0.6f, "knock:75"},       {"pipeKnock", 0.5f, "knock:160"},
  };
  return clips;
}

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// The state of one clip's synthesis: the recipe's numbers, the noise generator, the phase of a
// gliding tone and two low-pass poles.
struct Synth {
  std::vector<float> p;
  float rate;  // samples per second
  uint32_t seed = 0x9e3779b9u;
  double phase = 0;
  float low = 0;   // one-pole low-pass state for the noise of "breath" and "sting"
  float low2 = 0;  // a second pole after the first, for the steeper slope of "step"

  float param(size_t i, float d) const { return i < p.size() ? p[i] : d; }
  float noise() {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return static_cast<float>(seed) / 2147483648.0f - 1.0f;
  }
  float lowPass(float x, float hz) {
    low += (1 - std::exp(-kTwoPi * hz / rate)) * (x - low);
    return low;
  }
  float lowPass2(float x, float hz) {
    low2 += (1 - std::exp(-kTwoPi * hz / rate)) * (lowPass(x, hz) - low2);
    return low2;
  }
  // One sample of recipe `kind` into `v`, t seconds into the clip and u of the way through it;
  // false when the recipe is not one of this function's (tones and cries here; breaths, steps,
  // beds and noises in textures).
  bool cries(const std::string& kind, float t, float u, float& v);
  bool textures(const std::string& kind, float t, float u, float& v);
};

bool Synth::cries(const std::string& kind, float t, float u, float& v) {
  if (kind == "tone") {
    v = std::sin(kTwoPi * param(0, 440) * t) * (1 - u);
    return true;
  }
  if (kind == "chime") {
    const float f = u < 0.5f ? param(0, 660) : param(1, 990);
    v = std::sin(kTwoPi * f * t) * std::exp(-4 * std::fmod(u, 0.5f));
    return true;
  }
  if (kind == "sweep") {
    const float f = param(0, 300) + (param(1, 900) - param(0, 300)) * u;
    phase += kTwoPi * f / rate;
    v = static_cast<float>(std::sin(phase)) * std::sin(std::numbers::pi_v<float> * u);
    return true;
  }
  if (kind == "thud") {
    v = (std::sin(kTwoPi * param(0, 80) * t) * 0.7f + noise() * 0.3f) * std::exp(-12 * u);
    return true;
  }
  if (kind == "creak") {
    const float f = param(0, 180) + (param(1, 260) - param(0, 180)) * std::sin(kTwoPi * 3 * t);
    phase += kTwoPi * f / rate;
    v = static_cast<float>(std::sin(phase) > 0 ? 0.5 : -0.5) * std::sin(std::numbers::pi_v<float> * u);
    return true;
  }
  if (kind == "scream") {
    const float f = param(0, 700) * (1 + 0.08f * std::sin(kTwoPi * 7 * t));
    phase += kTwoPi * f / rate;
    v = (static_cast<float>(std::sin(phase)) * 0.7f + noise() * 0.3f) * std::sin(std::numbers::pi_v<float> * u);
    return true;
  }
  if (kind == "sting") {
    // A dull blow under a short wet burst: low tone with a 5 ms attack, low-passed noise.
    const float attack = std::min(1.0f, t / 0.005f);
    const float body = std::sin(kTwoPi * param(0, 70) * t) * std::exp(-6 * u) * 0.55f;
    const float wet = lowPass(noise(), 900) * 2.5f * std::exp(-5 * u) * param(1, 0.5f);
    v = attack * (body + std::clamp(wet, -0.45f, 0.45f));
    return true;
  }
  if (kind == "stomp") {
    // A heavy foot: a falling low tone and a scuff of noise.
    const float f = param(0, 50) * (1.4f - 0.4f * u);
    phase += kTwoPi * f / rate;
    v = (static_cast<float>(std::sin(phase)) * 0.75f + lowPass(noise(), 1500) * 0.8f) * std::exp(-9 * u);
    return true;
  }
  if (kind == "breath") {
    // A slow in and out through a throat: low-passed noise over a growl, two swells per clip.
    const float swell = std::pow(std::sin(std::numbers::pi_v<float> * 2 * u), 2.0f);
    const float air = std::clamp(lowPass(noise(), 700) * 3.0f, -0.6f, 0.6f);
    const float growl = std::sin(kTwoPi * param(0, 70) * t) * (0.8f + 0.2f * std::sin(kTwoPi * 11 * t)) * 0.3f;
    v = (air + growl) * swell;
    return true;
  }
  if (kind == "shriek") {
    // The notice cue: a harsh cry gliding up from param 0 to param 1 Hz, four partials with a
    // fast vibrato over a rasp of noise; it starts at once and breaks off at the end.
    const float f = (param(0, 400) + (param(1, 1100) - param(0, 400)) * (1 - std::exp(-4 * u))) *
                    (1 + 0.03f * std::sin(kTwoPi * 9 * t));
    phase += kTwoPi * f / rate;
    const float ph = static_cast<float>(phase);
    const float cry = (std::sin(ph) + 0.5f * std::sin(2 * ph) + 0.33f * std::sin(3 * ph) + 0.25f * std::sin(4 * ph)) / 2.08f;
    const float env = std::min(1.0f, t / 0.01f) * (u < 0.7f ? 1.0f : (1 - u) / 0.3f);
    v = (cry * 0.85f + noise() * 0.15f) * env;
    return true;
  }
  return false;
}

bool Synth::textures(const std::string& kind, float t, float u, float& v) {
  if (kind == "sniff") {
    // Param 0 quick sniffs of bright air 0.13 s apart, then a low snort (param 1 Hz).
    const int sniffs = static_cast<int>(param(0, 3));
    const float x = noise();
    const float air = std::clamp((x - lowPass(x, 900)) * 1.6f, -1.0f, 1.0f);
    const float k = t / 0.13f;
    const float local = (k - std::floor(k)) * 0.13f;
    if (k < static_cast<float>(sniffs) && local < 0.08f) v = air * std::sin(std::numbers::pi_v<float> * local / 0.08f);
    const float s = t - 0.13f * static_cast<float>(sniffs) - 0.05f;
    if (s > 0)
      v += std::sin(kTwoPi * param(1, 80) * s) * (0.7f + 0.3f * std::sin(kTwoPi * 27 * s)) * std::min(1.0f, s / 0.02f) *
           std::exp(-s / 0.09f) * 0.8f;
    return true;
  }
  if (kind == "pant") {
    // One rough breath out: low-passed noise and a growl (param 0 Hz) with a rattle, a sharp
    // onset, held, then falling away over the last 40 %.
    const float env = std::min(1.0f, t / 0.03f) * (u < 0.6f ? 1 - 0.3f * u : (1 - u) / 0.4f * 0.82f);
    const float air = std::clamp(lowPass(noise(), 1200) * 3.5f, -0.6f, 0.6f);
    const float growl = std::sin(kTwoPi * param(0, 80) * t) * (0.6f + 0.4f * std::sin(kTwoPi * 23 * t)) * 0.45f;
    v = (air + growl) * env;
    return true;
  }
  if (kind == "heart") {
    // Lub-dub: two low thumps, the second softer, then rest until the clip loops.
    auto thump = [&](float at, float gain) {
      const float s = t - at;
      return s < 0 ? 0.0f : std::sin(kTwoPi * param(0, 52) * s) * std::exp(-s / 0.05f) * gain;
    };
    v = thump(0.0f, 1.0f) + thump(0.28f, 0.7f);
    return true;
  }
  if (kind == "step") {
    // A footfall: grit (noise filtered at param 0 Hz, high-passed when param 2 is 1, else
    // low-passed by two poles) over a short body tone (param 1 Hz).
    const float x = noise();
    const float grit = param(2, 0) > 0.5f ? (x - lowPass(x, param(0, 1000))) * 0.6f : lowPass2(x, param(0, 1000)) * 4.0f;
    const float body = std::sin(kTwoPi * param(1, 100) * t) * std::exp(-t / 0.025f) * 0.5f;
    v = std::min(1.0f, t / 0.002f) * (std::clamp(grit, -0.5f, 0.5f) * std::exp(-t / 0.03f) + body);
    return true;
  }
  if (kind == "hum") {
    // Mains hum: the fundamental (param 0 Hz) and two harmonics, a slow swell, and a bed of
    // low-passed noise (param 1, its level).
    const float f = param(0, 50);
    const float tone = std::sin(kTwoPi * f * t) + 0.5f * std::sin(kTwoPi * 2 * f * t) + 0.3f * std::sin(kTwoPi * 3 * f * t);
    const float swell = 0.85f + 0.15f * std::sin(kTwoPi * u);
    v = tone * 0.3f * swell + std::clamp(lowPass(noise(), 300) * 4 * param(1, 0), -0.3f, 0.3f);
    return true;
  }
  if (kind == "drip") {
    // A drop into water: a short tone gliding up from param 0 Hz, fading fast.
    const float f = param(0, 1200) * (1 + 1.5f * std::min(1.0f, t / 0.04f));
    phase += kTwoPi * f / rate;
    v = static_cast<float>(std::sin(phase)) * std::min(1.0f, t / 0.001f) * std::exp(-t / 0.05f);
    return true;
  }
  if (kind == "knock") {
    // Two blows on something far away: low tone (param 0 Hz) and muffled noise, the second
    // blow softer.
    auto blow = [&](float at, float gain) {
      const float s = t - at;
      return s < 0 ? 0.0f : std::sin(kTwoPi * param(0, 80) * s) * std::exp(-s / 0.04f) * gain;
    };
    v = blow(0.0f, 0.8f) + blow(0.22f, 0.55f) + std::clamp(lowPass(noise(), 400) * 2, -0.2f, 0.2f) * std::exp(-6 * u);
    return true;
  }
  if (kind == "noise") {
    v = noise() * param(0, 0.5f) * std::exp(-3 * u);
    return true;
  }
  if (kind == "drone") {
    const float f = param(0, 55);
    v = (std::sin(kTwoPi * f * t) + 0.5f * std::sin(kTwoPi * f * 1.5f * t)) * 0.4f;
    return true;
  }
  if (kind == "buzz") {
    v = (std::fmod(t * param(0, 100), 1.0f) - 0.5f) * 0.3f;
    return true;
  }
  return false;
}

}  // namespace

std::vector<float> synthesize(const AudioClip& clip, int sampleRate) {
  const int n = std::max(1, static_cast<int>(clip.length * static_cast<float>(sampleRate)));
  std::vector<float> out(static_cast<size_t>(n));
  std::string kind = clip.recipe.substr(0, clip.recipe.find(':'));
  Synth synth{{}, static_cast<float>(sampleRate)};
  for (size_t at = clip.recipe.find(':'); at != std::string::npos; at = clip.recipe.find(':', at + 1))
    synth.p.push_back(std::strtof(clip.recipe.c_str() + at + 1, nullptr));
  // Every recipe peaks at no more than 1 before this factor, so one clip alone leaves room
  // for others in the mix.
  constexpr float kHeadroom = 0.75f;
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(sampleRate);
    const float u = t / clip.length;  // 0..1 through the clip
    float v = 0;
    if (!synth.cries(kind, t, u, v) && !synth.textures(kind, t, u, v)) v = 0;  // an unknown recipe is silent
    out[static_cast<size_t>(i)] = std::clamp(v, -1.0f, 1.0f) * kHeadroom;
  }
  return out;
}

void AudioSource::Play() {
  if (!isActiveAndEnabled()) return;  // a disabled source cannot play
  std::erase_if(voices_, [](const Voice& v) { return !v.oneShot; });
  if (!clip) return;
  record(startVoice(clip.name, false, loop), false);
}

void AudioSource::Stop() { voices_.clear(); }

void AudioSource::playOneShot(const ClipRef& c) {
  if (!c || !isActiveAndEnabled()) return;
  record(startVoice(c.name, true, false), true);
}

std::string_view AudioSource::startVoice(const std::string& name, bool oneShot, bool loops) {
  const Media& media = mediaOf(engine());
  AudioCounters& counters = engine().extension<AudioCounters>();
  const std::string_view kept = counters.clipName(name);
  voices_.push_back({counters.nextVoiceId++, kept, 0.0, oneShot, loops, media.audioClip(name), media.audioVersion()});
  return kept;
}

void AudioSource::record(std::string_view name, bool oneShot) {
  ++playCount_;
  // Room for the whole record at the first play; past the limit the oldest play goes.
  if (history_.capacity() < kHistoryLimit) history_.reserve(kHistoryLimit);
  if (history_.size() == kHistoryLimit) history_.erase(history_.begin());
  history_.push_back({name, oneShot, engine().time().frameCount});
}

AudioSource::AudioSource() {
  history_.reserve(kHistoryLimit);
  voices_.reserve(kVoicesReserved);
  clip.name.reserve(kClipNameReserved);
}

void AudioSource::onEnable() {
  if (clip) engine().extension<AudioCounters>().clipName(clip.name);
  if (playOnAwake) Play();
}

void AudioSource::onDisable() { Stop(); }

void AudioSource::update() {
  if (voices_.empty()) return;  // most sources are silent most of the time
  const double dt = engine().time().unscaledDeltaTime * pitch;
  const Media& media = mediaOf(engine());
  for (Voice& v : voices_) v.position += dt;
  std::erase_if(voices_, [&](Voice& v) {
    if (!v.resolved && v.resolvedAt != media.audioVersion()) {
      v.resolved = media.audioClip(v.clip);
      v.resolvedAt = media.audioVersion();
    }
    const AudioClip* c = v.resolved;
    const double len = c ? c->length : 0.0;
    if (v.position < len) return false;
    if (v.loop && len > 0) {
      v.position = std::fmod(v.position, len);
      return false;
    }
    return true;
  });
}

float AudioSource::distanceGain(float distance) const {
  if (!spatial) return 1;
  // Inverse distance, clamped to minDistance..maxDistance (the output's distance model).
  return minDistance / std::clamp(distance, minDistance, std::max(minDistance, maxDistance));
}

float BusLimiter::update(float peakBound, double dt) {
  const float target = peakBound > ceiling_ ? ceiling_ / peakBound : 1.0f;
  if (target <= gain_) gain_ = target;
  else gain_ = std::min(target, gain_ * static_cast<float>(std::pow(release_, std::max(0.0, dt))));
  return gain_;
}

const ReverbPreset* reverbPreset(std::string_view name) {
  // name, decay, density, diffusion, gain, gainHF, decayHFRatio, reflections gain and delay,
  // late gain and delay. A small tiled room dies away fast; the basement's bare concrete
  // keeps ringing, darker as it fades.
  static const ReverbPreset presets[] = {
      {"room", 0.5f, 0.4f, 0.8f, 0.3f, 0.85f, 0.8f, 0.5f, 0.005f, 1.0f, 0.01f},
      {"corridor", 0.9f, 0.6f, 0.7f, 0.3f, 0.8f, 0.75f, 0.6f, 0.008f, 1.1f, 0.015f},
      {"hall", 1.6f, 0.8f, 0.9f, 0.32f, 0.75f, 0.7f, 0.4f, 0.015f, 1.2f, 0.02f},
      {"basement", 3.4f, 1.0f, 1.0f, 0.38f, 0.6f, 0.5f, 0.7f, 0.02f, 1.4f, 0.03f},
  };
  for (const ReverbPreset& p : presets)
    if (name == p.name) return &p;
  return nullptr;
}

bool SoundZone::contains(const Vec3& p) const {
  const Vec3 d = glm::abs(p - object().position());
  return d.x <= size.x / 2 && d.y <= size.y / 2 && d.z <= size.z / 2;
}

SoundZone* SoundZone::at(Engine& e, const Vec3& p) {
  std::vector<SoundZone*>& zones = e.extension<AudioCounters>().zones;
  zones.clear();
  e.findObjectsOfType(zones);
  SoundZone* best = nullptr;
  float bestVolume = 0;
  for (SoundZone* z : zones) {
    if (!z->isActiveAndEnabled() || !z->contains(p)) continue;
    const float v = z->size.x * z->size.y * z->size.z;
    if (!best || v < bestVolume) {
      best = z;
      bestVolume = v;
    }
  }
  return best;
}

Random& soundRandom(Engine& e) { return e.extension<AudioCounters>().random; }

namespace {
// The first listener that runs, else the main camera, read afresh.
bool findListenerPose(Engine& e, std::vector<AudioListener*>& all, ListenerPose& out) {
  all.clear();
  e.findObjectsOfType(all);
  const AudioListener* ears = nullptr;
  for (const AudioListener* l : all)
    if (l->isActiveAndEnabled()) {
      ears = l;
      break;
    }
  const Camera* cam = Camera::main(e);
  if (cam) {
    out.forward = cam->object().forward();
    out.up = cam->object().up();
  } else {
    out.forward = {0, 0, 1};
    out.up = {0, 1, 0};
  }
  if (ears) out.position = ears->object().position();
  else if (cam) out.position = cam->object().position();
  return ears || cam;
}
}  // namespace

bool listenerPose(Engine& e, ListenerPose& out) {
  AudioCounters& counters = e.extension<AudioCounters>();
  auto& kept = counters.listenerKept;
  const ObjectVersions& v = e.versions();
  const uint64_t frame = e.time().frameCount;
  if (kept.valid && kept.frame == frame && kept.pose == v.pose && kept.activity == v.activity &&
      kept.runnable == v.runnable) {
    if (kept.found) {
      out = kept.at;
    } else {
      out.forward = kept.at.forward;
      out.up = kept.at.up;
    }
    return kept.found;
  }
  const bool found = findListenerPose(e, counters.listeners, out);
  kept = {frame, v.pose, v.activity, v.runnable, true, found, out};
  return found;
}

int wallsBetween(Engine& e, const Vec3& source, const Vec3& listener) {
  int walls = physicsOf(e).wallsBetween(source, listener, kMaxWalls);
  std::vector<SoundZone*>& zones = e.extension<AudioCounters>().zones;
  zones.clear();
  e.findObjectsOfType(zones);
  for (const SoundZone* z : zones)
    if (z->walls > 0 && z->isActiveAndEnabled() && z->contains(source) != z->contains(listener)) walls += z->walls;
  return std::min(walls, kMaxWalls);
}

float wallGain(int walls) { return std::pow(kWallGain, static_cast<float>(std::clamp(walls, 0, kMaxWalls))); }

float heardGain(Engine& e, const AudioSource& s, const Vec3& listener) {
  if (!s.isActiveAndEnabled() || !s.isPlaying()) return 0;
  const float volume = std::clamp(s.volume, 0.0f, 1.0f);
  if (!s.spatial) return volume;
  const Vec3 at = s.object().position();
  return volume * s.distanceGain(glm::length(at - listener)) * wallGain(wallsBetween(e, at, listener));
}

void AudioSource::describe(TypeBuilder<AudioSource>& b) {
  b.field("clip", &AudioSource::clip);
  b.field("volume", &AudioSource::volume).unit("a factor, 1 is full").min(0).max(1);
  b.field("pitch", &AudioSource::pitch).unit("a factor on the speed of playing, 1 is as made").min(0);
  b.field("loop", &AudioSource::loop);
  b.field("playOnAwake", &AudioSource::playOnAwake);
  b.field("spatial", &AudioSource::spatial);
  b.field("minDistance", &AudioSource::minDistance).unit("metres").min(0.01);
  b.field("maxDistance", &AudioSource::maxDistance).unit("metres").min(0.01);
  b.field("roomReverb", &AudioSource::roomReverb);
  b.check("maxDistance", "not below minDistance",
          [](const AudioSource& s) { return s.maxDistance >= s.minDistance; });
  b.property("isPlaying", [](const AudioSource& s) { return s.isPlaying(); });
  b.op("Play", &AudioSource::Play);
  b.op("Stop", &AudioSource::Stop);
}

void SoundZone::describe(TypeBuilder<SoundZone>& b) {
  b.field("size", &SoundZone::size).unit("metres, world axes").min(0);
  b.field("reverb", &SoundZone::reverb);
  b.field("footstep", &SoundZone::footstep);
  b.field("walls", &SoundZone::walls).unit("walls").min(0).max(3);
  b.check("reverb", "empty or one of \"room\", \"corridor\", \"hall\", \"basement\"",
          [](const SoundZone& z) { return z.reverb.empty() || reverbPreset(z.reverb) != nullptr; });
}

void AudioListener::describe(TypeBuilder<AudioListener>&) {}

// The type descriptions of this file's components.
template const TypeInfo& typeOf<AudioSource>();
template const TypeInfo& typeOf<SoundZone>();
template const TypeInfo& typeOf<AudioListener>();

}  // namespace eng
