// Proximity activation: managed objects are switched off while the player is far and on
// when the player comes near. One manager per level keeps the registrations in three sets
// and evaluates one set per tick (frequent sets more often), comparing squared distances.
// It watches its members' objects, so that a pass reads again only the members that moved.
#pragma once

#include <vector>

#include "engine/core/engine.h"

class ProximityRegistration;

class ProximityActivationManager : public eng::ComponentOf<ProximityActivationManager>, private eng::PoseWatcher {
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
  // One set's members as flat arrays, one entry per member at the same index, so that a pass
  // over members whose objects have not changed compares distances in one tight loop that
  // reads 16 bytes a member, four floats in four arrays (so that it runs several members at
  // once): the object's world position when last read and the one bound that can switch it.
  // An active member switches off past its far distance (the bound is +farSqr), an inactive
  // one on inside its near distance (-nearSqr, sign bit set even for 0): it switches when
  // copysign(d², bound) > bound.
  struct Members {
    std::vector<float> x, y, z, bound;
    std::vector<ProximityRegistration*> regs;
    std::vector<const eng::GameObject*> objects;
    std::vector<float> nearSqr, farSqr;    // the registration's own, copied
    std::vector<uint8_t> active;           // the object's activity in the hierarchy
    uint64_t seenActivity = ~0ull;         // the engine's activity counter at the last refresh
    size_t size() const { return regs.size(); }
    void reserve(size_t n);  // every array, to at least n
    eng::Vec3 position(size_t i) const { return {x[i], y[i], z[i]}; }
    void setPosition(size_t i, eng::Vec3 p) {
      x[i] = p.x;
      y[i] = p.y;
      z[i] = p.z;
    }
    /// Sets the member's activity and the bound that goes with it.
    void setActive(size_t i, bool on) {
      active[i] = on;
      bound[i] = on ? farSqr[i] : -nearSqr[i];
    }
    /// Where a pass from `i` down meets the first member that may switch, or -1 for none.
    ptrdiff_t nextSwitch(ptrdiff_t i, eng::Vec3 at) const;
  };
  // One member's entry, on its way from one set to another.
  struct Entry {
    eng::Vec3 position{0};
    float nearSqr = 0, farSqr = 0;
    bool active = false;
  };
  static Entry read(const ProximityRegistration& r);
  static Entry entry(const Members& m, size_t i);
  void refresh(Members& m);
  void readMoved();
  void poseMoved(eng::GameObject& o) override { moved_.push_back(&o); }
  void detach(ProximityRegistration& obj);
  static void readLive(Members& m, size_t i);
  void Evaluate(size_t i, Set current, eng::Vec3 target, bool live);
  void moveTo(ProximityRegistration& obj, Set from, Set to);
  void append(ProximityRegistration& obj, Set to, const Entry& e);
  eng::Sequence EvalauteCo();
  Members sets_[3];
  std::vector<eng::GameObject*> moved_;  // members' objects reported moved since the last pass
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
