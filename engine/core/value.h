// Arguments of operations called by name (scene events, UI bindings, host messages,
// scenario calls): nothing, a text, a number or a bool.
#pragma once

#include <string>
#include <variant>

namespace eng {

using Arg = std::variant<std::monostate, std::string, double, bool>;

enum class ArgKind { None, Text, Number, Bool };

inline ArgKind kindOf(const Arg& a) { return static_cast<ArgKind>(a.index()); }
const char* argKindName(ArgKind k);

}  // namespace eng
