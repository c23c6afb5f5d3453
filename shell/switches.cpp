// Registration calls and reply handlers of the host-driven switches.
#include "shell/switches.h"

#include "engine/core/describe.h"

// Handles what the host answers to the switches of the shell. A control hands over its object's
// name, the name of a reply operation and its TestValue, and the answer arrives as text at that
// operation. For the email labels "-1" hides the object, which this method does, returning true so
// that the caller stops; other text goes into the label. For the Orbin events "-1" instead fires
// each OrbinEventByAnd found. Buttons attach their click once and pass it to click().
bool HostSwitch::hideOnMinusOne(const std::string& value) {
  if (value != "-1") return false;
  engine().log().info("隐藏" + object().name());
  object().setActive(false);
  return true;
}

void GameName::describe(eng::TypeBuilder<GameName>& b) {
  b.field("TestValue", &GameName::TestValue);
  b.field("EmailNum", &GameName::EmailNum);
  b.op("setEmail", &GameName::setEmail);
  b.check("EmailNum", "name the label the reply sets", [](const GameName& g) { return bool(g.EmailNum); });
}

void GameName::setEmail(const std::string& value) {
  // Tested first, so "-1" never appears as the label's text.
  if (hideOnMinusOne(value)) return;
  if (eng::Text* t = EmailNum.get()) t->text = value;
}

void EmailManager::describe(eng::TypeBuilder<EmailManager>& b) {
  b.field("TestValue", &EmailManager::TestValue);
  b.field("EmailNum", &EmailManager::EmailNum);
  b.op("setEmail", &EmailManager::setEmail);
  b.check("EmailNum", "name the label the reply sets", [](const EmailManager& m) { return bool(m.EmailNum); });
}

// Returns "@" and the configured domain, or nothing when the setting is empty, so that no lone "@"
// ends up in the label.
std::string EmailManager::suffix() const {
  const std::string domain = engine().setting("mailDomain");
  return domain.empty() ? std::string() : "@" + domain;
}

void EmailManager::onEnable() {
  // The reply is addressed by object name and operation name, so "setEmail" must match the
  // operation registered in describe().
  SetEmail(object().name(), "setEmail", TestValue);
  if (auto* b = object().getComponent<eng::Button>()) b->setEnabled(false);
}

void EmailManager::setEmail(const std::string& value) {
  if (hideOnMinusOne(value)) return;
  if (eng::Text* t = EmailNum.get()) t->text = "客服邮箱：" + value + suffix();
}

void HostButton::attachOnce() {
  if (FirstEnable) return;
  // Set before the button is looked for, so an object without one is not searched again. The flag
  // keeps repeated calls from adding a second listener, which would make one click count twice.
  FirstEnable = true;
  if (auto* b = object().getComponent<eng::Button>()) {
    eng::Ref<eng::Component> self = this;
    b->onClick.addListener([self] {
      // The cast down is sound because self was made from this HostButton. A null result means the
      // control has gone, and the click is dropped.
      if (auto* me = static_cast<HostButton*>(self.get())) me->click();
    });
  }
}

namespace {
// Registers what the button controls have in common, so each describe() adds only its own
// operations. T is the concrete type, while the members come from its bases.
template <class T>
void describeButton(eng::TypeBuilder<T>& b) {
  b.field("TestValue", &HostSwitch::TestValue);
  b.state("FirstEnable", &HostButton::FirstEnable);
  b.check("FirstEnable", "the control's object needs a Button",
          [](const T& t) { return t.object().template getComponent<eng::Button>() != nullptr; });
}
}  // namespace

void PolicyManager::describe(eng::TypeBuilder<PolicyManager>& b) {
  describeButton(b);
  b.op("setPolicy", &PolicyManager::setPolicy);
  b.op("Policy", &PolicyManager::Policy);
}

void KXZhuXiao::describe(eng::TypeBuilder<KXZhuXiao>& b) {
  describeButton(b);
  b.op("setZhuXiao", &KXZhuXiao::setZhuXiao);
}

void MoreGameManager::describe(eng::TypeBuilder<MoreGameManager>& b) {
  describeButton(b);
  b.op("setMoreGame", &MoreGameManager::setMoreGame);
  b.op("MoreGame", &MoreGameManager::MoreGame);
}

void OrbinEventByAndMgr::describe(eng::TypeBuilder<OrbinEventByAndMgr>& b) {
  b.field("TestValue", &OrbinEventByAndMgr::TestValue);
  b.op("orbinSetOrbinEvent", &OrbinEventByAndMgr::orbinSetOrbinEvent);
  b.op("Refresh", &OrbinEventByAndMgr::Refresh);
}

void OrbinEventByAndMgr::Refresh() {
  engine().log().info("OrbinEventByAndMgr刷新");
  // Can be called repeatedly; each call asks again and has the answer sent to orbinSetOrbinEvent.
  SetOrbinEvent(object().name(), "orbinSetOrbinEvent", TestValue);
}

void OrbinEventByAndMgr::orbinSetOrbinEvent(const std::string& value) {
  engine().log().info(eng::cutText(value));  // a host's value, cut as every outside value in a line
  // Only "-1" fires the events; any other value is logged and nothing more happens.
  if (value != "-1") return;
  std::vector<OrbinEventByAnd*> all;
  engine().findObjectsOfType(all);
  // The raw pointers are turned into Refs before the first event runs. An event may destroy
  // another object in the list, whose Ref then gives null and is skipped.
  std::vector<eng::Ref<OrbinEventByAnd>> refs(all.begin(), all.end());
  for (auto& r : refs)
    if (OrbinEventByAnd* o = r.get()) o->UEInveke();
}

void OrbinEventByAnd::describe(eng::TypeBuilder<OrbinEventByAnd>& b) {
  b.field("ue", &OrbinEventByAnd::ue);
  b.op("UEInveke", &OrbinEventByAnd::UEInveke);
}

// The type descriptions of this file's components.
template const eng::TypeInfo& eng::typeOf<GameName>();
template const eng::TypeInfo& eng::typeOf<EmailManager>();
template const eng::TypeInfo& eng::typeOf<PolicyManager>();
template const eng::TypeInfo& eng::typeOf<KXZhuXiao>();
template const eng::TypeInfo& eng::typeOf<MoreGameManager>();
template const eng::TypeInfo& eng::typeOf<OrbinEventByAndMgr>();
template const eng::TypeInfo& eng::typeOf<OrbinEventByAnd>();
