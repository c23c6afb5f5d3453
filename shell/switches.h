// Host-driven switches: each control registers with the host when it is enabled, naming its
// object and reply method; a reply of "-1" hides the control (or, for the event manager,
// fires the designer's events), any other value leaves it shown and, for the labels, becomes
// their text.
#pragma once

#include "engine/core/event.h"
#include "engine/media/ui.h"
#include "shell/adss.h"

/// Common part of the five controls: TestValue and the "-1" reply.
class HostSwitch : public eng::Component {
 public:
  static constexpr const char* kTypeName = "HostSwitch";
  std::string TestValue = "-1";  ///< Third argument of the registration call.

 protected:
  /// Handles "-1" (log line and hiding); returns true when the reply was "-1".
  bool hideOnMinusOne(const std::string& value);
};

class GameName : public eng::ComponentOf<GameName, HostSwitch> {
 public:
  static constexpr const char* kTypeName = "GameName";
  static void describe(eng::TypeBuilder<GameName>& b);
  eng::Ref<eng::Text> EmailNum;  ///< The label the reply sets.
  void SetEmail(const std::string& object, const std::string& method, const std::string& value) {
    host::ShowAD(engine(), "SetGameName", object, method, value);
  }
  void setEmail(const std::string& value);
  void onEnable() override { SetEmail(object().name(), "setEmail", TestValue); }
};

class EmailManager : public eng::ComponentOf<EmailManager, HostSwitch> {
 public:
  static constexpr const char* kTypeName = "EmailManager";
  static void describe(eng::TypeBuilder<EmailManager>& b);
  eng::Ref<eng::Text> EmailNum;
  void SetEmail(const std::string& object, const std::string& method, const std::string& value) {
    host::ShowAD(engine(), "SetEmail", object, method, value);
  }
  void setEmail(const std::string& value);
  void onEnable() override;
  /// The mail-domain suffix from the setting "mailDomain" ("@" + domain), or empty when unset.
  std::string suffix() const;
};

/// The three buttons: a registration, a "-1" hiding, and a click forwarded to the host.
class HostButton : public HostSwitch {
 public:
  static constexpr const char* kTypeName = "HostButton";
  bool FirstEnable = false;  ///< The click action has been attached.

 protected:
  void attachOnce();
  virtual void click() = 0;
};

class PolicyManager : public eng::ComponentOf<PolicyManager, HostButton> {
 public:
  static constexpr const char* kTypeName = "PolicyManager";
  static void describe(eng::TypeBuilder<PolicyManager>& b);
  void SetPolicy(const std::string& o, const std::string& m, const std::string& v) { host::ShowAD(engine(), "SetPolicy", o, m, v); }
  void setPolicy(const std::string& value) { hideOnMinusOne(value); }
  void Policy() { host::ShowAD(engine(), "Policy"); }
  void onEnable() override {
    SetPolicy(object().name(), "setPolicy", TestValue);
    attachOnce();
  }

 protected:
  void click() override { Policy(); }
};

class KXZhuXiao : public eng::ComponentOf<KXZhuXiao, HostButton> {
 public:
  static constexpr const char* kTypeName = "KXZhuXiao";
  static void describe(eng::TypeBuilder<KXZhuXiao>& b);
  void SetZhuXiao(const std::string& o, const std::string& m, const std::string& v) {
    host::ShowAD(engine(), "SetZhuXiao", o, m, v);
  }
  void setZhuXiao(const std::string& value) { hideOnMinusOne(value); }
  void onEnable() override {
    SetZhuXiao(object().name(), "setZhuXiao", TestValue);
    attachOnce();
  }

 protected:
  void click() override { ADSS::Ins(engine()).CleanPackageData(); }
};

class MoreGameManager : public eng::ComponentOf<MoreGameManager, HostButton> {
 public:
  static constexpr const char* kTypeName = "MoreGameManager";
  static void describe(eng::TypeBuilder<MoreGameManager>& b);
  void SetMoreGame(const std::string& o, const std::string& m, const std::string& v) {
    host::ShowAD(engine(), "SetMoreGame", o, m, v);
  }
  void setMoreGame(const std::string& value) { hideOnMinusOne(value); }
  void MoreGame() { host::ShowAD(engine(), "MoreGame"); }
  void onEnable() override {
    SetMoreGame(object().name(), "setMoreGame", TestValue);
    attachOnce();
  }

 protected:
  void click() override { MoreGame(); }
};

class OrbinEventByAndMgr : public eng::ComponentOf<OrbinEventByAndMgr> {
 public:
  static constexpr const char* kTypeName = "OrbinEventByAndMgr";
  static void describe(eng::TypeBuilder<OrbinEventByAndMgr>& b);
  static OrbinEventByAndMgr& Ins(eng::Engine& e) { return MyHelper::Create<OrbinEventByAndMgr>(e); }
  std::string TestValue = "-1";
  void SetOrbinEvent(const std::string& o, const std::string& m, const std::string& v) {
    host::ShowAD(engine(), "SetOrbinEvent", o, m, v);
  }
  /// The enable steps: the refresh log line and the registration call.
  void Refresh();
  void orbinSetOrbinEvent(const std::string& value);
  void onEnable() override { Refresh(); }
};

class OrbinEventByAnd : public eng::ComponentOf<OrbinEventByAnd> {
 public:
  static constexpr const char* kTypeName = "OrbinEventByAnd";
  static void describe(eng::TypeBuilder<OrbinEventByAnd>& b);
  eng::Event ue;  ///< Fired on a "-1" answer.
  void UEInveke() {
    if (!ue.calls.empty() || ue.listenerCount()) ue.invoke();
  }
  void onEnable() override { OrbinEventByAndMgr::Ins(engine()).Refresh(); }
};
