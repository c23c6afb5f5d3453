// OpenAL Soft behind the engine's audio sources: one buffer per clip, synthesised at first use;
// one OpenAL source per voice; the listener at the main camera; one reverb (the effects
// extension) set from the sound zone the listener is in. The world is left-handed with +Z
// forward and OpenAL right-handed with -Z forward, so z changes sign on the way in.
#include "app/desktop/audio_out.h"

#ifdef __EMSCRIPTEN__
#include "app/web/al_compat.h"
#else
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#endif

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/media/media.h"
#include "engine/media/render.h"

namespace app {

namespace {

struct Clip {
  ALuint buffer = 0;
  float peak = 0;  ///< Largest absolute sample.
  double length = 0;
};

struct Playing {
  ALuint source = 0;
  bool live = false;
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

  bool load() {
    genEffects = reinterpret_cast<LPALGENEFFECTS>(alGetProcAddress("alGenEffects"));
    deleteEffects = reinterpret_cast<LPALDELETEEFFECTS>(alGetProcAddress("alDeleteEffects"));
    effecti = reinterpret_cast<LPALEFFECTI>(alGetProcAddress("alEffecti"));
    effectf = reinterpret_cast<LPALEFFECTF>(alGetProcAddress("alEffectf"));
    genSlots = reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(alGetProcAddress("alGenAuxiliaryEffectSlots"));
    deleteSlots = reinterpret_cast<LPALDELETEAUXILIARYEFFECTSLOTS>(alGetProcAddress("alDeleteAuxiliaryEffectSlots"));
    sloti = reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(alGetProcAddress("alAuxiliaryEffectSloti"));
    return genEffects && deleteEffects && effecti && effectf && genSlots && deleteSlots && sloti;
  }
};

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
  std::map<std::string, Clip> clips;
  std::map<uint64_t, Playing> playing;  // by voice id
  std::vector<eng::AudioSource*> sources;
  std::vector<ALuint> starting;
  eng::Vec3 listener{0, 0, 0};
  Efx efx;
  bool reverbReady = false;  // the effect and its slot exist
  ALuint effect = 0, slot = 0;
  const eng::ReverbPreset* reverb = nullptr;  // the preset in the slot; nullptr: dry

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
  }

  void setReverb(const eng::ReverbPreset* p) {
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
      for (auto& [name, c] : clips) alDeleteBuffers(1, &c.buffer);
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context);
    }
    playing.clear();
    clips.clear();
    reverbReady = false;
    reverb = nullptr;
    context = nullptr;
    if (device) alcCloseDevice(device);
    device = nullptr;
  }

  const Clip* clip(const eng::Media& media, const std::string& name) {
    if (auto it = clips.find(name); it != clips.end()) return &it->second;
    const eng::AudioClip* c = media.audioClip(name);
    if (!c) return nullptr;
    const std::vector<float> samples = eng::synthesize(*c, rate);
    Clip out;
    alGetError();  // start from a clean error state: the check below is about this buffer
    for (float s : samples) out.peak = std::max(out.peak, std::abs(s));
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
    return &(clips[name] = out);
  }

  void sync(eng::Engine& e) {
    alcMakeContextCurrent(context);
    // Property changes of one frame reach the mixer together, before the frame's new voices
    // start, so a loud start meets the bus gain that was lowered for it.
    alcSuspendContext(context);
    if (eng::Camera* cam = eng::Camera::main(e)) {
      const eng::GameObject& o = cam->object();
      listener = o.position();
      ALfloat pos[3], orient[6];
      toAl(listener, pos);
      toAl(o.forward(), orient);
      toAl(o.up(), orient + 3);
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
      const float gain = std::clamp(s->volume, 0.0f, 1.0f);
      const float heard = gain * s->distanceGain(glm::length(at - listener));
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
        if (reverbReady) {
          const bool wet = s->spatial || s->roomReverb;
          alSource3i(src, AL_AUXILIARY_SEND_FILTER, wet ? static_cast<ALint>(slot) : AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
        }
        bound += c->peak * heard;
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
AudioOut::~AudioOut() = default;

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
