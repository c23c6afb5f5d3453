// The WAV writer of the player's --sound option (RIFF, format 3: IEEE float, two channels).
#include "app/desktop/sound_file.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace app {
namespace {

constexpr long kHeaderBytes = 44;

void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

/// The 44-byte header of a float stereo file holding `dataBytes` bytes of samples.
std::array<unsigned char, kHeaderBytes> header(int rate, uint32_t dataBytes) {
  std::array<unsigned char, kHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  put32(h.data() + 4, 36 + dataBytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(h.data() + 16, 16);
  put16(h.data() + 20, 3);  // IEEE float
  put16(h.data() + 22, 2);
  put32(h.data() + 24, static_cast<uint32_t>(rate));
  put32(h.data() + 28, static_cast<uint32_t>(rate) * 8);
  put16(h.data() + 32, 8);
  put16(h.data() + 34, 32);
  std::memcpy(h.data() + 36, "data", 4);
  put32(h.data() + 40, dataBytes);
  return h;
}

}  // namespace

SoundFile::~SoundFile() { (void)close(); }

std::string SoundFile::open(const std::string& path, int rate) {
  (void)close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return "cannot write the sound file \"" + path + "\": " + std::strerror(errno);
  frames_ = 0;
  rate_ = rate;
  failed_ = false;
  const auto h = header(rate, 0);
  if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) failed_ = true;
  return std::string();
}

void SoundFile::append(const float* lr, int frames) {
  if (!file_ || failed_ || frames <= 0) return;
  // A RIFF file holds at most 4 GiB; beyond that the rest is not written.
  if ((frames_ + frames) * 8 + kHeaderBytes > 0xFFFFFFFFLL) {
    failed_ = true;
    return;
  }
  if (std::fwrite(lr, sizeof(float) * 2, static_cast<size_t>(frames), file_) != static_cast<size_t>(frames)) failed_ = true;
  frames_ += frames;
}

std::string SoundFile::close() {
  if (!file_) return std::string();
  std::string error;
  const auto h = header(rate_, static_cast<uint32_t>(frames_ * 8));
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), file_) != h.size()) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (failed_) error = "the sound file could not be written in full";
  return error;
}

}  // namespace app
