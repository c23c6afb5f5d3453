// Sound output on OpenAL Soft: each voice of a playing audio source becomes an OpenAL source,
// placed at its object when the source is spatial and heard from the main camera; a bus
// limiter keeps the mix below full scale; the reverb follows the sound zone the listener is in.
// A loopback device renders the same output offline.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "engine/media/audio.h"

namespace app {

struct AudioOptions {
  float masterVolume = 1;  ///< 0..1, on top of every source's volume.
  bool hrtf = false;       ///< Binaural rendering for headphones; plain stereo panning otherwise.
};

class AudioOut {
 public:
  AudioOut();
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  /// Opens the default sound device. Where none opens it writes one line to `log` and returns
  /// false; sync then does nothing and the game plays on silently.
  bool open(const AudioOptions& options, std::ostream& log);
  /// Opens a loopback device: stereo float at `rate` Hz, mixed only when `render` asks.
  bool openLoopback(const AudioOptions& options, int rate = 48000);
  bool isOpen() const;

  /// Called once per frame on the main thread, after the frame's steps: starts, moves and
  /// stops OpenAL sources to follow the audio sources, their objects and the main camera.
  void sync(eng::Engine& e);
  /// Loopback only: mixes `frames` stereo frames (interleaved L, R) into `out`.
  void render(float* out, int frames);

  int rate() const;
  float busGain() const;    ///< The limiter's gain after the last sync, 0..1.
  int voices() const;       ///< OpenAL sources in use after the last sync.
  bool hrtfActive() const;  ///< Whether the device renders binaurally.
  bool reverbAvailable() const;  ///< Whether the device has the effects extension.
  std::string reverb() const;    ///< The reverb preset heard after the last sync; empty: dry.

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace app
