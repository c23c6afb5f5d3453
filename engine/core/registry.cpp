// Look-ups of the component registry and shared field conversions.
#include "engine/core/registry.h"

#include <cassert>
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

namespace {
std::string outsideLimits(const FieldInfo& f, double x) {
  std::ostringstream out;
  if (f.min && x < *f.min) out << "below the lower limit " << *f.min;
  else if (f.max && x > *f.max) out << "above the upper limit " << *f.max;
  return out.str();
}
}  // namespace

std::string FieldInfo::checkLimits(const Json& v) const {
  if (perNumber && v.is_array()) {
    for (const Json& n : v)
      if (n.is_number())
        if (auto err = outsideLimits(*this, n.get<double>()); !err.empty()) return err;
    return {};
  }
  double x;
  if (v.is_number()) x = v.get<double>();
  else if (v.is_array()) x = static_cast<double>(v.size());
  else if (v.is_string()) x = static_cast<double>(v.get_ref<const std::string&>().size());
  else return {};
  return outsideLimits(*this, x);
}

std::string readFloat(const Json& j, float& out) {
  if (!j.is_number()) return "expected a number";
  const double d = j.get<double>();
  if (!std::isfinite(d)) return "expected a finite number";
  if (std::fabs(d) > FLT_MAX) return "outside the range of a float";
  out = static_cast<float>(d);
  return {};
}

std::string readNumbers(const Json& j, size_t n, float* out) {
  if (!j.is_array() || j.size() != n) return "expected an array of " + std::to_string(n) + " numbers";
  float t[4];
  assert(n <= 4 && "vectors of up to four numbers");
  for (size_t i = 0; i < n; ++i) {
    if (!j[i].is_number()) return "expected an array of " + std::to_string(n) + " numbers";
    if (auto e = readFloat(j[i], t[i]); !e.empty()) return "element " + std::to_string(i) + ": " + e;
  }
  std::copy(t, t + n, out);
  return {};
}

}  // namespace eng
