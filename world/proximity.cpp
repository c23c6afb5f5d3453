// The manager's six-pass cycle and the registrations' switching.
#include "world/proximity.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/describe.h"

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
  b.field("m_TickFrequency", &ProximityActivationManager::m_TickFrequency).unit("game seconds").min(0.001);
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
    for (ProximityRegistration* r : set.regs) {
      r->object().unwatchPose(*this);
      r->set_ = -1;
    }
  moved_.clear();
}

ProximityActivationManager::Entry ProximityActivationManager::read(const ProximityRegistration& r) {
  const eng::GameObject& o = r.object();
  return {o.position(), r.nearSqr_, r.farSqr_, o.activeInHierarchy()};
}

ProximityActivationManager::Entry ProximityActivationManager::entry(const Members& m, size_t i) {
  return {m.position(i), m.nearSqr[i], m.farSqr[i], m.active[i] != 0};
}

void ProximityActivationManager::readLive(Members& m, size_t i) {
  const eng::GameObject& o = *m.objects[i];
  m.setPosition(i, o.position());
  m.setActive(i, o.activeInHierarchy());
}

void ProximityActivationManager::Add(ProximityRegistration& obj) {
  obj.Disable();
  if (obj.set_ >= 0) return;  // sets hold each member once
  // Watched from before its position is read: any later move is reported.
  obj.object().watchPose(*this);
  append(obj, Frequent, read(obj));
  // Any set may come to hold every member: room for all of them now, so that moving members
  // between sets during play never grows a set.
  const size_t members = sets_[Frequent].size() + sets_[Mid].size() + sets_[Infrequent].size();
  for (Members& m : sets_) m.reserve(members);
}

void ProximityActivationManager::Members::reserve(size_t n) {
  if (regs.capacity() >= n) return;
  n = std::max(n, regs.capacity() * 2);  // doubling: registering many stays linear
  regs.reserve(n);
  objects.reserve(n);
  for (auto* v : {&x, &y, &z, &bound}) v->reserve(n);
  nearSqr.reserve(n);
  farSqr.reserve(n);
  active.reserve(n);
}

void ProximityActivationManager::append(ProximityRegistration& obj, Set to, const Entry& e) {
  Members& m = sets_[to];
  obj.set_ = to;
  obj.index_ = m.size();
  m.regs.push_back(&obj);
  m.objects.push_back(&obj.object());
  m.x.push_back(e.position.x);
  m.y.push_back(e.position.y);
  m.z.push_back(e.position.z);
  m.bound.push_back(0);
  m.nearSqr.push_back(e.nearSqr);
  m.farSqr.push_back(e.farSqr);
  m.active.push_back(e.active);
  m.setActive(m.size() - 1, e.active);
}

void ProximityActivationManager::Remove(ProximityRegistration& obj) {
  if (obj.set_ < 0) return;
  eng::GameObject& o = obj.object();
  const bool marked = o.poseMarked(*this);
  o.unwatchPose(*this);
  if (marked && !o.poseMarked(*this)) std::erase(moved_, &o);  // its object's last member went
  detach(obj);
}

// Takes a member out of its set's arrays (the last member fills its place).
void ProximityActivationManager::detach(ProximityRegistration& obj) {
  Members& m = sets_[obj.set_];
  const size_t i = obj.index_, last = m.size() - 1;
  m.regs[i] = m.regs[last];
  m.objects[i] = m.objects[last];
  m.x[i] = m.x[last];
  m.y[i] = m.y[last];
  m.z[i] = m.z[last];
  m.bound[i] = m.bound[last];
  m.nearSqr[i] = m.nearSqr[last];
  m.farSqr[i] = m.farSqr[last];
  m.active[i] = m.active[last];
  m.regs[i]->index_ = i;
  m.regs.pop_back();
  m.objects.pop_back();
  for (auto* v : {&m.x, &m.y, &m.z, &m.bound}) v->pop_back();
  m.nearSqr.pop_back();
  m.farSqr.pop_back();
  m.active.pop_back();
  obj.set_ = -1;
}

void ProximityActivationManager::moveTo(ProximityRegistration& obj, Set from, Set to) {
  if (from == to || obj.set_ != from) return;
  const Entry e = entry(sets_[from], obj.index_);
  detach(obj);
  append(obj, to, e);
}

// Reads again the position of each member whose object (or an ancestor) was reported moved,
// in whichever set it is: the player's own move reports nothing, so no member is read.
void ProximityActivationManager::readMoved() {
  for (eng::GameObject* o : moved_) {
    o->clearPoseMark(*this);
    const eng::Vec3 at = o->position();
    for (const auto& c : o->components()) {
      auto* r = dynamic_cast<ProximityRegistration*>(c.get());
      if (r && r->set_ >= 0 && r->manager_.get() == this) sets_[r->set_].setPosition(r->index_, at);
    }
  }
  moved_.clear();
}

void ProximityActivationManager::refresh(Members& m) {
  const uint64_t activity = engine().versions().activity;
  if (m.seenActivity == activity) return;
  for (size_t i = 0; i < m.size(); ++i) m.setActive(i, m.objects[i]->activeInHierarchy());
  m.seenActivity = activity;
}

ptrdiff_t ProximityActivationManager::Members::nextSwitch(ptrdiff_t i, eng::Vec3 at) const {
  const float *px = x.data(), *py = y.data(), *pz = z.data(), *pb = bound.data();
  // d² as Evaluate works it out (glm's dot: (x² + y²) + z²), so both agree on every member.
  auto switches = [&](ptrdiff_t k) {
    const float dx = at.x - px[k], dy = at.y - py[k], dz = at.z - pz[k];
    const float d2 = (dx * dx + dy * dy) + dz * dz;
    return std::copysign(d2, pb[k]) > pb[k];
  };
  // Blocks of 16, four members to a vector and no branch inside; the block that holds a
  // switch is then walked one by one. The vector sums in the same order, so it agrees.
  using F4 = float __attribute__((vector_size(16)));
  using I4 = int32_t __attribute__((vector_size(16)));
  auto load = [](const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const F4 ax = {at.x, at.x, at.x, at.x}, ay = {at.y, at.y, at.y, at.y}, az = {at.z, at.z, at.z, at.z};
  const I4 signBit = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
  constexpr ptrdiff_t kBlock = 16;
  for (; i >= kBlock - 1; i -= kBlock) {
    I4 any = {0, 0, 0, 0};
    for (ptrdiff_t k = i - (kBlock - 1); k <= i; k += 4) {
      const F4 dx = ax - load(px + k), dy = ay - load(py + k), dz = az - load(pz + k);
      const F4 d2 = (dx * dx + dy * dy) + dz * dz;
      const F4 b = load(pb + k);
      // d² is never negative: its sign bit set from the bound's is copysign(d², bound).
      const F4 s = reinterpret_cast<F4>(reinterpret_cast<I4>(d2) | (reinterpret_cast<I4>(b) & signBit));
      any |= s > b;
    }
    if (any[0] | any[1] | any[2] | any[3]) break;
  }
  for (; i >= 0; --i)
    if (switches(i)) return i;
  return -1;
}

void ProximityActivationManager::EvaluateAll(Set set) {
  eng::GameObject* target = m_ProximityTarget.get();
  if (!target) return;
  Members& m = sets_[set];
  readMoved();
  refresh(m);
  const eng::Vec3 at = target->position();
  const uint64_t activity = engine().versions().activity;
  for (size_t i = m.size(); i-- > 0;) {
    if (i >= m.size()) continue;
    const bool live = engine().versions().activity != activity;
    if (set == Mid && !live) {
      // A member of the mid set that stays between its distances stays where it is: skip
      // ahead to the next one that switches, comparing the flat arrays only.
      const ptrdiff_t next = m.nextSwitch(static_cast<ptrdiff_t>(i), at);
      if (next < 0) return;
      i = static_cast<size_t>(next);
    }
    // Once this pass has switched an object, others may have changed with it (a child): from
    // then on each member's object is read as it is.
    Evaluate(i, set, at, live);
  }
  // A pass that switched objects leaves this set to be read again next time.
  if (engine().versions().activity != activity) m.seenActivity = ~0ull;
}

void ProximityActivationManager::Evaluate(size_t i, Set current, eng::Vec3 target, bool live) {
  Members& m = sets_[current];
  if (live) readLive(m, i);
  const eng::Vec3 d = target - m.position(i);
  const float d2 = glm::dot(d, d);
  ProximityRegistration& obj = *m.regs[i];
  if (!m.active[i] && d2 < m.nearSqr[i]) {
    if (!obj.disabled_) {
      moveTo(obj, current, Mid);
      return;
    }
    m.setActive(i, true);
    moveTo(obj, current, Frequent);
    obj.Enable();
  } else if (m.active[i] && d2 > m.farSqr[i]) {
    m.setActive(i, false);
    moveTo(obj, current, Infrequent);
    obj.Disable();
  } else if (current != Mid) {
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
  b.field("m_NearDistance", &ProximityRegistration::m_NearDistance).unit("metres").min(0);
  b.field("m_FarDistance", &ProximityRegistration::m_FarDistance).unit("metres").min(0);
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

// The type descriptions of this file's components.
template const eng::TypeInfo& eng::typeOf<ProximityActivationManager>();
template const eng::TypeInfo& eng::typeOf<ProximityRegistration>();
