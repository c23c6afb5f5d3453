// Animation models: curves (Hermite keys with clamp or loop wrapping), the animation state
// machine's parameters and layer weights (with a record of what was set), and the simple
// animation player whose clips call operations at given times (animation events).
#pragma once

#include <deque>
#include <map>
#include <string>
#include <string_view>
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

enum class ParamKind { Float, Bool, Trigger };

/// One change made to an animator's parameters or layers, for tests and dumps.
struct AnimatorChange {
  std::string what;  ///< "float Speed 1.5", "bool isSprinting true", "trigger death", "layer 1 0.5", "reset death"
  uint64_t frame;
};

/// An animation state machine, seen through its parameters. A trigger that is set stays set
/// until the animator consumes it in its late step of the same frame (every code that reads it
/// in that frame sees it), or until reset.
/// Parameters are reached by name or, on paths run every frame, by the id a name resolves to
/// once (`parameterId`, or an AnimatorParameter kept beside the animator's handle).
class Animator : public ComponentOf<Animator> {
 public:
  static constexpr const char* kTypeName = "Animator";
  static void describe(TypeBuilder<Animator>& b);

  /// Optional clip whose animation events are played while the animator runs; it advances by
  /// the scaled frame time, times the float parameter `eventSpeedParameter` when one is named.
  /// Both names are resolved at the animator's first frame step.
  std::string eventClip;
  std::string eventSpeedParameter;
  /// Clips played when a trigger is set, each "Trigger=clip" or "Trigger=clip@Child/Path": the
  /// Animation component on that child (or on this object) plays the clip, so a door's
  /// "OpenDoor" can slide its panel away.
  std::vector<std::string> triggerClips;

  /// The id of a parameter name on this animator, stable for the animator's life. Resolving a
  /// name declares nothing: a parameter exists (in getters and dumps) once it is set.
  int parameterId(std::string_view name);

  void SetFloat(const std::string& name, float v) { SetFloat(parameterId(name), v); }
  void SetBool(const std::string& name, bool v) { SetBool(parameterId(name), v); }
  void SetTrigger(const std::string& name) { SetTrigger(parameterId(name)); }
  void ResetTrigger(const std::string& name) { ResetTrigger(parameterId(name)); }
  // A name written in the code reaches the parameter without a std::string made for it (a
  // name longer than the string's inline room would take a heap block each call).
  void SetFloat(const char* name, float v) { SetFloat(parameterId(name), v); }
  void SetBool(const char* name, bool v) { SetBool(parameterId(name), v); }
  void SetTrigger(const char* name) { SetTrigger(parameterId(name)); }
  void ResetTrigger(const char* name) { ResetTrigger(parameterId(name)); }
  void SetFloat(int id, float v);
  void SetBool(int id, bool v);
  void SetTrigger(int id);
  void ResetTrigger(int id);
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
  const std::string& state() const;
  double stateSince() const { return stateSince_; }
  /// The most recent changes, oldest first, written out when asked for (at most kChangesKept:
  /// the record must not grow for as long as the game runs).
  std::vector<AnimatorChange> changes() const;
  static constexpr size_t kChangesKept = 64;

  Animator() {
    layers_.reserve(kLayersReserved);
    // An empty deque of libc++ holds no block yet: one parameter in and out takes the first
    // one now (it stays for the next), so the first parameter set in play allocates nothing.
    params_.emplace_back();
    params_.pop_back();
  }
  void awake() override;
  void update() override;
  void lateUpdate() override;

 private:
  struct Param {
    std::string name;
    ParamKind kind = ParamKind::Float;
    bool declared = false;  // set at least once (a resolved name alone is not a parameter)
    float f = 0;
    bool b = false;
    int fired = 0;
  };
  enum class ChangeKind : uint8_t { Float, Bool, Trigger, Reset, Layer };
  // A change kept as values; its text is written only when the record is read.
  struct Change {
    ChangeKind kind = ChangeKind::Float;
    bool flag = false;
    int param = 0;  // the parameter id, or the layer
    float value = 0;
    uint64_t frame = 0;
  };
  struct ClipEntry {
    int trigger;
    std::string clip, path;  // path empty: the animator's own object
    bool below;
  };
  Json paramsJson() const;
  static const GameObject* findBelow(const GameObject& from, std::string_view path);
  const Param* find(std::string_view name) const;
  void record(ChangeKind kind, int param, float value, bool flag);
  const std::vector<ClipEntry>& clipEntries();
  std::deque<Param> params_;  // by id; a deque keeps names in place as parameters are added
  // Layer weights by layer, in layer order; room for a few is taken when the animator is made.
  std::vector<std::pair<int, float>> layers_;
  static constexpr size_t kLayersReserved = 4;
  Change changes_[kChangesKept];
  size_t changeHead_ = 0, changeCount_ = 0;  // ring of the latest changes
  std::vector<ClipEntry> clipEntries_;
  std::vector<std::string> clipEntriesOf_;  // the triggerClips they were parsed from
  const AnimationClip* eventClip_ = nullptr;
  int eventSpeedId_ = -1;
  bool eventResolved_ = false;
  double clipTime_ = 0;
  int state_ = -1;  // parameter id of the latest trigger
  double stateSince_ = 0;
  friend struct AnimatorAccess;
};

/// A parameter name resolved once against whichever animator it is used with (again only
/// when that animator changes), for code that sets parameters every frame.
class AnimatorParameter {
 public:
  explicit AnimatorParameter(const char* name) : name_(name) {}
  int id(Animator& a) {
    if (of_.get() != &a) {
      id_ = a.parameterId(name_);
      of_ = &a;
    }
    return id_;
  }

 private:
  const char* name_;
  Ref<Animator> of_;
  int id_ = -1;
};

/// Empty when `name` is empty or an animation clip of the assets; otherwise the detail of a
/// load error, with the nearest clip names.
std::string animationClipProblem(Engine& e, const std::string& name);

/// The simple animation player: plays its clip (by default at start), calling the clip's
/// events on its object's components as the clip's time passes them; loops when the clip does.
class Animation : public ComponentOf<Animation> {
 public:
  static constexpr const char* kTypeName = "Animation";
  static void describe(TypeBuilder<Animation>& b);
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

}  // namespace eng
