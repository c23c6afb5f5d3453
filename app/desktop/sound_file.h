// A WAV file of the mix as the player heard it: 32-bit float stereo frames appended as they
// are rendered (the loopback device), the header's sizes written when the file is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace app {

class SoundFile {
 public:
  SoundFile() = default;
  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  /// Creates (or replaces) `path` for stereo float frames at `rate` Hz; an error text, empty on success.
  std::string open(const std::string& path, int rate);
  bool isOpen() const { return file_ != nullptr; }
  /// Appends `frames` interleaved stereo frames (L, R).
  void append(const float* lr, int frames);
  /// Writes the sizes into the header and closes the file; an error text, empty on success.
  std::string close();
  int64_t frames() const { return frames_; }

 private:
  std::FILE* file_ = nullptr;
  int64_t frames_ = 0;
  int rate_ = 48000;
  bool failed_ = false;
};

}  // namespace app
