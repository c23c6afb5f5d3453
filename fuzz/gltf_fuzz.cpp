// libFuzzer target: any bytes as a glTF model (.glb when they start with its magic, else the
// JSON form). A model that loads has whole triangles on its vertices, weights that sum to 1 on
// joints it has, and poses at any time of any of its clips.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/media/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  eng::Model m;
  if (!eng::loadModelFromMemory(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", m).ok()) return 0;
  const size_t vertices = m.vertices.size() / eng::kModelStride;
  if (m.vertices.size() % eng::kModelStride || m.indices.size() % 3) __builtin_trap();
  for (uint32_t i : m.indices)
    if (i >= vertices) __builtin_trap();
  for (size_t v = 0; v < vertices; ++v) {
    const float* x = &m.vertices[v * eng::kModelStride];
    float sum = 0;
    for (int c = 0; c < 4; ++c) {
      sum += x[10 + c];
      if (x[10 + c] > 0 && x[6 + c] >= static_cast<float>(std::max<size_t>(m.joints.size(), 1))) __builtin_trap();
    }
    if (std::fabs(sum - 1) > 1e-3f) __builtin_trap();
  }
  std::array<eng::Mat4, eng::kModelMaxJoints> pose;
  m.pose(nullptr, 0, true, pose);
  for (const eng::ModelClip& c : m.clips)
    for (double t : {0.0, 0.37, static_cast<double>(c.length), 1e6}) m.pose(&c, t, true, pose);
  return 0;
}
