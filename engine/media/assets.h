// Named assets that scenes refer to: audio clips, animation clips (with their events),
// materials and models read from glTF files; plus render textures, the screen size and the UI focus. Held by the Media
// extension of an engine.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine.h"
#include "engine/media/model.h"

namespace eng {

/// A sound by name. The game ships no sound files: each clip is synthesised from a recipe.
struct AudioClip {
  std::string name;
  float length = 0;  ///< Seconds at pitch 1.
  std::string recipe;  ///< How the desktop player synthesises it (see audio.h).
};

/// An operation an animation clip calls on its object at a time of the clip.
struct AnimationEvent {
  float time = 0;  ///< Seconds from the clip's start.
  std::string op;
  Arg arg;
};

struct AnimationClip {
  std::string name;
  float length = 1;  ///< Seconds.
  bool loop = true;
  std::vector<AnimationEvent> events;  ///< Sorted by time.
  /// Optional keyframes [seconds, value], linear between keys and held past the ends:
  /// a factor on the object's local scale, and a lift added to its local height.
  std::vector<std::pair<float, float>> scale, rise;
  /// The value of `keys` at time `t` (`fallback` when there are none).
  static float sample(const std::vector<std::pair<float, float>>& keys, float t, float fallback);
};

/// The generated surface patterns a material can name (besides "none").
inline constexpr const char* kSurfacePatterns[] = {"concrete", "plaster", "tiles", "wood", "metal"};
/// Whether `name` is "none" or one of `kSurfacePatterns`.
bool isSurfacePattern(const std::string& name);

struct Material {
  std::string name;
  Color color{1, 1, 1, 1};
  Color emission{0, 0, 0, 1};  ///< "_EmissionColor"
  /// Surface detail drawn at high graphics quality: a generated pattern by name ("none": flat).
  std::string pattern = "none";
  float patternScale = 1;  ///< Repeats of the pattern per unit of world space. [Limit: > 0, <= 64]
  float specular = 0.1f;   ///< Strength of the highlights. [Limit: 0..1]
  friend bool operator==(const Material&, const Material&) = default;
};

/// Colour formats of render textures.
enum class TextureFormat { ARGB32, RGB565 };

struct RenderTexture {
  int width = 0, height = 0;
  int depthBits = 24;
  TextureFormat format = TextureFormat::ARGB32;
  uint64_t id = 0;  ///< Unique per texture made.
};
using TexturePtr = std::shared_ptr<RenderTexture>;

class Media final : public Extension {
 public:
  explicit Media(Engine& e);

  /// The clip named `name`, or nullptr. A clip once added is never removed and adding one of
  /// the same name replaces it in place, so a returned pointer stays valid and current for the
  /// engine's life; only an unknown name can start to resolve, after `audioVersion` changes.
  const AudioClip* audioClip(std::string_view name) const;
  const AnimationClip* animationClip(const std::string& name) const;
  const Material* material(const std::string& name) const;
  void addAudioClip(AudioClip c) {
    audio_[c.name] = std::move(c);
    ++audioVersion_;
  }
  /// Counts the clips added after the built-in ones.
  uint64_t audioVersion() const { return audioVersion_; }
  void addAnimationClip(AnimationClip c);
  void addMaterial(Material m) { materials_[m.name] = std::move(m); }
  const std::map<std::string, AudioClip, std::less<>>& audioClips() const { return audio_; }
  /// The model that assets.json names `name`, or nullptr. Kept for the engine's life.
  const Model* model(const std::string& name) const;
  void addModel(const std::string& name, Model m);
  std::vector<std::string> modelNames() const;
  /// Names of each table, in name order (for error lines that suggest one).
  std::vector<std::string> audioClipNames() const;
  std::vector<std::string> animationClipNames() const;
  std::vector<std::string> materialNames() const;

  /// A new texture; `into`, when given, is filled instead of a fresh one (made ahead by a
  /// component that must not allocate in a frame).
  TexturePtr makeTexture(int width, int height, int depthBits, TextureFormat format, TexturePtr into = nullptr);

  /// The screen (or window) size in pixels; settable headless.
  int screenWidth = 1280, screenHeight = 720;

  /// The UI focus: the control that keyboard or gamepad navigation starts from.
  GameObject* selected() const { return selected_.get(); }
  void setSelected(GameObject* o) { selected_ = o; }

  /// Counts the showings of images (a modal panel's place on screen follows it).
  uint64_t imageShowings = 0;

 private:
  std::map<std::string, AudioClip, std::less<>> audio_;
  uint64_t audioVersion_ = 0;
  std::map<std::string, AnimationClip> anims_;
  std::map<std::string, Material> materials_;
  std::map<std::string, std::unique_ptr<const Model>> models_;
  std::vector<std::unique_ptr<const Model>> retiredModels_;  // replaced, still pointed at
  Ref<GameObject> selected_;
  uint64_t nextTexture_ = 1;
};

Media& mediaOf(Engine& e);

/// A reference to an audio clip by name; written as the name (null for none).
struct ClipRef {
  std::string name;
  explicit operator bool() const { return !name.empty(); }
  friend bool operator==(const ClipRef&, const ClipRef&) = default;
};

}  // namespace eng
