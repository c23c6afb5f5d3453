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

void ProximityActivationManager::Add(ProximityRegistration& obj) {
  obj.Disable();
  if (obj.set_ >= 0) return;  // sets hold each member once
  obj.set_ = Frequent;
  obj.index_ = sets_[Frequent].size();
  sets_[Frequent].push_back(&obj);
}

void ProximityActivationManager::Remove(ProximityRegistration& obj) {
  if (obj.set_ < 0) return;
  auto& set = sets_[obj.set_];
  ProximityRegistration* last = set.back();
  set[obj.index_] = last;
  last->index_ = obj.index_;
  set.pop_back();
  obj.set_ = -1;
}

void ProximityActivationManager::moveTo(ProximityRegistration& obj, Set from, Set to) {
  if (from == to || obj.set_ != from) return;
  // Swap-remove: during a walk from the last member to the first, the member swapped in has
  // already been evaluated, so every member present when the pass began is seen once.
  Remove(obj);
  obj.set_ = to;
  obj.index_ = sets_[to].size();
  sets_[to].push_back(&obj);
}

void ProximityActivationManager::EvaluateAll(Set set) {
  auto& members = sets_[set];
  for (size_t i = members.size(); i-- > 0;)
    if (i < members.size()) Evaluate(*members[i], set);
}

void ProximityActivationManager::Evaluate(ProximityRegistration& obj, Set current) {
  eng::GameObject* target = m_ProximityTarget.get();
  if (!target) return;
  const eng::Vec3 d = target->position() - obj.object().position();
  const float d2 = glm::dot(d, d);
  const bool active = obj.object().activeInHierarchy();
  if (!active && obj.disabled_ && d2 < obj.nearSqr_) {
    moveTo(obj, current, Frequent);
    obj.Enable();
  } else if (active && d2 > obj.farSqr_) {
    moveTo(obj, current, Infrequent);
    obj.Disable();
  } else {
    moveTo(obj, current, Mid);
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
  b.check([](const ProximityRegistration& r) -> std::string {
    int managers = 0;
    for (const auto& o : r.object().scene()->objects())
      if (o->getComponent<ProximityActivationManager>()) ++managers;
    if (managers != 1)
      return "m_NearDistance: a level with registrations needs exactly one ProximityActivationManager (found " +
             std::to_string(managers) + ")";
    return {};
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
