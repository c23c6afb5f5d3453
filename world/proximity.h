// Proximity activation: managed objects are switched off while the player is far and on
// when the player comes near. One manager per level keeps the registrations in three sets
// and evaluates one set per tick (frequent sets more often), comparing squared distances.
#pragma once

#include <vector>

#include "engine/core/engine.h"

class ProximityRegistration;

class ProximityActivationManager : public eng::ComponentOf<ProximityActivationManager> {
 public:
  static constexpr const char* kTypeName = "ProximityActivationManager";
  static void describe(eng::TypeBuilder<ProximityActivationManager>& b);

  enum Set : int { Frequent = 0, Mid = 1, Infrequent = 2 };

  eng::Ref<eng::GameObject> m_ProximityTarget;
  float m_TickFrequency = 0.5f;  ///< Game seconds after each pass.

  /// Switches the registration's object off and puts it in the frequent set.
  void Add(ProximityRegistration& obj);
  /// Forgets a registration (its component is going away).
  void Remove(ProximityRegistration& obj);
  /// One pass over a set, from its last member to its first.
  void EvaluateAll(Set set);
  size_t count(Set s) const { return sets_[s].size(); }

  void start() override;
  void onDestroy() override;

 private:
  // What a pass reads of a member, kept beside the set so that a pass over members whose
  // objects have not moved or changed activity reads one flat array.
  struct Seen {
    eng::Vec3 position{0};
    float nearSqr = 0, farSqr = 0;  // the registration's own, copied
    bool active = false;
  };
  static Seen read(const ProximityRegistration& r);
  void Evaluate(size_t i, Set current, eng::Vec3 target, bool live);
  void moveTo(ProximityRegistration& obj, Set from, Set to);
  void append(ProximityRegistration& obj, Set to, const Seen& seen);
  eng::Sequence EvalauteCo();
  std::vector<ProximityRegistration*> sets_[3];
  std::vector<Seen> seen_[3];
  uint64_t seenPose_[3] = {~0ull, ~0ull, ~0ull}, seenActivity_[3] = {~0ull, ~0ull, ~0ull};
};

class ProximityRegistration : public eng::ComponentOf<ProximityRegistration> {
 public:
  static constexpr const char* kTypeName = "ProximityRegistration";
  static void describe(eng::TypeBuilder<ProximityRegistration>& b);

  float m_NearDistance = 20;  ///< Switch-on distance, units.
  float m_FarDistance = 30;   ///< Switch-off distance, units.

  float NearDistanceSqr() const { return nearSqr_; }
  float FarDistanceSqr() const { return farSqr_; }
  bool DisabledByProximity() const { return disabled_; }
  void Disable();
  void Enable();

  void awake() override;
  void onDestroy() override;

 private:
  friend class ProximityActivationManager;
  float nearSqr_ = 0, farSqr_ = 0;
  bool disabled_ = false;
  int set_ = -1;       // which set of the manager holds it
  size_t index_ = 0;   // its place in that set
  eng::Ref<ProximityActivationManager> manager_;
};
