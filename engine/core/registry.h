// The registry of component types: each type's designer fields, run-time state and
// public operations by name. One registry serves scene files, UI and event bindings,
// host messages, scenario calls, the component reference and state dumps. Descriptions are
// built with TypeBuilder (engine/core/describe.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/core/status.h"
#include "engine/core/value.h"

namespace eng {

class Component;
struct TypeInfo;
using Json = nlohmann::json;
/// What a field conversion needs from its surroundings (engine/core/describe.h).
struct FieldContext;
/// Conversions of one C++ field type between JSON and the field; specialised per type in
/// engine/core/describe.h (plain types, references, events) and engine/media/fields.h.
/// fromJson converts into its argument and returns an error naming what was wrong (without
/// the value); callers convert into a copy, so a refused value is never seen.
template <class T, class Enable = void>
struct FieldTraits;
template <class T>
const TypeInfo& typeOf();

enum class FieldAccess { Designer, State };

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

}  // namespace eng
