// OpenAL Soft behind the engine's audio sources: one buffer per clip, synthesised at first use;
// one OpenAL source per voice; the listener where the engine says the game listens from; one
// reverb (the effects extension) set from the sound zone the listener is in; sounds behind
// walls low-passed by its filters (in the browser, which has none, turned down and darkened
// by a Web Audio shelf). The world is
// left-handed with +Z forward and OpenAL right-handed with -Z forward, so z changes sign on
// the way in.
#include "app/desktop/audio_out.h"

#ifdef __EMSCRIPTEN__
#include "app/desktop/al_compat.h"
#else
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/media/media.h"
#include "engine/media/render.h"

namespace app {

namespace {

/// Samples per block of a clip's peak envelope (about 21 ms at 48 kHz).
constexpr size_t kEnvelopeBlock = 1024;
/// How far ahead of a voice's place the limiter looks, in seconds of the clip at pitch 1: past
/// the next sync and what the device mixes ahead of it.
constexpr double kLookAhead = 0.15;

struct Clip {
  ALuint buffer = 0;
  float peak = 0;  ///< Largest absolute sample.
  double length = 0;
  int rate = 48000;
  std::vector<float> envelope;  ///< Largest absolute sample of each block.

  /// The largest sample from `at` seconds on for `span` seconds (wrapping round when it loops).
  float peakAhead(double at, double span, bool loops) const {
    if (envelope.empty()) return peak;
    const auto blocks = static_cast<long>(envelope.size());
    const long first = static_cast<long>(std::floor(at * rate / kEnvelopeBlock)) - 1;  // and the block before
    const long last = static_cast<long>(std::ceil((at + span) * rate / kEnvelopeBlock));
    if (last - first >= blocks) return peak;
    float p = 0;
    for (long b = first; b <= last; ++b) {
      long i = b;
      if (loops) i = ((b % blocks) + blocks) % blocks;
      else if (b < 0 || b >= blocks) continue;
      p = std::max(p, envelope[static_cast<size_t>(i)]);
    }
    return p;
  }
};

struct Playing {
  ALuint source = 0;
  bool live = false;
  int walls = -1;  // the walls its highs were last darkened for (the browser's shelf)
};

/// The effects extension's functions, looked up at run time as the extension asks.
struct Efx {
  LPALGENEFFECTS genEffects = nullptr;
  LPALDELETEEFFECTS deleteEffects = nullptr;
  LPALEFFECTI effecti = nullptr;
  LPALEFFECTF effectf = nullptr;
  LPALGENAUXILIARYEFFECTSLOTS genSlots = nullptr;
  LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots = nullptr;
  LPALAUXILIARYEFFECTSLOTI sloti = nullptr;
  LPALGENFILTERS genFilters = nullptr;
  LPALDELETEFILTERS deleteFilters = nullptr;
  LPALFILTERI filteri = nullptr;
  LPALFILTERF filterf = nullptr;

  bool load() {
    genFilters = reinterpret_cast<LPALGENFILTERS>(alGetProcAddress("alGenFilters"));
    deleteFilters = reinterpret_cast<LPALDELETEFILTERS>(alGetProcAddress("alDeleteFilters"));
    filteri = reinterpret_cast<LPALFILTERI>(alGetProcAddress("alFilteri"));
    filterf = reinterpret_cast<LPALFILTERF>(alGetProcAddress("alFilterf"));
    genEffects = reinterpret_cast<LPALGENEFFECTS>(alGetProcAddress("alGenEffects"));
    deleteEffects = reinterpret_cast<LPALDELETEEFFECTS>(alGetProcAddress("alDeleteEffects"));
    effecti = reinterpret_cast<LPALEFFECTI>(alGetProcAddress("alEffecti"));
    effectf = reinterpret_cast<LPALEFFECTF>(alGetProcAddress("alEffectf"));
    genSlots = reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(alGetProcAddress("alGenAuxiliaryEffectSlots"));
    deleteSlots = reinterpret_cast<LPALDELETEAUXILIARYEFFECTSLOTS>(alGetProcAddress("alDeleteAuxiliaryEffectSlots"));
    sloti = reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(alGetProcAddress("alAuxiliaryEffectSloti"));
    return genEffects && deleteEffects && effecti && effectf && genSlots && deleteSlots && sloti && genFilters &&
           deleteFilters && filteri && filterf;
  }
};

// Serves positions and directions alike: (1, 2, 3) becomes (1, 2, -3).
void toAl(const eng::Vec3& v, ALfloat out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = -v.z;
}

}  // namespace

struct AudioOut::Impl {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  bool loopback = false;
  int rate = 48000;
  float master = 1;
  eng::BusLimiter limiter;
  std::map<std::string, Clip, std::less<>> clips;
  std::map<uint64_t, Playing> playing;  // by voice id
  std::vector<eng::AudioSource*> sources;
  std::vector<ALuint> starting;
  eng::Vec3 listener{0, 0, 0};
  Efx efx;
  bool reverbReady = false;  // the effect and its slot exist
  ALuint effect = 0, slot = 0;
  const eng::ReverbPreset* reverb = nullptr;  // the preset in the slot; nullptr: dry
  // The low-pass of a sound heard through n walls, by n; all 0 without the extension.
  std::array<ALuint, eng::kMaxWalls + 1> wallFilters{};
  bool filtersReady = false;

  ~Impl() { close(); }

  /// Creates the reverb effect and the slot the sources send to; without the extension the
  /// game plays dry.
  void openReverb() {
    reverbReady = false;
    reverb = nullptr;
    if (!alcIsExtensionPresent(device, "ALC_EXT_EFX") || !efx.load()) return;
    alGetError();
    efx.genEffects(1, &effect);
    efx.effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    efx.genSlots(1, &slot);
    efx.sloti(slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
    reverbReady = alGetError() == AL_NO_ERROR;
    // Through each wall the whole band drops by the engine's wall gain and the highs further.
    efx.genFilters(static_cast<ALsizei>(wallFilters.size()), wallFilters.data());
    for (int n = 0; n <= eng::kMaxWalls; ++n) {
      const ALuint f = wallFilters[static_cast<size_t>(n)];
      efx.filteri(f, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
      efx.filterf(f, AL_LOWPASS_GAIN, eng::wallGain(n));
      efx.filterf(f, AL_LOWPASS_GAINHF, std::pow(eng::kWallGainHF, static_cast<float>(n)));
    }
    filtersReady = alGetError() == AL_NO_ERROR;
    if (!filtersReady) {
      efx.deleteFilters(static_cast<ALsizei>(wallFilters.size()), wallFilters.data());
      wallFilters.fill(0);
    }
  }

  void setReverb(const eng::ReverbPreset* p) {
    // Recorded even when the effect is unavailable, so sync() sees no change next frame and does
    // not call again.
    reverb = p;
    if (!reverbReady) return;
    if (!p) {
      efx.sloti(slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
      return;
    }
    efx.effectf(effect, AL_REVERB_DECAY_TIME, p->decayTime);
    efx.effectf(effect, AL_REVERB_DENSITY, p->density);
    efx.effectf(effect, AL_REVERB_DIFFUSION, p->diffusion);
    efx.effectf(effect, AL_REVERB_GAIN, p->gain);
    efx.effectf(effect, AL_REVERB_GAINHF, p->gainHF);
    efx.effectf(effect, AL_REVERB_DECAY_HFRATIO, p->decayHFRatio);
    efx.effectf(effect, AL_REVERB_REFLECTIONS_GAIN, p->reflectionsGain);
    efx.effectf(effect, AL_REVERB_REFLECTIONS_DELAY, p->reflectionsDelay);
    efx.effectf(effect, AL_REVERB_LATE_REVERB_GAIN, p->lateGain);
    efx.effectf(effect, AL_REVERB_LATE_REVERB_DELAY, p->lateDelay);
    // Loading the effect into the slot again is what makes the new values heard.
    efx.sloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
  }

  bool createContext(const AudioOptions& o, std::vector<ALCint> attrs) {
    master = std::clamp(o.masterVolume, 0.0f, 1.0f);
#ifdef __EMSCRIPTEN__
    // The browser's OpenAL refuses a context with attributes it does not know.
    attrs.push_back(0);
#else
    attrs.insert(attrs.end(), {ALC_HRTF_SOFT, o.hrtf ? ALC_TRUE : ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_TRUE, 0});
#endif
    context = alcCreateContext(device, attrs.data());
    if (!context || !alcMakeContextCurrent(context)) {
      close();
      return false;
    }
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);  // the curve of AudioSource::distanceGain
    alDopplerFactor(0);
    openReverb();
    return true;
  }

  void close() {
    if (context) {
      alcMakeContextCurrent(context);
      for (auto& [id, p] : playing) {
        alSourceStop(p.source);
        alDeleteSources(1, &p.source);
      }
      if (reverbReady) {
        efx.deleteSlots(1, &slot);
        efx.deleteEffects(1, &effect);
      }
      if (filtersReady) efx.deleteFilters(static_cast<ALsizei>(wallFilters.size()), wallFilters.data());
      for (auto& [name, c] : clips) alDeleteBuffers(1, &c.buffer);
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context);
    }
    playing.clear();
    clips.clear();
    reverbReady = false;
    filtersReady = false;
    wallFilters.fill(0);
    reverb = nullptr;
    context = nullptr;
    if (device) alcCloseDevice(device);
    device = nullptr;
  }

  const Clip* clip(const eng::Media& media, std::string_view name) {
    if (auto it = clips.find(name); it != clips.end()) return &it->second;
    const eng::AudioClip* c = media.audioClip(name);
    if (!c) return nullptr;
    const std::vector<float> samples = eng::synthesize(*c, rate);
    Clip out;
    alGetError();  // start from a clean error state: the check below is about this buffer
    out.rate = rate;
    out.envelope.assign((samples.size() + kEnvelopeBlock - 1) / kEnvelopeBlock, 0.0f);
    for (size_t i = 0; i < samples.size(); ++i) {
      const float a = std::abs(samples[i]);
      out.peak = std::max(out.peak, a);
      out.envelope[i / kEnvelopeBlock] = std::max(out.envelope[i / kEnvelopeBlock], a);
    }
    out.length = static_cast<double>(samples.size()) / rate;
    alGenBuffers(1, &out.buffer);
    if (alIsExtensionPresent("AL_EXT_FLOAT32")) {
      alBufferData(out.buffer, AL_FORMAT_MONO_FLOAT32, samples.data(), static_cast<ALsizei>(samples.size() * sizeof(float)), rate);
    } else {
      std::vector<ALshort> pcm(samples.size());
      for (size_t i = 0; i < samples.size(); ++i) pcm[i] = static_cast<ALshort>(samples[i] * 32767.0f);
      alBufferData(out.buffer, AL_FORMAT_MONO16, pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(ALshort)), rate);
    }
    if (alGetError() != AL_NO_ERROR) {
      alDeleteBuffers(1, &out.buffer);
      return nullptr;
    }
    return &(clips[std::string(name)] = out);
  }

  void sync(eng::Engine& e) {
    alcMakeContextCurrent(context);
    // Property changes of one frame reach the mixer together, before the frame's new voices
    // start, so a loud start meets the bus gain that was lowered for it.
    alcSuspendContext(context);
    eng::ListenerPose pose;
    pose.position = listener;
    if (eng::listenerPose(e, pose)) {
      listener = pose.position;
      ALfloat pos[3], orient[6];
      toAl(listener, pos);
      toAl(pose.forward, orient);
      toAl(pose.up, orient + 3);
      alListenerfv(AL_POSITION, pos);
      alListenerfv(AL_ORIENTATION, orient);
    }
    const eng::SoundZone* zone = eng::SoundZone::at(e, listener);
    if (const eng::ReverbPreset* p = zone ? eng::reverbPreset(zone->reverb) : nullptr; p != reverb) setReverb(p);
    for (auto& [id, p] : playing) p.live = false;
    sources.clear();
    e.findObjectsOfType(sources);
    const eng::Media& media = eng::mediaOf(e);
    float bound = 0;  // the mix's largest possible sample at unity bus gain
    starting.clear();
    for (eng::AudioSource* s : sources) {
      if (!s->isActiveAndEnabled() || s->voices().empty()) continue;
      const eng::Vec3 at = s->object().position();
      const float volume = std::clamp(s->volume, 0.0f, 1.0f);
      const int walls = s->spatial ? eng::wallsBetween(e, at, listener) : 0;
      // The filter takes the walls' share where there is one; else the gain does.
      const float gain = filtersReady ? volume : volume * eng::wallGain(walls);
      const float heard = volume * s->distanceGain(glm::length(at - listener)) * eng::wallGain(walls);
      ALfloat pos[3];
      toAl(at, pos);
      for (const eng::Voice& v : s->voices()) {
        const Clip* c = clip(media, v.clip);
        if (!c) continue;
        auto it = playing.find(v.id);
        if (it == playing.end()) {
          ALuint src = 0;
          alGetError();
          alGenSources(1, &src);
          if (alGetError() != AL_NO_ERROR) continue;  // out of sources: this voice stays silent
          alSourcei(src, AL_BUFFER, static_cast<ALint>(c->buffer));
          alSourcei(src, AL_LOOPING, v.loop ? AL_TRUE : AL_FALSE);
          if (v.position > 0 && v.position < c->length) alSourcef(src, AL_SEC_OFFSET, static_cast<ALfloat>(v.position));
          it = playing.emplace(v.id, Playing{src, false}).first;
          starting.push_back(src);
        }
        const ALuint src = it->second.source;
        it->second.live = true;
        alSourcef(src, AL_GAIN, gain);
        alSourcef(src, AL_PITCH, std::clamp(s->pitch, 0.01f, 8.0f));
        if (s->spatial) {
          alSourcei(src, AL_SOURCE_RELATIVE, AL_FALSE);
          alSourcefv(src, AL_POSITION, pos);
          alSourcef(src, AL_REFERENCE_DISTANCE, s->minDistance);
          alSourcef(src, AL_MAX_DISTANCE, std::max(s->minDistance, s->maxDistance));
          alSourcef(src, AL_ROLLOFF_FACTOR, 1);
        } else {
          alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
          alSource3f(src, AL_POSITION, 0, 0, 0);
        }
        const ALint filter = filtersReady ? static_cast<ALint>(wallFilters[static_cast<size_t>(walls)]) : AL_FILTER_NULL;
        if (filtersReady) alSourcei(src, AL_DIRECT_FILTER, walls > 0 ? filter : AL_FILTER_NULL);
#ifdef __EMSCRIPTEN__
        // No filters in the browser: its shelf takes the walls' share of the highs.
        if (it->second.walls != walls &&
            heSetSourceHighs(src, std::pow(eng::kWallGainHF, static_cast<float>(walls))))
          it->second.walls = walls;
#endif
        if (reverbReady) {
          const bool wet = s->spatial || s->roomReverb;
          alSource3i(src, AL_AUXILIARY_SEND_FILTER, wet ? static_cast<ALint>(slot) : AL_EFFECTSLOT_NULL, 0,
                     walls > 0 ? filter : AL_FILTER_NULL);
        }
        // The limiter looks at what the voice plays next rather than at its loudest moment, so
        // a step's silence between two steps turns nothing down.
        ALfloat offset = static_cast<ALfloat>(v.position);  // a voice starting now starts there
        if (starting.empty() || starting.back() != src) alGetSourcef(src, AL_SEC_OFFSET, &offset);
        const double pitch = std::clamp(s->pitch, 0.01f, 8.0f);
        bound += c->peakAhead(offset, kLookAhead * pitch, v.loop) * heard;
      }
    }
    for (auto it = playing.begin(); it != playing.end();) {
      if (it->second.live) {
        ++it;
        continue;
      }
      alSourceStop(it->second.source);
      alDeleteSources(1, &it->second.source);
      it = playing.erase(it);
    }
    const float bus = limiter.update(bound * master, e.time().unscaledDeltaTime);
    alListenerf(AL_GAIN, master * bus);
    alcProcessContext(context);
#ifdef __EMSCRIPTEN__
    // The browser's OpenAL starts a list of sources only one by one.
    for (ALuint src : starting) alSourcePlay(src);
#else
    if (!starting.empty()) alSourcePlayv(static_cast<ALsizei>(starting.size()), starting.data());
#endif
  }
};

AudioOut::AudioOut() : impl_(std::make_unique<Impl>()) {}
// Defined here because the owning pointer needs the complete Impl to delete it.
AudioOut::~AudioOut() = default;

// Closes whatever was open before. After a failure the object stays usable: sync() does nothing
// and render() writes silence.
bool AudioOut::open(const AudioOptions& options, std::ostream& log) {
  impl_->close();
  impl_->device = alcOpenDevice(nullptr);
  if (!impl_->device || !impl_->createContext(options, {})) {
    impl_->close();
    log << "audio: no sound device opened; playing on without sound\n";
    return false;
  }
  impl_->loopback = false;
  return true;
}

// Opens a device that plays nothing aloud; render() pulls the mix from it. The format is fixed to
// stereo float, which render() relies on.
bool AudioOut::openLoopback(const AudioOptions& options, int rate) {
  impl_->close();
  impl_->device = alcLoopbackOpenDeviceSOFT(nullptr);
  if (!impl_->device) return false;
  if (!alcIsRenderFormatSupportedSOFT(impl_->device, rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
    impl_->close();
    return false;
  }
  impl_->loopback = true;
  return impl_->createContext(options, {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                        ALC_FREQUENCY, rate});
}

bool AudioOut::isOpen() const { return impl_->context != nullptr; }

void AudioOut::sync(eng::Engine& e) {
  if (impl_->context) impl_->sync(e);
}

// `out` must hold two interleaved floats per frame, so 480 frames need 960. Without an open
// loopback device it is filled with silence.
void AudioOut::render(float* out, int frames) {
  if (impl_->context && impl_->loopback) {
    alcRenderSamplesSOFT(impl_->device, out, frames);
  } else {
    std::fill(out, out + 2 * static_cast<size_t>(frames), 0.0f);
  }
}

int AudioOut::rate() const { return impl_->rate; }
float AudioOut::busGain() const { return impl_->limiter.gain(); }
int AudioOut::voices() const { return static_cast<int>(impl_->playing.size()); }
bool AudioOut::reverbAvailable() const { return impl_->reverbReady; }
std::string AudioOut::reverb() const { return impl_->reverb ? impl_->reverb->name : ""; }

bool AudioOut::hrtfActive() const {
  ALCint on = ALC_FALSE;
#ifndef __EMSCRIPTEN__
  if (impl_->device) alcGetIntegerv(impl_->device, ALC_HRTF_SOFT, 1, &on);
#endif
  return on == ALC_TRUE;
}

}  // namespace app
