// Look-ups of the component registry and shared field conversions.
#include "engine/core/registry.h"

#include <sstream>

namespace eng {

const char* argKindName(ArgKind k) {
  switch (k) {
    case ArgKind::None: return "none";
    case ArgKind::Text: return "text";
    case ArgKind::Number: return "number";
    case ArgKind::Bool: return "bool";
  }
  return "?";
}

const OpInfo* TypeInfo::findOp(std::string_view n) const {
  for (const auto& o : ops)
    if (o.name == n) return &o;
  return nullptr;
}

const FieldInfo* TypeInfo::findField(std::string_view n) const {
  for (const auto& f : fields)
    if (f.name == n) return &f;
  return nullptr;
}

std::string LoadCheck::operator()(const Component& c) const {
  const std::optional<std::string> detail = problem(c);
  if (!detail) return {};
  return field + ": " + requirement + *detail;
}

std::string FieldInfo::checkLimits(const Json& v) const {
  double x;
  if (v.is_number()) x = v.get<double>();
  else if (v.is_array() || v.is_string()) x = static_cast<double>(v.size());
  else return {};
  if (v.is_string()) x = static_cast<double>(v.get<std::string>().size());
  std::ostringstream out;
  if (min && x < *min) out << "below the lower limit " << *min;
  else if (max && x > *max) out << "above the upper limit " << *max;
  return out.str();
}

std::string readNumbers(const Json& j, size_t n, float* out) {
  if (!j.is_array() || j.size() != n) return "expected an array of " + std::to_string(n) + " numbers";
  for (size_t i = 0; i < n; ++i) {
    if (!j[i].is_number()) return "expected an array of " + std::to_string(n) + " numbers";
    const double d = j[i].get<double>();
    if (!std::isfinite(d)) return "expected finite numbers";
    out[i] = static_cast<float>(d);
  }
  return {};
}

Registry& Registry::global() {
  static Registry r;
  return r;
}

}  // namespace eng
