// The manager's six-pass cycle and the registrations' switching.
#include "world/proximity.h"

namespace {

// The manager found last, so that a level of many registrations looks it up once.
struct ManagerSlot final : eng::Extension {
  explicit ManagerSlot(eng::Engine&) {}
  eng::Ref<ProximityActivationManager> found;
};

ProximityActivationManager* levelManager(eng::Engine& e) {
  auto& slot = e.extension<ManagerSlot>();
  ProximityActivationManager* m = slot.found.get();
  if (!m || !m->object().activeInHierarchy()) {
    m = e.findObjectOfType<ProximityActivationManager>();
    slot.found = m;
  }
  return m;
}

}  // namespace

void ProximityActivationManager::describe(eng::TypeBuilder<ProximityActivationManager>& b) {
  b.state("m_ProximityTarget", &ProximityActivationManager::m_ProximityTarget);
  b.field("m_TickFrequency", &ProximityActivationManager::m_TickFrequency).min(0.001);
  b.property("m_FrequentlyManagedObjects", [](const ProximityActivationManager& m) { return m.count(Frequent); });
  b.property("m_MidFrequencyManagedObjects", [](const ProximityActivationManager& m) { return m.count(Mid); });
  b.property("m_InfrequentManagedObjects", [](const ProximityActivationManager& m) { return m.count(Infrequent); });
}

void ProximityActivationManager::start() {
  m_ProximityTarget = engine().findWithTag("Player");
  startSequence(EvalauteCo());
}

void ProximityActivationManager::onDestroy() {
  for (auto& set : sets_)
    for (ProximityRegistration* r : set) r->set_ = -1;
}

ProximityActivationManager::Seen ProximityActivationManager::read(const ProximityRegistration& r) {
  return {r.object().position(), r.nearSqr_, r.farSqr_, r.object().activeInHierarchy()};
}

void ProximityActivationManager::Add(ProximityRegistration& obj) {
  obj.Disable();
  if (obj.set_ >= 0) return;  // sets hold each member once
  append(obj, Frequent, read(obj));
}

void ProximityActivationManager::append(ProximityRegistration& obj, Set to, const Seen& seen) {
  obj.set_ = to;
  obj.index_ = sets_[to].size();
  sets_[to].push_back(&obj);
  seen_[to].push_back(seen);
}

void ProximityActivationManager::Remove(ProximityRegistration& obj) {
  if (obj.set_ < 0) return;
  auto& set = sets_[obj.set_];
  auto& seen = seen_[obj.set_];
  ProximityRegistration* last = set.back();
  set[obj.index_] = last;
  seen[obj.index_] = seen.back();
  last->index_ = obj.index_;
  set.pop_back();
  seen.pop_back();
  obj.set_ = -1;
}

void ProximityActivationManager::moveTo(ProximityRegistration& obj, Set from, Set to) {
  if (from == to || obj.set_ != from) return;
  const Seen seen = seen_[from][obj.index_];
  Remove(obj);
  append(obj, to, seen);
}

void ProximityActivationManager::EvaluateAll(Set set) {
  eng::GameObject* target = m_ProximityTarget.get();
  if (!target) return;
  auto& members = sets_[set];
  auto& seen = seen_[set];
  // Read the objects again only when some object anywhere has moved or changed activity
  // since this set was last read.
  if (seenPose_[set] != engine().versions().pose || seenActivity_[set] != engine().versions().activity) {
    for (size_t i = 0; i < members.size(); ++i) seen[i] = read(*members[i]);
    seenPose_[set] = engine().versions().pose;
    seenActivity_[set] = engine().versions().activity;
  }
  const eng::Vec3 at = target->position();
  const uint64_t activity = engine().versions().activity;
  for (size_t i = members.size(); i-- > 0;) {
    if (i >= members.size()) continue;
    // Once this pass has switched an object, others may have changed with it (a child): from
    // then on each member's object is read as it is.
    Evaluate(i, set, at, engine().versions().activity != activity);
  }
  // A pass that switched objects leaves this set to be read again next time.
  if (engine().versions().activity != activity) seenActivity_[set] = ~0ull;
}

void ProximityActivationManager::Evaluate(size_t i, Set current, eng::Vec3 target, bool live) {
  Seen& seen = seen_[current][i];
  if (live) seen = read(*sets_[current][i]);
  const eng::Vec3 d = target - seen.position;
  const float d2 = glm::dot(d, d);
  if (!seen.active && d2 < seen.nearSqr) {
    ProximityRegistration& obj = *sets_[current][i];
    if (!obj.disabled_) {
      moveTo(obj, current, Mid);
      return;
    }
    seen.active = true;
    moveTo(obj, current, Frequent);
    obj.Enable();
  } else if (seen.active && d2 > seen.farSqr) {
    ProximityRegistration& obj = *sets_[current][i];
    seen.active = false;
    moveTo(obj, current, Infrequent);
    obj.Disable();
  } else if (current != Mid) {
    moveTo(*sets_[current][i], current, Mid);
  }
}

eng::Sequence ProximityActivationManager::EvalauteCo() {
  static constexpr Set kCycle[6] = {Infrequent, Mid, Frequent, Mid, Frequent, Frequent};
  for (;;)
    for (Set s : kCycle) {
      EvaluateAll(s);
      co_await eng::waitSeconds(m_TickFrequency);
    }
}

void ProximityRegistration::describe(eng::TypeBuilder<ProximityRegistration>& b) {
  b.field("m_NearDistance", &ProximityRegistration::m_NearDistance).min(0);
  b.field("m_FarDistance", &ProximityRegistration::m_FarDistance).min(0);
  b.property("NearDistanceSqr", [](const ProximityRegistration& r) { return r.nearSqr_; });
  b.property("FarDistanceSqr", [](const ProximityRegistration& r) { return r.farSqr_; });
  b.property("DisabledByProximity", [](const ProximityRegistration& r) { return r.disabled_; });
  b.op("Disable", &ProximityRegistration::Disable);
  b.op("Enable", &ProximityRegistration::Enable);
  b.check("m_NearDistance", "a level with registrations needs exactly one ProximityActivationManager",
          [](const ProximityRegistration& r) {
            int managers = 0;
            for (const auto& o : r.object().scene()->objects())
              if (o->getComponent<ProximityActivationManager>()) ++managers;
            return managers != 1 ? " (found " + std::to_string(managers) + ")" : std::string();
          });
}

void ProximityRegistration::Disable() {
  disabled_ = true;
  object().setActive(false);
}

void ProximityRegistration::Enable() {
  disabled_ = false;
  object().setActive(true);
}

void ProximityRegistration::awake() {
  nearSqr_ = m_NearDistance * m_NearDistance;
  farSqr_ = m_FarDistance * m_FarDistance;
  manager_ = levelManager(engine());
  if (ProximityActivationManager* m = manager_.get()) m->Add(*this);
}

void ProximityRegistration::onDestroy() {
  if (ProximityActivationManager* m = manager_.get()) m->Remove(*this);
}
