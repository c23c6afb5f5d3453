// The registry of component types: each type's designer fields, run-time state and
// public operations by name. One registry serves scene files, UI and event bindings,
// host messages, scenario calls, the component reference and state dumps.
#pragma once

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/status.h"
#include "engine/core/value.h"

namespace eng {

class Component;
class GameObject;
using Json = nlohmann::json;

/// What a field conversion needs from its surroundings: paths of objects for dumps,
/// object lookup by path for scene files, and the copy map while spawning a template.
class Engine;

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

/// Conversions of one C++ field type; specialised per type (see the end of this header
/// and object.h). fromJson converts into its argument and returns an error naming what was
/// wrong (without the value); callers convert into a copy, so a refused value is never seen.
template <class T, class Enable = void>
struct FieldTraits;

enum class FieldAccess { Designer, State };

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

struct FieldInfo {
  std::string name;
  std::string typeName;
  FieldAccess access = FieldAccess::Designer;
  std::optional<double> min, max;  ///< Limits of the level's data, for numbers and lengths.
  std::string note;                ///< One line for the reference where the name alone misleads.
  std::string unit;                ///< What a number of the field counts ("metres", "game seconds").
  /// The field's type has something to hold limits against: a number, each number of a
  /// vector, or the length of a text or an array.
  bool limitable = false;
  std::function<Json(const Component&, const FieldContext&)> get;
  /// Converts a JSON value into a copy of the field, checks the copy against the limits and
  /// only then assigns it. Empty for computed properties.
  std::function<Status(const FieldInfo&, Component&, const Json&, const FieldContext&)> convert;
  std::function<void(const Component&, Component&, const FieldContext&)> copy;

  bool settable() const { return static_cast<bool>(convert); }
  /// Sets the field from JSON; on error (conversion or limits) the component keeps its value.
  /// The message names what was wrong, not the field or the value.
  Status set(Component& c, const Json& v, const FieldContext& ctx) const { return convert(*this, c, v, ctx); }
  /// One number against the limits.
  Status checkLimit(double x) const;
  /// A converted value against the limits (see `limitable`).
  template <class M>
  Status checkLimits(const M& v) const;
};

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

struct OpInfo {
  std::string name;
  ArgKind arg = ArgKind::None;
  std::function<void(Component&, const Arg&)> call;
};

/// A requirement on a loaded component and the scene around it, run once the whole scene has
/// been loaded. The reference lists `field` and `requirement`, and the load error is made of
/// the same two texts, so what the reference states is what the check enforces.
struct LoadCheck {
  std::string field;        ///< The field the error names: the one the designer changes.
  std::string requirement;  ///< One line: what the scene must give.
  /// A scene that breaks it still loads, with a warning line: it plays, but likely not as meant.
  bool warning = false;
  /// Empty when the requirement is met; otherwise a detail (may be empty) for the error.
  std::function<std::optional<std::string>(const Component&)> problem;

  /// The load error, "<field>: <requirement><detail>", or success when the requirement is met.
  Status operator()(const Component& c) const;
};

namespace detail {
struct StepRunners;
}

struct TypeInfo {
  std::string name;
  std::function<std::unique_ptr<Component>()> create;  ///< Empty for abstract types.
  std::vector<FieldInfo> fields;
  std::vector<OpInfo> ops;
  bool hasUpdate = false, hasFixedUpdate = false, hasLateUpdate = false;
  /// The type handles trigger contacts (enter, stay or exit) or mover hits: objects without
  /// such a component are not told of them at all.
  bool hasContactHandlers = false;
  /// Checks of a loaded component against the limits of the level's data (its fields and
  /// the scene around it), in the order they run; the first one not met is the load error.
  std::vector<LoadCheck> checks;
  /// The type's own step loops (set by typeOf<T>()); nullptr for a description made by hand.
  const detail::StepRunners* steps = nullptr;

  const OpInfo* findOp(std::string_view n) const;
  const FieldInfo* findField(std::string_view n) const;
};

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
}  // namespace detail

/// The type description of component type T, built once from T::kTypeName and T::describe.
template <class T>
const TypeInfo& typeOf();

/// Every registered component type by name, in registration order.
class Registry {
 public:
  /// Registers T under T::kTypeName. Adding T again changes nothing. A name that another C++
  /// type holds already is refused: the first holder keeps it, and `status()` names both, so
  /// that every scene load and the game's start fail with that line (a scene would otherwise
  /// meet the first type's fields under the second's name).
  template <class T>
  const TypeInfo& add() {
    const TypeInfo& info = typeOf<T>();
    add(info, typeid(T));
    return info;
  }
  const TypeInfo* find(std::string_view name) const {
    auto it = byName_.find(std::string(name));
    return it == byName_.end() ? nullptr : it->second.info;
  }
  const std::vector<const TypeInfo*>& all() const { return order_; }
  /// The first refused registration, as an error naming the name and both C++ types; ok when none.
  [[nodiscard]] Status status() const;

 private:
  struct Held {
    const TypeInfo* info;
    const std::type_info* cls;
  };
  void add(const TypeInfo& info, const std::type_info& cls);
  std::map<std::string, Held> byName_;
  std::vector<const TypeInfo*> order_;
  std::string refused_;  // the first refusal's line
};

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

}  // namespace eng
