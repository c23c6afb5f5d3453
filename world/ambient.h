// Small behaviours that give the level atmosphere and simple scripted moments: flickering
// lamps, a curve-driven platform, timed and trigger events, random selections, objects that
// face the camera or spin, a camera-to-texture binding, and a link opener.
#pragma once

#include <vector>

#include "engine/core/event.h"
#include "engine/media/animation.h"
#include "engine/media/assets.h"
#include "engine/media/audio.h"
#include "engine/media/render.h"
#include "engine/media/ui.h"
#include "engine/physics/physics.h"

// A first-in first-out queue of samples in a ring that only grows: once it has held as many
// samples as it is asked to, pushing and popping allocate nothing.
class SampleRing {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  float front() const { return buf_[head_]; }
  void clear() { head_ = count_ = 0; }
  /// Room for `n` samples without growing, the samples kept.
  void reserve(size_t n) {
    if (n > buf_.size()) grow(n);
  }
  void pop_front() {
    head_ = (head_ + 1) % buf_.size();
    --count_;
  }
  void push_back(float v) {
    if (count_ == buf_.size()) grow(buf_.empty() ? 8 : buf_.size() * 2);
    buf_[(head_ + count_) % buf_.size()] = v;
    ++count_;
  }
  /// The i-th sample from the oldest.
  float operator[](size_t i) const { return buf_[(head_ + i) % buf_.size()]; }

 private:
  // Unrolls into a buffer of `n`, oldest first.
  void grow(size_t n) {
    std::vector<float> grown(n);
    for (size_t i = 0; i < count_; ++i) grown[i] = (*this)[i];
    buf_.swap(grown);
    head_ = 0;
  }
  std::vector<float> buf_;
  size_t head_ = 0, count_ = 0;
};

class LightFlickerEffect : public eng::ComponentOf<LightFlickerEffect> {
 public:
  static constexpr const char* kTypeName = "LightFlickerEffect";
  static void describe(eng::TypeBuilder<LightFlickerEffect>& b);
  eng::Ref<eng::Light> light;  ///< The light on this object when none is set.
  float minIntensity = 0;
  float maxIntensity = 1;
  int smoothing = 5;  ///< Samples averaged; at least 1.
  SampleRing smoothQueue;
  float lastSum = 0;
  void Reset();
  void loaded() override;
  void start() override;
  void update() override;
};

class LightFlickerEffectNew : public eng::ComponentOf<LightFlickerEffectNew> {
 public:
  static constexpr const char* kTypeName = "LightFlickerEffectNew";
  static void describe(eng::TypeBuilder<LightFlickerEffectNew>& b);
  eng::Ref<eng::Light> lightSource;
  eng::Ref<eng::AudioSource> lightSFX;  ///< The lamp's buzz.
  float minTime = 0, maxTime = 0;       ///< Game seconds between switches.
  float timer = 0;
  eng::Material lightOffMat, lightOnMat;
  eng::Ref<eng::Renderer> lightMesh;
  void start() override;
  void update() override;
};

/// Slopes of animation curves.
struct AnimationCurveExtensions {
  static float Differentiate(const eng::AnimationCurve& curve, float x);
  static float Differentiate(const eng::AnimationCurve& curve, float x, float xMin, float xMax);
};

class Elevator : public eng::ComponentOf<Elevator> {
 public:
  static constexpr const char* kTypeName = "Elevator";
  static void describe(eng::TypeBuilder<Elevator>& b);
  float multiplier = 3;
  /// Sampled over one loop: its time 0 to 1 spans `period`; wraps in loop mode. The velocity is
  /// its slope (per loop) times `multiplier`, so one loop rides multiplier × period × the
  /// curve's change units.
  eng::AnimationCurve curve;
  float period = 4;  ///< Game seconds of one loop. [Limit: 0.5 to 120]
  eng::Ref<eng::Rigidbody> body;
  void start() override;
  void fixedUpdate() override;

 private:
  double startTime_ = 0;
};

class Timer_Event : public eng::ComponentOf<Timer_Event> {
 public:
  static constexpr const char* kTypeName = "Timer_Event";
  static void describe(eng::TypeBuilder<Timer_Event>& b);
  eng::Event eventToTrigger;
  float timer = 10;  ///< Real seconds before the event fires.
  bool onStart = false;
  void start() override;
  void update() override;
};

class TriggerAnything : public eng::ComponentOf<TriggerAnything> {
 public:
  static constexpr const char* kTypeName = "TriggerAnything";
  static void describe(eng::TypeBuilder<TriggerAnything>& b);
  eng::Event eventToTrigger;
  eng::Ref<eng::GameObject> destroyTrigger;
  void onTriggerEnter(eng::Collider& other) override;
};

class SpawnAtRandomLocation : public eng::ComponentOf<SpawnAtRandomLocation> {
 public:
  static constexpr const char* kTypeName = "SpawnAtRandomLocation";
  static void describe(eng::TypeBuilder<SpawnAtRandomLocation>& b);
  std::vector<eng::Ref<eng::GameObject>> objects;
  void start() override;
};

class RandomizeFromArray : public eng::ComponentOf<RandomizeFromArray> {
 public:
  static constexpr const char* kTypeName = "RandomizeFromArray";
  static void describe(eng::TypeBuilder<RandomizeFromArray>& b);
  std::vector<eng::Ref<eng::GameObject>> objectsToRandomize;
  void start() override;
};

class FaceCamera : public eng::ComponentOf<FaceCamera> {
 public:
  static constexpr const char* kTypeName = "FaceCamera";
  void lateUpdate() override;
};

class Billboard : public eng::ComponentOf<Billboard> {
 public:
  static constexpr const char* kTypeName = "Billboard";
  void update() override;
};

class UIRenderTexture : public eng::ComponentOf<UIRenderTexture> {
 public:
  static constexpr const char* kTypeName = "UIRenderTexture";
  static void describe(eng::TypeBuilder<UIRenderTexture>& b);
  eng::Vec2 size{1920, 1080};  ///< Pixels, when useScreenSize is false.
  bool useScreenSize = true;
  eng::Ref<eng::Camera> UICamera;
  eng::Ref<eng::RawImage> UIImage;
  eng::TexturePtr newTexture;
  float width = 0, height = 0;
  void loaded() override;
  void update() override;

 private:
  eng::TexturePtr spare_;  // made at load, filled by the first texture of the update
};

class rotateCube : public eng::ComponentOf<rotateCube> {
 public:
  static constexpr const char* kTypeName = "rotateCube";
  static void describe(eng::TypeBuilder<rotateCube>& b) { b.field("speed", &rotateCube::speed).unit("degrees per frame"); }
  eng::Vec3 speed{0};  ///< Degrees per frame about the object's own axes.
  void update() override { object().rotateLocal(speed); }
};

class OpenLink : public eng::ComponentOf<OpenLink> {
 public:
  static constexpr const char* kTypeName = "OpenLink";
  static void describe(eng::TypeBuilder<OpenLink>& b) { b.op("OpenBlankLink", &OpenLink::OpenBlankLink); }
  /// Opens an http or https address in the user's browser; anything else is refused.
  void OpenBlankLink(const std::string& url);
  /// Whether an address may be opened: http or https with a host, no spaces or controls.
  static bool allowed(const std::string& url);
};
