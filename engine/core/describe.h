// Building a component type's description: TypeBuilder, which `describe` functions use to
// list designer fields, state, operations and load checks, and the conversions between field
// types and JSON. Included by the sources that define `describe`; each such source also
// instantiates `typeOf` for its types, so headers that only declare components stay light.
#pragma once

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"
#include "engine/core/sequence.h"

namespace eng {

/// What a field conversion needs from its surroundings: paths of objects for dumps,
/// object lookup by path for scene files, and the copy map while spawning a template.
struct FieldContext {
  Engine* engine = nullptr;  ///< For look-ups of clips and materials by name.
  std::function<GameObject*(const std::string&)> resolve;
  /// For an error about a path that `resolve` did not find: the nearest paths ("; did you
  /// mean ...?"), or empty.
  std::function<std::string(const std::string&)> nearPaths;
  std::function<std::string(const GameObject*)> pathOf;
  const std::unordered_map<const GameObject*, GameObject*>* remap = nullptr;
  /// Remaps an object of a copied template to its copy; others stay as they are.
  GameObject* mapped(GameObject* o) const {
    if (!remap || !o) return o;
    auto it = remap->find(o);
    return it == remap->end() ? o : it->second;
  }
};

namespace detail {
template <class M>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {};
/// A field type that holds a value and tells its owner of each change (a collider's shape
/// fields): the registry reads, converts, limits and copies the value it holds, and writes it
/// back through the type's assignment, so that the change is reported.
template <class M>
struct FieldValue {
  using type = M;
};
template <class M>
  requires requires { typename M::ReportedValue; }
struct FieldValue<M> {
  using type = typename M::ReportedValue;
};
template <class M>
inline constexpr bool hasLimits = (std::is_arithmetic_v<M> && !std::is_same_v<M, bool>) || std::is_same_v<M, Vec3> ||
                                  std::is_same_v<M, Vec2> || std::is_same_v<M, std::string> || IsVector<M>::value;
}  // namespace detail

template <class M>
Status FieldInfo::checkLimits(const M& v) const {
  if constexpr (std::is_same_v<M, Vec3>) {
    for (int i = 0; i < 3; ++i)
      if (Status s = checkLimit(v[i]); !s.ok()) return s;
    return {};
  } else if constexpr (std::is_same_v<M, Vec2>) {
    for (int i = 0; i < 2; ++i)
      if (Status s = checkLimit(v[i]); !s.ok()) return s;
    return {};
  } else if constexpr (std::is_same_v<M, std::string> || detail::IsVector<M>::value) {
    return checkLimit(static_cast<double>(v.size()));
  } else if constexpr (detail::hasLimits<M>) {
    return checkLimit(static_cast<double>(v));
  } else {
    return {};
  }
}

/// Options of a field just declared: limits of what the component can work with.
class FieldOptions {
 public:
  explicit FieldOptions(FieldInfo& f) : f_(f) {}
  FieldOptions& min(double v) {
    assert(f_.limitable && "limits apply to numbers, vectors, texts and arrays");
    f_.min = v;
    return *this;
  }
  FieldOptions& max(double v) {
    assert(f_.limitable && "limits apply to numbers, vectors, texts and arrays");
    f_.max = v;
    return *this;
  }
  /// A line the reference prints beside the field (how the game uses the value).
  FieldOptions& note(std::string text) { f_.note = std::move(text); return *this; }
  /// What the field's numbers count, for the reference: "metres", "degrees", "game seconds"
  /// (scaled time, which stands still while the game is frozen), "real seconds", ...
  FieldOptions& unit(std::string text) { f_.unit = std::move(text); return *this; }

 private:
  FieldInfo& f_;
};

template <class T>
class TypeBuilder {
 public:
  explicit TypeBuilder(TypeInfo& info) : info_(info) {}

  /// A designer field: loadable from scene files, copied with templates, dumped.
  template <class M, class C>
    requires std::is_base_of_v<C, T>
  FieldOptions field(std::string name, M C::*member) {
    return add(std::move(name), member, FieldAccess::Designer);
  }
  /// Run-time state: read-only for scene files, listed and dumped.
  template <class M, class C>
    requires std::is_base_of_v<C, T>
  FieldOptions state(std::string name, M C::*member) {
    return add(std::move(name), member, FieldAccess::State);
  }
  /// A read-only computed property, dumped at the moment of the dump.
  template <class F>
  void property(std::string name, F getter) {
    using R = std::decay_t<std::invoke_result_t<F, const T&>>;
    FieldInfo f;
    f.name = std::move(name);
    f.typeName = FieldTraits<R>::name();
    f.access = FieldAccess::State;
    f.get = [getter](const Component& c, const FieldContext& ctx) {
      return FieldTraits<R>::toJson(getter(static_cast<const T&>(c)), ctx);
    };
    info_.fields.push_back(std::move(f));
  }

  /// A requirement checked when a scene has been loaded. `field` names the field that the
  /// error points at; `requirement` is the one line that the reference lists and the error
  /// quotes. `test` returns either a bool, true when met, or a text: empty when met, else a
  /// detail appended to the requirement in the error (such as ", but 3 are").
  template <class F>
  void check(std::string field, std::string requirement, F test) {
    using R = std::invoke_result_t<F, const T&>;
    static_assert(std::is_same_v<R, bool> || std::is_convertible_v<R, std::string>,
                  "a check returns a bool (met) or a text (empty when met)");
    LoadCheck c;
    c.field = std::move(field);
    c.requirement = std::move(requirement);
    c.problem = [test](const Component& comp) -> std::optional<std::string> {
      if constexpr (std::is_same_v<R, bool>) {
        if (test(static_cast<const T&>(comp))) return std::nullopt;
        return std::string();
      } else {
        std::string detail = test(static_cast<const T&>(comp));
        if (detail.empty()) return std::nullopt;
        return detail;
      }
    };
    info_.checks.push_back(std::move(c));
  }

  /// Like check, but a scene that breaks it loads with a warning line instead of failing:
  /// for what is allowed yet most likely a mistake (a mesh that draws nothing).
  template <class F>
  void warn(std::string field, std::string requirement, F test) {
    check(std::move(field), std::move(requirement), std::move(test));
    info_.checks.back().warning = true;
  }

  /// An operation by name; the member function takes nothing, a text, a number or a bool.
  template <class Fn>
  void op(std::string name, Fn fn) {
    OpInfo o;
    o.name = std::move(name);
    bindOp(o, fn);
    info_.ops.push_back(std::move(o));
  }

 private:
  template <class M, class C>
  FieldOptions add(std::string name, M C::*member, FieldAccess access) {
    using V = typename detail::FieldValue<M>::type;
    using Traits = FieldTraits<V>;
    FieldInfo f;
    f.name = std::move(name);
    f.typeName = Traits::name();
    f.access = access;
    f.limitable = detail::hasLimits<V>;
    f.get = [member](const Component& c, const FieldContext& ctx) {
      return Traits::toJson(static_cast<const V&>(static_cast<const T&>(c).*member), ctx);
    };
    f.convert = [member](const FieldInfo& self, Component& c, const Json& j, const FieldContext& ctx) -> Status {
      M& field = static_cast<T&>(c).*member;
      // A copy keeps what the conversion does not write (an event's listeners).
      V value = static_cast<const V&>(field);
      if (Status s = Traits::fromJson(value, j, ctx); !s.ok()) return s;
      if (Status s = self.checkLimits(value); !s.ok()) return s;
      field = std::move(value);
      return {};
    };
    f.copy = [member](const Component& from, Component& to, const FieldContext& ctx) {
      M& dst = static_cast<T&>(to).*member;
      if constexpr (std::is_same_v<M, V>) {
        dst = static_cast<const T&>(from).*member;
        Traits::remap(dst, ctx);
      } else {
        V value = static_cast<const V&>(static_cast<const T&>(from).*member);
        Traits::remap(value, ctx);
        dst = std::move(value);
      }
    };
    info_.fields.push_back(std::move(f));
    return FieldOptions(info_.fields.back());
  }

  void bindOp(OpInfo& o, void (T::*fn)()) {
    o.arg = ArgKind::None;
    o.call = [fn](Component& c, const Arg&) { (static_cast<T&>(c).*fn)(); };
  }
  void bindOp(OpInfo& o, void (T::*fn)(bool)) {
    o.arg = ArgKind::Bool;
    o.call = [fn](Component& c, const Arg& a) {
      (static_cast<T&>(c).*fn)(std::holds_alternative<bool>(a) && std::get<bool>(a));
    };
  }
  void bindOp(OpInfo& o, void (T::*fn)(float)) {
    o.arg = ArgKind::Number;
    o.call = [fn](Component& c, const Arg& a) {
      // Clamped first: a double beyond a float's range has no float value to convert to.
      (static_cast<T&>(c).*fn)(std::holds_alternative<double>(a)
                                   ? static_cast<float>(std::clamp(std::get<double>(a), -double(FLT_MAX), double(FLT_MAX)))
                                   : 0.0f);
    };
  }
  void bindOp(OpInfo& o, void (T::*fn)(int)) {
    o.arg = ArgKind::Number;
    o.call = [fn](Component& c, const Arg& a) {
      const double d = std::holds_alternative<double>(a) ? std::get<double>(a) : 0.0;
      (static_cast<T&>(c).*fn)(std::isfinite(d) ? static_cast<int>(std::clamp(d, -2147483648.0, 2147483647.0)) : 0);
    };
  }
  void bindOp(OpInfo& o, void (T::*fn)(std::string)) {
    o.arg = ArgKind::Text;
    o.call = [fn](Component& c, const Arg& a) {
      (static_cast<T&>(c).*fn)(std::holds_alternative<std::string>(a) ? std::get<std::string>(a) : std::string());
    };
  }
  void bindOp(OpInfo& o, void (T::*fn)(const std::string&)) {
    o.arg = ArgKind::Text;
    o.call = [fn](Component& c, const Arg& a) {
      static const std::string empty;
      (static_cast<T&>(c).*fn)(std::holds_alternative<std::string>(a) ? std::get<std::string>(a) : empty);
    };
  }

  TypeInfo& info_;
};

namespace detail {
// A type overrides a step when &T::step no longer names the base's declaration.
template <class T, class Base, class M>
constexpr bool overrides(M) {
  return !std::is_same_v<M, void (Base::*)()>;
}

template <class T>
TypeInfo describeType() {
  TypeInfo t;
  t.name = T::kTypeName;
  if constexpr (!std::is_abstract_v<T>) t.create = [] { return std::unique_ptr<Component>(new T()); };
  t.hasUpdate = overrides<T, Component>(&T::update);
  t.hasFixedUpdate = overrides<T, Component>(&T::fixedUpdate);
  t.hasLateUpdate = overrides<T, Component>(&T::lateUpdate);
  t.hasContactHandlers = !std::is_same_v<decltype(&T::onTriggerEnter), decltype(&Component::onTriggerEnter)> ||
                         !std::is_same_v<decltype(&T::onTriggerStay), decltype(&Component::onTriggerStay)> ||
                         !std::is_same_v<decltype(&T::onTriggerExit), decltype(&Component::onTriggerExit)> ||
                         !std::is_same_v<decltype(&T::onMoverHit), decltype(&Component::onMoverHit)>;
  TypeBuilder<T> b(t);
  if constexpr (requires { T::describe(b); }) T::describe(b);
  return t;
}

template <class T, StepKind K, bool Exact>
void stepRange(std::vector<Component*>& list, size_t begin, size_t end) {
  // The components of a type lie side by side in their pool, mostly in the order of the list;
  // asking for the one a few places ahead (both of its cache lines) still saves a little past
  // the caches, and covers lists whose order the pool's reused places have broken.
  constexpr size_t kAhead = 32;
  for (size_t i = begin; i < end; ++i) {
    if (i + kAhead < end) {
      const char* ahead = reinterpret_cast<const char*>(list[i + kAhead]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
    Component* c = list[i];
    if (!c->runnable_) [[unlikely]]
      continue;
    if (!c->started_) [[unlikely]] {
      c->started_ = true;
      c->start();
      if (!c->runnable_) continue;
    }
    T* t = static_cast<T*>(c);
    // With the exact type known, a qualified call needs no dispatch and can be inlined.
    if constexpr (K == StepKind::Update) {
      if constexpr (Exact) t->T::update();
      else t->update();
    } else if constexpr (K == StepKind::Fixed) {
      if constexpr (Exact) t->T::fixedUpdate();
      else t->fixedUpdate();
    } else {
      if constexpr (Exact) t->T::lateUpdate();
      else t->lateUpdate();
    }
  }
}

template <class T>
StepRunners stepRunnersFor() {
  if constexpr (std::is_abstract_v<T>) {
    return virtualStepRunners();
  } else {
    return {&stepRange<T, StepKind::Update, true>, &stepRange<T, StepKind::Fixed, true>,
            &stepRange<T, StepKind::Late, true>, &typeid(T)};
  }
}

// A type description together with its step loops, registered once it has its address.
struct RegisteredType {
  TypeInfo info;
  StepRunners steps;
  RegisteredType(TypeInfo t, StepRunners s) : info(std::move(t)), steps(s) { info.steps = &steps; }
  RegisteredType(const RegisteredType&) = delete;  // info points at its own steps
};
}  // namespace detail

template <class T>
const TypeInfo& typeOf() {
  static const detail::RegisteredType registered(detail::describeType<T>(), detail::stepRunnersFor<T>());
  return registered.info;
}

// ---- Conversions of plain field types -------------------------------------------

/// Reads a JSON number that a float holds (finite, within the float range); leaves `out`
/// unchanged on error.
Status readFloat(const Json& j, float& out);

template <>
struct FieldTraits<bool> {
  static const char* name() { return "bool"; }
  static Json toJson(bool v, const FieldContext&) { return v; }
  static Status fromJson(bool& v, const Json& j, const FieldContext&) {
    if (!j.is_boolean()) return Status::error("expected a bool");
    v = j.get<bool>();
    return {};
  }
  static void remap(bool&, const FieldContext&) {}
};

template <class T>
struct FieldTraits<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
  static const char* name() { return std::is_integral_v<T> ? "int" : "float"; }
  static Json toJson(T v, const FieldContext&) { return v; }
  static Status fromJson(T& v, const Json& j, const FieldContext&) {
    if constexpr (std::is_integral_v<T>) {
      if (!j.is_number_integer()) return Status::error("expected an integer");
      // JSON integers arrive as int64 or uint64: compare before narrowing, never wrap.
      const bool fits = j.is_number_unsigned() ? std::in_range<T>(j.get<uint64_t>()) : std::in_range<T>(j.get<int64_t>());
      if (!fits)
        return Status::error("expected an integer from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
                             std::to_string(std::numeric_limits<T>::max()));
      v = j.get<T>();
    } else {
      if (!j.is_number()) return Status::error("expected a number");
      float f;
      if (Status e = readFloat(j, f); !e.ok()) return e;
      v = static_cast<T>(f);
    }
    return {};
  }
  static void remap(T&, const FieldContext&) {}
};

template <>
struct FieldTraits<std::string> {
  static const char* name() { return "text"; }
  static Json toJson(const std::string& v, const FieldContext&) { return v; }
  static Status fromJson(std::string& v, const Json& j, const FieldContext&) {
    if (!j.is_string()) return Status::error("expected a text");
    v = j.get<std::string>();
    return {};
  }
  static void remap(std::string&, const FieldContext&) {}
};

/// A JSON value as it is (dumps of computed properties).
template <>
struct FieldTraits<Json> {
  static const char* name() { return "json"; }
  static Json toJson(const Json& v, const FieldContext&) { return v; }
  static Status fromJson(Json& v, const Json& j, const FieldContext&) {
    v = j;
    return {};
  }
  static void remap(Json&, const FieldContext&) {}
};

/// Reads a JSON array of exactly n numbers, each one that a float holds.
Status readNumbers(const Json& j, size_t n, float* out);

template <>
struct FieldTraits<Vec3> {
  static const char* name() { return "vector3"; }
  static Json toJson(const Vec3& v, const FieldContext&) { return Json::array({v.x, v.y, v.z}); }
  static Status fromJson(Vec3& v, const Json& j, const FieldContext&) {
    float t[3];
    if (Status e = readNumbers(j, 3, t); !e.ok()) return e;
    v = {t[0], t[1], t[2]};
    return {};
  }
  static void remap(Vec3&, const FieldContext&) {}
};

template <>
struct FieldTraits<Vec2> {
  static const char* name() { return "vector2"; }
  static Json toJson(const Vec2& v, const FieldContext&) { return Json::array({v.x, v.y}); }
  static Status fromJson(Vec2& v, const Json& j, const FieldContext&) {
    float t[2];
    if (Status e = readNumbers(j, 2, t); !e.ok()) return e;
    v = {t[0], t[1]};
    return {};
  }
  static void remap(Vec2&, const FieldContext&) {}
};

/// Rotations are written as Euler angles in degrees (z, then x, then y).
template <>
struct FieldTraits<Quat> {
  static const char* name() { return "rotation"; }
  static Json toJson(const Quat& q, const FieldContext&) {
    const Vec3 e = toEulerDegrees(q);
    return Json::array({e.x, e.y, e.z});
  }
  static Status fromJson(Quat& q, const Json& j, const FieldContext&) {
    float t[3];
    if (Status e = readNumbers(j, 3, t); !e.ok()) return e;
    q = eulerDegrees({t[0], t[1], t[2]});
    return {};
  }
  static void remap(Quat&, const FieldContext&) {}
};

template <>
struct FieldTraits<Color> {
  static const char* name() { return "color"; }
  static Json toJson(const Color& c, const FieldContext&) { return Json::array({c.r, c.g, c.b, c.a}); }
  static Status fromJson(Color& c, const Json& j, const FieldContext&) {
    float t[4] = {0, 0, 0, 1};
    if (!j.is_array() || (j.size() != 3 && j.size() != 4)) return Status::error("expected [r, g, b] or [r, g, b, a]");
    if (Status e = readNumbers(j, j.size(), t); !e.ok()) return e;
    c = {t[0], t[1], t[2], t[3]};
    return {};
  }
  static void remap(Color&, const FieldContext&) {}
};

template <class E>
struct FieldTraits<std::vector<E>> {
  static std::string nameStore() { return std::string("array of ") + FieldTraits<E>::name(); }
  static const char* name() {
    static const std::string n = nameStore();
    return n.c_str();
  }
  static Json toJson(const std::vector<E>& v, const FieldContext& ctx) {
    Json a = Json::array();
    for (const auto& e : v) a.push_back(FieldTraits<E>::toJson(e, ctx));
    return a;
  }
  static Status fromJson(std::vector<E>& v, const Json& j, const FieldContext& ctx) {
    if (!j.is_array()) return Status::error("expected an array");
    std::vector<E> out(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      if (Status e = FieldTraits<E>::fromJson(out[i], j[i], ctx); !e.ok())
        return Status::error("element " + std::to_string(i) + ": " + e.message());
    }
    v = std::move(out);
    return {};
  }
  static void remap(std::vector<E>& v, const FieldContext& ctx) {
    for (auto& e : v) FieldTraits<E>::remap(e, ctx);
  }
};

// ---- Field conversions of references and events ---------------------------------

/// A handle of a started sequence dumps as whether one was stored (run-time state only).
template <>
struct FieldTraits<SequenceHandle> {
  static const char* name() { return "sequence handle"; }
  static Json toJson(const SequenceHandle& h, const FieldContext&) { return static_cast<bool>(h); }
  static Status fromJson(SequenceHandle&, const Json&, const FieldContext&) { return Status::error("is run-time state"); }
  static void remap(SequenceHandle& h, const FieldContext&) { h = {}; }
};

/// Object references are written as the object's path.
namespace detail {
/// Reads an object reference: null leaves `out` empty, a path must name an object.
inline Status objectAtPath(const Json& j, const FieldContext& ctx, GameObject*& out) {
  out = nullptr;
  if (j.is_null()) return {};
  if (!j.is_string()) return Status::error("expected an object path or null");
  out = ctx.resolve ? ctx.resolve(j.get<std::string>()) : nullptr;
  if (!out)
    return Status::error("no object at path \"" + j.get<std::string>() + "\"" +
                         (ctx.nearPaths ? ctx.nearPaths(j.get<std::string>()) : std::string()));
  return {};
}
}  // namespace detail

template <>
struct FieldTraits<Ref<GameObject>> {
  static const char* name() { return "object"; }
  static Json toJson(const Ref<GameObject>& r, const FieldContext& ctx) {
    GameObject* o = r.get();
    if (!o) return nullptr;
    return ctx.pathOf ? ctx.pathOf(o) : o->path();
  }
  static Status fromJson(Ref<GameObject>& r, const Json& j, const FieldContext& ctx) {
    GameObject* o = nullptr;
    if (Status err = detail::objectAtPath(j, ctx, o); !err.ok()) return err;
    r = o;
    return {};
  }
  static void remap(Ref<GameObject>& r, const FieldContext& ctx) { r = ctx.mapped(r.get()); }
};

/// Component references are written as the path of the object that carries the component.
template <class T>
struct FieldTraits<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
  static const char* name() {
    static const std::string n = std::string("component ") + T::kTypeName;
    return n.c_str();
  }
  static Json toJson(const Ref<T>& r, const FieldContext& ctx) {
    T* c = r.get();
    if (!c) return nullptr;
    return ctx.pathOf ? ctx.pathOf(&c->object()) : c->object().path();
  }
  static Status fromJson(Ref<T>& r, const Json& j, const FieldContext& ctx) {
    GameObject* o = nullptr;
    if (Status err = detail::objectAtPath(j, ctx, o); !err.ok()) return err;
    if (!o) {
      r.reset();
      return {};
    }
    T* c = o->getComponent<T>();
    if (!c) return Status::error("object \"" + j.get<std::string>() + "\" has no " + T::kTypeName);
    r = c;
    return {};
  }
  static void remap(Ref<T>& r, const FieldContext& ctx) {
    T* c = r.get();
    if (!c || !ctx.remap) return;
    GameObject* to = ctx.mapped(&c->object());
    if (to == &c->object()) return;
    // The copy's component of the same type at the same position among its siblings.
    size_t nth = 0;
    for (const auto& other : c->object().components()) {
      if (other.get() == c) break;
      if (dynamic_cast<T*>(other.get())) ++nth;
    }
    for (const auto& other : to->components())
      if (auto* t = dynamic_cast<T*>(other.get()))
        if (nth-- == 0) {
          r = t;
          return;
        }
    r.reset();
  }
};

/// Events are written as [{"target": path, "component": type, "op": name, "arg": value}, ...];
/// {"find": path, ...} in place of "target" looks the path up when the event runs.
template <>
struct FieldTraits<Event> {
  static const char* name() { return "event"; }
  static Json toJson(const Event& e, const FieldContext& ctx);
  static Status fromJson(Event& e, const Json& j, const FieldContext& ctx);
  static void remap(Event& e, const FieldContext& ctx) {
    for (auto& c : e.calls) c.target = ctx.mapped(c.target.get());
  }
};

}  // namespace eng
