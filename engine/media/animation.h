// Animation models: curves (Hermite keys with clamp or loop wrapping), the animation state
// machine's parameters and layer weights (with a record of what was set), and the simple
// animation player whose clips call operations at given times (animation events).
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/media/assets.h"

namespace eng {

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;
  float outTangent = 0;
  friend bool operator==(const Keyframe&, const Keyframe&) = default;
};

enum class WrapMode { Clamp, Loop };

class AnimationCurve {
 public:
  std::vector<Keyframe> keys;  ///< Sorted by time.
  WrapMode preWrap = WrapMode::Clamp;
  WrapMode postWrap = WrapMode::Clamp;

  /// The value at `t`: cubic Hermite between neighbouring keys with their tangents
  /// (out-tangent of the left key, in-tangent of the right key, both scaled by the gap).
  float evaluate(float t) const { return static_cast<float>(evaluate(static_cast<double>(t))); }
  /// The same in double precision (for slopes estimated over tiny steps).
  double evaluate(double t) const;
  /// A straight line from (t0, v0) to (t1, v1), with matching tangents.
  static AnimationCurve linear(float t0, float v0, float t1, float v1);
  friend bool operator==(const AnimationCurve&, const AnimationCurve&) = default;
};

/// Curves are written as {"keys": [[time, value, in, out], ...], "pre": "clamp"|"loop", "post": ...}.
template <>
struct FieldTraits<AnimationCurve> {
  static const char* name() { return "curve"; }
  static Json toJson(const AnimationCurve& c, const FieldContext&);
  static Status fromJson(AnimationCurve& c, const Json& j, const FieldContext&);
  static void remap(AnimationCurve&, const FieldContext&) {}
};

enum class ParamKind { Float, Bool, Trigger };

/// One change made to an animator's parameters or layers, for tests and dumps.
struct AnimatorChange {
  std::string what;  ///< "float Speed 1.5", "bool isSprinting true", "trigger death", "layer 1 0.5", "reset death"
  uint64_t frame;
};

/// An animation state machine, seen through its parameters. A trigger that is set stays set
/// until the animator consumes it in its late step of the same frame (every code that reads it
/// in that frame sees it), or until reset.
class Animator : public ComponentOf<Animator> {
 public:
  static constexpr const char* kTypeName = "Animator";
  static void describe(TypeBuilder<Animator>& b);

  /// Optional clip whose animation events are played while the animator runs; it advances by
  /// the scaled frame time, times the float parameter `eventSpeedParameter` when one is named.
  std::string eventClip;
  std::string eventSpeedParameter;
  /// Clips played when a trigger is set, each "Trigger=clip" or "Trigger=clip@Child/Path": the
  /// Animation component on that child (or on this object) plays the clip, so a door's
  /// "OpenDoor" can slide its panel away.
  std::vector<std::string> triggerClips;

  void SetFloat(const std::string& name, float v);
  void SetBool(const std::string& name, bool v);
  void SetTrigger(const std::string& name);
  void ResetTrigger(const std::string& name);
  float getFloat(const std::string& name) const;
  bool getBool(const std::string& name) const;
  /// Whether the trigger is set and not yet consumed.
  bool getTrigger(const std::string& name) const;
  void SetLayerWeight(int layer, float w);
  float layerWeight(int layer) const;
  /// How often the trigger was set since the start.
  int triggerCount(const std::string& name) const;
  /// The trigger set most recently (empty before any): the state the triggers last asked for,
  /// which outlives the trigger itself. `stateSince` is the game time it was first asked for
  /// (setting the same trigger again, as the monster does every frame, keeps that time).
  const std::string& state() const { return state_; }
  double stateSince() const { return stateSince_; }
  /// The most recent changes, oldest first (at most kChangesKept: the record must not grow
  /// for as long as the game runs).
  const std::deque<AnimatorChange>& changes() const { return changes_; }
  static constexpr size_t kChangesKept = 64;

  void update() override;
  void lateUpdate() override;

 private:
  struct Param {
    ParamKind kind = ParamKind::Float;
    float f = 0;
    bool b = false;
    int fired = 0;
  };
  Json paramsJson() const;
  static const GameObject* findBelow(const GameObject& from, std::string_view path);
  std::map<std::string, Param> params_;
  std::map<int, float> layers_;
  std::deque<AnimatorChange> changes_;
  void record(std::string what);
  double clipTime_ = 0;
  std::string state_;
  double stateSince_ = 0;
  friend struct AnimatorAccess;
};

/// The simple animation player: plays its clip (by default at start), calling the clip's
/// events on its object's components as the clip's time passes them; loops when the clip does.
class Animation : public ComponentOf<Animation> {
 public:
  static constexpr const char* kTypeName = "Animation";
  static void describe(TypeBuilder<Animation>& b) {
    b.field("clip", &Animation::clip);
    b.field("playAutomatically", &Animation::playAutomatically);
    b.state("isPlaying", &Animation::playing_);
    b.state("time", &Animation::time_);
    b.op("Play", &Animation::Play);
    b.op("Stop", &Animation::Stop);
  }
  std::string clip;
  bool playAutomatically = true;

  void Play();
  void Stop() { playing_ = false; }
  bool isPlaying() const { return playing_; }
  void start() override;
  void update() override;

 private:
  bool playing_ = false;
  double time_ = 0;
  Vec3 baseScale_{1}, basePosition_{0};  // the pose the clip's keyframes start from
  bool posed_ = false;
  void pose(const AnimationClip& c);
};

/// Advances a clip from `from` to `to` seconds, calling every event passed on `target`'s
/// components (looping clips wrap). Returns the new time.
double playEvents(GameObject& target, const AnimationClip& clip, double from, double to);

void registerAnimationTypes(Registry& r);

}  // namespace eng
