// SDL audio on the engine's mixer.
#include "app/desktop/audio_out.h"

#include <SDL.h>

#include <set>

namespace app {

AudioOut::~AudioOut() {
  if (device_) SDL_CloseAudioDevice(device_);
}

bool AudioOut::open(float masterVolume) {
  master_ = masterVolume;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &AudioOut::callback;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device_) return false;
  rate_ = have.freq;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

const std::vector<float>* AudioOut::samples(const eng::Media& media, const std::string& clip) {
  auto it = cache_.find(clip);
  if (it != cache_.end()) return it->second.get();
  const eng::AudioClip* c = media.audioClip(clip);
  if (!c) return nullptr;
  auto buf = std::make_unique<std::vector<float>>(eng::synthesize(*c, rate_));
  return (cache_[clip] = std::move(buf)).get();
}

void AudioOut::sync(eng::Engine& e) {
  if (!device_) return;
  std::vector<eng::AudioSource*> sources;
  e.findObjectsOfType(sources);
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<uint64_t> live;
  const eng::Media& media = eng::mediaOf(e);
  for (eng::AudioSource* s : sources) {
    if (!s->isActiveAndEnabled()) continue;
    for (const eng::Voice& v : s->voices()) {
      live.insert(v.id);
      auto it = voices_.find(v.id);
      if (it == voices_.end()) {
        const auto* buf = samples(media, v.clip);
        if (!buf) continue;
        it = voices_.emplace(v.id, eng::MixVoice{buf, v.position * rate_, 1.0, 1.0f, v.loop, false}).first;
      }
      it->second.step = s->pitch;
      it->second.gain = s->volume;
    }
  }
  std::erase_if(voices_, [&](const auto& kv) { return !live.count(kv.first) || kv.second.done; });
}

void AudioOut::callback(void* user, unsigned char* stream, int len) {
  auto* self = static_cast<AudioOut*>(user);
  const int frames = len / static_cast<int>(2 * sizeof(float));
  std::vector<eng::MixVoice> list;
  std::lock_guard<std::mutex> lock(self->mutex_);
  list.reserve(self->voices_.size());
  for (auto& [id, v] : self->voices_) list.push_back(v);
  eng::mix(list, reinterpret_cast<float*>(stream), frames, self->master_);
  size_t i = 0;
  for (auto& [id, v] : self->voices_) v = list[i++];
}

}  // namespace app
