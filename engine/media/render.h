// What the desktop player draws: mesh and skinned renderers with their own material copies,
// lights, projectors, particle systems and cameras. Headless they only hold state.
#pragma once

#include <string>
#include <vector>

#include "engine/media/assets.h"

namespace eng {

/// Base of mesh and skinned renderers; drawn while enabled on an active object.
class Renderer : public Component {
 public:
  static constexpr const char* kTypeName = "Renderer";
  template <class T>
  static void describeRenderer(TypeBuilder<T>& b) {
    b.field("mesh", &Renderer::mesh);
    b.field("materials", &Renderer::materials);
    b.state("fade", &Renderer::fade);
  }
  /// Mesh drawn: a model that assets.json names (a glTF file; a built-in name wins), a
  /// primitive ("box", "plane", "sphere", "capsule", "cylinder", "quad"), a
  /// figure posed from the object's Animator ("humanoid", "monster"; "watcher" from how it
  /// moves), the player's "head" or a prop (furniture, fittings and dressing: see kMeshNames;
  /// a PropLayout on the object varies some of them).
  std::string mesh = "box";
  /// This renderer's own copies: changing one changes no other renderer.
  std::vector<Material> materials;
  /// Alpha the live camera multiplies in when it comes close to this model (1: opaque).
  float fade = 1;

  /// The first material (made from the library's "Default" when there is none).
  Material& material();
  void setMaterial(const Material& m);
  /// Sets "_EmissionColor" of the first material.
  void setEmission(Color c) { material().emission = c; }
};

/// Every mesh name the player draws: primitives, figures, then props.
inline constexpr const char* kMeshNames[] = {
    "box",    "plane",  "sphere", "capsule",  "cylinder",  "quad",  "humanoid", "monster", "watcher",
    "head",   "locker", "desk",   "chair",    "shelf",     "door",  "keypad",   "liftcage", "doorframe",
    "pipes",  "crate",  "cabinet", "lamp",    "debris",    "stain", "grime",    "lettering"};
/// How far a built-in figure ("humanoid", "monster", "watcher") or the player's "head" reaches
/// above its object's origin at rest, in the object's own units (before its scale); 0 for any
/// other mesh. Cameras keep out of a character up to the top of its figure.
float figureTop(const std::string& mesh);
/// The props whose look a PropLayout varies.
inline constexpr const char* kLaidOutMeshes[] = {"debris", "stain", "grime", "lettering"};
/// Empty when every character of `text` is one that "lettering" draws; otherwise a detail.
std::string unknownLetterDetail(const std::string& text);
/// Empty when the player draws `mesh` (one of the names above, or a model of the assets of
/// `e` when given); otherwise the detail of a warning, with the nearest names.
std::string unknownMeshDetail(const std::string& mesh, Engine* e = nullptr);

class MeshRenderer : public ComponentOf<MeshRenderer, Renderer> {
 public:
  static constexpr const char* kTypeName = "MeshRenderer";
  static void describe(TypeBuilder<MeshRenderer>& b) {
    describeRenderer(b);
    b.warn("mesh", "a primitive, a figure or a prop the player draws; any other name draws nothing",
           [](const MeshRenderer& r) { return unknownMeshDetail(r.mesh, &r.engine()); });
  }
};

class SkinnedMeshRenderer : public ComponentOf<SkinnedMeshRenderer, Renderer> {
 public:
  static constexpr const char* kTypeName = "SkinnedMeshRenderer";
  static void describe(TypeBuilder<SkinnedMeshRenderer>& b) {
    describeRenderer(b);
    b.warn("mesh", "a primitive, a figure or a prop the player draws; any other name draws nothing",
           [](const SkinnedMeshRenderer& r) { return unknownMeshDetail(r.mesh, &r.engine()); });
  }
};

/// The layout of a generated prop drawn on the same object: which scatter of "debris", which
/// blots of a "stain", which streaks of "grime", and the words of "lettering" (block letters
/// filling the object's box, one line). Without one, such a prop has seed 1, 12 pieces, no text.
class PropLayout : public ComponentOf<PropLayout> {
 public:
  static constexpr const char* kTypeName = "PropLayout";
  static void describe(TypeBuilder<PropLayout>& b) {
    b.field("seed", &PropLayout::seed).unit("a layout number").min(0).max(9999);
    b.field("pieces", &PropLayout::pieces).unit("pieces of debris, blots or streaks").min(1).max(64);
    b.field("text", &PropLayout::text);
    b.check("text", "at most 24 characters, each a capital letter A to Z, a digit, a space or one of - > < . /",
            [](const PropLayout& l) { return unknownLetterDetail(l.text); });
  }
  int seed = 1;     ///< [Limit: 0..9999] The same seed gives the same layout.
  int pieces = 12;  ///< [Limit: 1..64]
  std::string text;  ///< What "lettering" spells. [Limit: 24 characters of A-Z, 0-9, space, - > < . /]
};

enum class LightType { Point, Spot, Directional };

template <>
struct FieldTraits<LightType> {
  static const char* name() { return "light type"; }
  static Json toJson(LightType t, const FieldContext&) {
    return t == LightType::Spot ? "spot" : t == LightType::Point ? "point" : "directional";
  }
  static Status fromJson(LightType& t, const Json& j, const FieldContext&) {
    if (j == "point") t = LightType::Point;
    else if (j == "spot") t = LightType::Spot;
    else if (j == "directional") t = LightType::Directional;
    else return Status::error("expected \"point\", \"spot\" or \"directional\"");
    return {};
  }
  static void remap(LightType&, const FieldContext&) {}
};

class Light : public ComponentOf<Light> {
 public:
  static constexpr const char* kTypeName = "Light";
  static void describe(TypeBuilder<Light>& b) {
    b.field("kind", &Light::type);
    b.field("intensity", &Light::intensity).unit("multiple of the light colour").min(0);
    b.field("color", &Light::color);
    b.field("range", &Light::range).unit("metres").min(0);
    b.field("spotAngle", &Light::spotAngle).unit("degrees, the whole cone").min(1).max(179);
  }
  LightType type = LightType::Point;
  float intensity = 1;
  Color color{1, 1, 1, 1};
  float range = 10;       ///< Metres.
  float spotAngle = 30;   ///< Full cone angle, degrees.
};

/// A projected decal (the player's blob shadow); drawn while enabled.
class Projector : public ComponentOf<Projector> {
 public:
  static constexpr const char* kTypeName = "Projector";
  static void describe(TypeBuilder<Projector>& b) {
    b.field("size", &Projector::size).unit("metres").min(0);
    b.field("color", &Projector::color);
  }
  float size = 1;
  Color color{0, 0, 0, 0.5f};
};

class ParticleSystem : public ComponentOf<ParticleSystem> {
 public:
  static constexpr const char* kTypeName = "ParticleSystem";
  static void describe(TypeBuilder<ParticleSystem>& b) {
    b.field("duration", &ParticleSystem::duration).unit("game seconds").min(0);
    b.field("loop", &ParticleSystem::loop);
    b.field("color", &ParticleSystem::color);
    b.field("rate", &ParticleSystem::rate).unit("particles per game second").min(0);
    b.field("playOnAwake", &ParticleSystem::playOnAwake);
    b.state("isPlaying", &ParticleSystem::playing_);
    b.state("playCount", &ParticleSystem::plays_);
    b.op("Play", &ParticleSystem::Play);
    b.op("Stop", &ParticleSystem::Stop);
  }
  float duration = 1;  ///< Seconds of game time per play.
  bool loop = false;
  Color color{1, 1, 1, 1};
  float rate = 20;  ///< Particles per second, for drawing.
  bool playOnAwake = false;

  void Play();
  void Stop() { playing_ = false; }
  bool isPlaying() const { return playing_; }
  int playCount() const { return plays_; }
  /// Game seconds since the last Play.
  double time() const { return time_; }
  void onEnable() override {
    if (playOnAwake) Play();
  }
  void update() override;

 private:
  bool playing_ = false;
  int plays_ = 0;
  double time_ = 0;
};

/// A camera; the main camera is the first active one tagged "MainCamera".
class Camera : public ComponentOf<Camera> {
 public:
  static constexpr const char* kTypeName = "Camera";
  static void describe(TypeBuilder<Camera>& b) {
    b.field("fieldOfView", &Camera::fieldOfView).unit("degrees, vertical").min(1).max(179);
    b.field("nearClip", &Camera::nearClip).unit("metres").min(0.001);
    b.field("farClip", &Camera::farClip).unit("metres").min(0.01);
    b.field("orthographic", &Camera::orthographic);
    b.field("orthographicSize", &Camera::orthographicSize).unit("metres, half the height of the view").min(0.01);
    b.field("background", &Camera::background);
    b.field("targetTexture", &Camera::targetTexture);
    b.field("cullingMask", &Camera::cullingMask).unit("layer bits");
  }
  float fieldOfView = 60;  ///< Vertical, degrees.
  float nearClip = 0.1f, farClip = 200;
  bool orthographic = false;
  float orthographicSize = 10;  ///< Half the view height, units.
  Color background{0, 0, 0, 1};
  TexturePtr targetTexture;  ///< Renders into this texture instead of the screen.
  /// Layers drawn (bit n: objects on layer n); -1 draws every layer.
  int cullingMask = -1;
  bool draws(int layer) const { return (static_cast<unsigned>(cullingMask) >> layer) & 1u; }

  static Camera* main(Engine& e);
};

}  // namespace eng
