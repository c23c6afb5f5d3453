// Small components and helpers shared by the engine tests.
#pragma once

#include <string>
#include <vector>

#include "engine/core/engine.h"

namespace test {

/// Writes "<name>.<step>" to a shared trace for every lifecycle step it gets.
class Recorder : public eng::ComponentOf<Recorder> {
 public:
  static constexpr const char* kTypeName = "Recorder";
  static void describe(eng::TypeBuilder<Recorder>& b) {
    b.field("label", &Recorder::label);
    b.field("count", &Recorder::count);
    b.field("other", &Recorder::other);
    b.op("Ping", &Recorder::Ping);
    b.op("Say", &Recorder::Say);
    b.op("SetCount", &Recorder::SetCount);
  }

  std::string label;
  int count = 0;
  eng::Ref<eng::GameObject> other;
  std::vector<std::string>* trace = nullptr;

  void awake() override { log("awake"); }
  void onEnable() override { log("enable"); }
  void start() override { log("start"); }
  void update() override { log("update"); }
  void fixedUpdate() override { log("fixed"); }
  void lateUpdate() override { log("late"); }
  void onDisable() override { log("disable"); }
  void onDestroy() override { log("destroy"); }

  void Ping() { log("Ping"); }
  void Say(const std::string& s) { log("Say:" + s); }
  void SetCount(float v) { count = static_cast<int>(v); }

  void log(const std::string& step) {
    if (trace) trace->push_back(label + "." + step);
  }
};

/// Counts frame steps only; no other step.
class Ticker : public eng::ComponentOf<Ticker> {
 public:
  static constexpr const char* kTypeName = "Ticker";
  int frames = 0;
  int fixed = 0;
  void update() override { ++frames; }
  void fixedUpdate() override { ++fixed; }
};

/// Adds a recorder; on an active object its awake and enable steps run before the trace is
/// set, so tests attach to an inactive object and activate it afterwards.
inline Recorder& addRecorder(eng::GameObject& o, const std::string& label, std::vector<std::string>& trace) {
  auto& r = o.addComponent<Recorder>();
  r.label = label;
  r.trace = &trace;
  return r;
}

/// An object created inactive, so components can be set up before their steps run.
inline eng::GameObject& inactiveObject(eng::Engine& e, const std::string& name, eng::GameObject* parent = nullptr) {
  auto& o = e.createObject(name, parent);
  o.setActive(false);
  return o;
}

}  // namespace test
