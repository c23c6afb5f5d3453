// The walls' darkening in the browser: emscripten's OpenAL plays each source through a Web
// Audio gain node, so a high shelf (a biquad filter at 5 kHz) placed after it turns the highs
// down as OpenAL Soft's low-pass filter does (its GAINHF is a shelf at the same frequency).
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/desktop/al_compat.h"

namespace {

// Places the shelf after source `id`'s gain node, made and wired at its first use and wired
// again when the source's next node changed; 0 when there is no such source.
EM_JS(int, heSourceShelf, (unsigned id, float gainDb), {
  if (typeof AL === 'undefined' || !AL.currentCtx) return 0;
  const ctx = AL.currentCtx;
  const src = ctx.sources[id];
  if (!src || !src.gain) return 0;
  if (!src.heShelf) {
    src.heShelf = ctx.audioCtx.createBiquadFilter();
    src.heShelf.type = 'highshelf';
    src.heShelf.frequency.value = 5000;
  }
  const next = src.panner || ctx.gain;
  if (src.heShelfNext !== next) {
    src.gain.disconnect();
    src.gain.connect(src.heShelf);
    src.heShelf.disconnect();
    src.heShelf.connect(next);
    src.heShelfNext = next;
  }
  src.heShelf.gain.value = gainDb;
  return 1;
});

// For the page's tests: out[0..2] = the sources, those whose gain node feeds their shelf, and
// those whose shelf turns the highs down.
EM_JS(void, heSourceShelves, (int* out), {
  let all = 0, wired = 0, dark = 0;
  if (typeof AL !== 'undefined' && AL.currentCtx)
    for (const id in AL.currentCtx.sources) {
      const s = AL.currentCtx.sources[id];
      ++all;
      if (s.heShelf && s.heShelfNext === (s.panner || AL.currentCtx.gain)) ++wired;
      if (s.heShelf && s.heShelf.gain.value < -0.5) ++dark;
    }
  HEAP32[out >> 2] = all;
  HEAP32[(out >> 2) + 1] = wired;
  HEAP32[(out >> 2) + 2] = dark;
});

}  // namespace

bool heSetSourceHighs(ALuint source, float gainHF) {
  // A Web Audio shelf reaches -40 dB at most.
  const float db = std::clamp(20.0f * std::log10(std::max(gainHF, 1e-4f)), -40.0f, 0.0f);
  return heSourceShelf(source, db) == 1;
}

/// "sources wired darkened" (see heSourceShelves).
extern "C" EMSCRIPTEN_KEEPALIVE const char* he_source_shelves() {
  static std::string last;
  int n[3] = {};
  heSourceShelves(n);
  last = std::to_string(n[0]) + ' ' + std::to_string(n[1]) + ' ' + std::to_string(n[2]);
  return last.c_str();
}
