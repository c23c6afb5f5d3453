// Models made in modelling programs: glTF 2.0 files (.gltf with its buffers, or .glb) read into
// a mesh in the figures' vertex layout, its skeleton and its animation clips. The renderer
// draws them as it draws the generated figures; a bad file is one error naming it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/status.h"

namespace eng {

/// Floats per vertex: x, y, z, normal x, y, z, four joint indices, four weights (summing to 1),
/// tint r, g, b and shine; the layout of the generated figures' surfaces.
inline constexpr int kModelStride = 18;
/// Joints a skinned model may have: the renderer's bone uniforms hold no more.
inline constexpr int kModelMaxJoints = 11;
/// Vertices and triangle corners a model may have (limits of the level's data).
inline constexpr size_t kModelMaxVertices = 1u << 20;
inline constexpr size_t kModelMaxIndices = 3u << 20;

/// A joint of the skeleton, parents before children.
struct ModelJoint {
  std::string name;
  int parent = -1;  ///< Index of the parent joint, -1 for a root.
  Vec3 translation{0};
  Quat rotation = kIdentity;
  Vec3 scale{1};
  Mat4 inverseBind{1};  ///< From the model's frame to the joint's at rest.
  Mat4 parentFrame{1};  ///< A root joint's: the frame of the nodes above it that are not joints.
};

/// Key frames of one joint property; linear between keys (rotations by slerp), held before the
/// first and after the last. Step interpolation keeps a key until the next.
struct ModelChannel {
  enum class Path { Translation, Rotation, Scale };
  int joint = 0;
  Path path = Path::Translation;
  bool step = false;
  std::vector<float> times;   ///< Seconds, rising.
  std::vector<Vec4> values;   ///< xyz (and w for rotations, as x, y, z, w).
};

/// An animation clip of the file, by its name there.
struct ModelClip {
  std::string name;
  float length = 0;  ///< Seconds: the last key of any channel.
  std::vector<ModelChannel> channels;
};

struct Model {
  std::string file;              ///< As named in assets.json.
  std::vector<float> vertices;   ///< kModelStride floats each, in the model's frame at rest.
  std::vector<uint32_t> indices; ///< Triangles.
  std::vector<ModelJoint> joints;  ///< Empty for a static model (its vertices on joint 0).
  std::vector<ModelClip> clips;

  bool skinned() const { return !joints.empty(); }
  /// The clip named `name`, or nullptr.
  const ModelClip* clip(std::string_view name) const;
  /// Each joint's matrix in the model's frame with `clip` at `seconds` (looped over its length
  /// when `loop`); the rest pose for a null clip. out[j] * joints[j].inverseBind skins.
  void pose(const ModelClip* clip, double seconds, bool loop, std::array<Mat4, kModelMaxJoints>& out) const;
};

/// Reads the glTF file at `path` (a .glb, or a .gltf whose buffers are data URIs or files in its
/// own folder). `name` is how error lines call the file. Every triangle primitive of every mesh
/// the default scene's nodes draw is taken, placed by its node; the first skin binds them. Images
/// and materials are not read (the renderer's materials colour models).
Status loadModel(const std::string& path, const std::string& name, Model& out);
/// The same from bytes in memory (a .glb when they start with its magic, else glTF's JSON);
/// no file outside is read, so external buffers are an error.
Status loadModelFromMemory(std::string_view bytes, const std::string& name, Model& out);

}  // namespace eng
