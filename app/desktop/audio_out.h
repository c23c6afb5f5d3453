// Sound output: SDL audio mixing every voice of every playing audio source, at its pitch and
// volume, with a master volume. Clips are synthesised once at first use.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/media/audio.h"

namespace app {

class AudioOut {
 public:
  ~AudioOut();
  /// Opens the default device; false when there is none (the game runs on without sound).
  bool open(float masterVolume);
  /// Called once per frame on the main thread: follows the sources' voices.
  void sync(eng::Engine& e);

 private:
  static void callback(void* user, unsigned char* stream, int len);
  const std::vector<float>* samples(const eng::Media& media, const std::string& clip);
  unsigned device_ = 0;
  int rate_ = 48000;
  float master_ = 1;
  std::mutex mutex_;
  std::map<uint64_t, eng::MixVoice> voices_;  // by voice id
  std::map<std::string, std::unique_ptr<std::vector<float>>> cache_;
};

}  // namespace app
