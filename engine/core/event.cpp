// Invoking events and reading them from scene data.
#include "engine/core/event.h"

#include <memory>

#include "engine/core/describe.h"
#include "engine/core/engine.h"
#include "engine/core/suggest.h"

namespace eng {

namespace {
// The objects a call's path found, per nesting depth of invokes and reused.
thread_local std::vector<std::unique_ptr<std::vector<Ref<GameObject>>>> tFound;
thread_local size_t tDepth = 0;
}  // namespace

void Event::listenersInto(std::vector<std::function<void()>>& out) const {
  if (!cleared_) out.insert(out.end(), listeners_.begin(), listeners_.end());
  out.insert(out.end(), added_.begin(), added_.end());
}

Event& Event::operator=(const Event& o) {
  if (this == &o) return *this;
  calls = o.calls;  // a running invoke works from its own copy
  if (!copying_) copy_ = calls;
  std::vector<std::function<void()>> fns;
  o.listenersInto(fns);
  if (running_ > 0) {  // the running listeners stay until the invoke ends
    cleared_ = true;
    added_ = std::move(fns);
  } else {
    listeners_ = std::move(fns);
  }
  return *this;
}

void Event::addListener(std::function<void()> fn) {
  if (running_ > 0) added_.push_back(std::move(fn));
  else listeners_.push_back(std::move(fn));
}

void Event::removeAllListeners() {
  if (running_ > 0) {
    cleared_ = true;
    added_.clear();
  } else {
    listeners_.clear();
  }
}

size_t Event::listenerCount() const { return (cleared_ ? 0 : listeners_.size()) + added_.size(); }

void Event::settle() const {
  if (cleared_) listeners_.clear();
  cleared_ = false;
  for (auto& fn : added_) listeners_.push_back(std::move(fn));
  added_.clear();
}

void Event::invoke() const {
  if (tDepth == tFound.size()) tFound.push_back(std::make_unique<std::vector<Ref<GameObject>>>());
  std::vector<Ref<GameObject>>& found = *tFound[tDepth];
  ++tDepth;
  struct Leave {
    ~Leave() { --tDepth; }
  } leave;
  // The calls are run from a copy: a call may change this event (destroys wait for the
  // frame's end, so the event itself outlives the invoke). The event keeps that copy, which
  // holds the same texts each time and so allocates only once; an invoke nested in its own
  // calls makes a copy of its own.
  std::vector<EventCall> nested;
  std::vector<EventCall>* copy = &nested;
  if (!copying_) {
    copy = &copy_;
    copying_ = true;
  }
  struct Release {
    const Event& e;
    bool own;
    ~Release() {
      if (own) e.copying_ = false;
    }
  } release{*this, copy == &copy_};
  *copy = calls;
  for (size_t i = 0; i < copy->size(); ++i) {
    const EventCall& c = (*copy)[i];
    if (GameObject* t = c.target.get()) t->engine().callOperation(*t, c.component, c.op, c.arg);
    if (c.find.empty() || !c.engine) continue;
    // Every scene's object at that path, looked up before any call (a call may load or destroy).
    found.clear();
    for (Scene* s : c.engine->scenes())
      if (GameObject* o = s->findPath(c.find); o && !o->destroyed()) found.emplace_back(o);
    for (const auto& ref : found)
      if (GameObject* o = ref.get(); o && !o->destroyed()) c.engine->callOperation(*o, c.component, c.op, c.arg);
  }
  // Index, not iterator: the list stays put while running_ is set, but listeners run by
  // position so the count is read once.
  const size_t n = listeners_.size();
  ++running_;
  struct Settle {
    const Event& e;
    ~Settle() {
      if (--e.running_ == 0) e.settle();
    }
  } settleAfter{*this};
  for (size_t i = 0; i < n; ++i) listeners_[i]();
}

Json FieldTraits<Event>::toJson(const Event& e, const FieldContext& ctx) {
  Json a = Json::array();
  for (const EventCall& c : e.calls) {
    Json j;
    GameObject* t = c.target.get();
    if (!c.find.empty()) j["find"] = c.find;
    else j["target"] = t ? Json(ctx.pathOf ? ctx.pathOf(t) : t->path()) : Json(nullptr);
    if (!c.component.empty()) j["component"] = c.component;
    j["op"] = c.op;
    if (std::holds_alternative<std::string>(c.arg)) j["arg"] = std::get<std::string>(c.arg);
    else if (std::holds_alternative<double>(c.arg)) j["arg"] = std::get<double>(c.arg);
    else if (std::holds_alternative<bool>(c.arg)) j["arg"] = std::get<bool>(c.arg);
    a.push_back(std::move(j));
  }
  return a;
}

Status FieldTraits<Event>::fromJson(Event& e, const Json& j, const FieldContext& ctx) {
  if (!j.is_array()) return Status::error("expected an array of calls");
  std::vector<EventCall> calls;
  for (size_t i = 0; i < j.size(); ++i) {
    const Json& c = j[i];
    const std::string at = "call " + std::to_string(i) + ": ";
    if (!c.is_object()) return Status::error(at + "expected an object");
    for (auto it = c.begin(); it != c.end(); ++it)
      if (it.key() != "target" && it.key() != "find" && it.key() != "component" && it.key() != "op" &&
          it.key() != "arg")
        return Status::error(at + "unknown key " + eng::quoted(it.key()));
    const bool late = c.contains("find");
    if (late && c.contains("target")) return Status::error(at + "a call has a target or a find path, not both");
    const char* key = late ? "find" : "target";
    if (!c.contains(key) || !c[key].is_string() || c[key].get<std::string>().empty())
      return Status::error(at + (late ? "expected a path to find" : "expected a target path"));
    if (!c.contains("op") || !c["op"].is_string()) return Status::error(at + "expected an operation name");
    EventCall call;
    const std::string path = c[key].get<std::string>();
    GameObject* t = nullptr;
    if (late) {
      call.find = path;
      call.engine = ctx.engine;
    } else {
      t = ctx.resolve ? ctx.resolve(path) : nullptr;
      if (!t)
        return Status::error(at + "no object at path " + eng::quoted(path) + (ctx.nearPaths ? ctx.nearPaths(path) : std::string()));
      call.target = t;
    }
    call.op = c["op"].get<std::string>();
    if (c.contains("component")) {
      if (!c["component"].is_string()) return Status::error(at + "expected a component type name");
      call.component = c["component"].get<std::string>();
    }
    if (c.contains("arg")) {
      const Json& a = c["arg"];
      if (a.is_string()) call.arg = a.get<std::string>();
      else if (a.is_boolean()) call.arg = a.get<bool>();
      else if (a.is_number()) {
        float f;  // operations take a float or an int: a number neither holds is refused here
        if (Status err = readFloat(a, f); !err.ok()) return Status::error(at + "arg: " + err.message());
        call.arg = a.get<double>();
      }
      else return Status::error(at + "an argument is a text, a number or a bool");
    }
    // The operation must exist on the target (or be the object's own SetActive); for a path
    // found later, on some registered component type (of the given type, when one is named).
    if (late && call.op != "SetActive") {
      bool known = false;
      for (const TypeInfo* type : ctx.engine->registry().all())
        if ((call.component.empty() || type->name == call.component) && type->findOp(call.op)) known = true;
      if (!known)
        return Status::error(at + "no " + (call.component.empty() ? "component type" : eng::cutText(call.component)) +
                             " has the operation " + eng::quoted(call.op));
    } else if (call.op != "SetActive") {
      bool found = false;
      std::vector<std::string> ops{"SetActive"};
      for (const auto& comp : t->components())
        if (call.component.empty() || comp->type().name == call.component) {
          if (comp->type().findOp(call.op)) found = true;
          for (const OpInfo& op : comp->type().ops) ops.push_back(op.name);
        }
      if (!found)
        return Status::error(at + eng::quoted(path) + " has no " +
                             (call.component.empty() ? "component" : eng::cutText(call.component)) + " with operation " +
                             eng::quoted(call.op) + suggestion(call.op, ops));
    }
    calls.push_back(std::move(call));
  }
  e.calls = std::move(calls);
  if (!e.copying_) e.copy_ = e.calls;  // room for the invokes' copy, taken with the load
  return {};
}

}  // namespace eng
