// Look-ups of the component registry and shared field conversions.
#include "engine/core/registry.h"

#include <cxxabi.h>

#include <cassert>
#include <cstdlib>
#include <sstream>

#include "engine/core/describe.h"

namespace eng {

// Finds operations and fields by name, records component types, and turns JSON numbers into
// floats. Failures are returned as Status text rather than thrown, and each layer adds its own
// context: readNumbers puts the element index before readFloat's message, and a load check puts
// its field name first. A refused registration is only stored by add, so it stays unnoticed until
// status() is asked.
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

namespace {
// A C++ type's name as written in the source ("world::Lamp"), for the refusal's line.
std::string className(const std::type_info& cls) {
  int status = 0;
  char* name = abi::__cxa_demangle(cls.name(), nullptr, nullptr, &status);
  // The text is copied before the free below, since the demangler's buffer comes from malloc; if
  // demangling fails, the raw name is used.
  std::string out = status == 0 && name ? name : cls.name();
  std::free(name);
  return out;
}
}  // namespace

void Registry::add(const TypeInfo& info, const std::type_info& cls) {
  auto it = byName_.find(info.name);
  if (it == byName_.end()) {
    // Only pointers are kept, so both objects must outlive the registry.
    byName_.emplace(info.name, Held{&info, &cls});
    order_.push_back(&info);
    return;
  }
  // Compares the type_info objects by value, as one type may have several at different addresses.
  // A later clash never overwrites the first.
  if (*it->second.cls == cls || !refused_.empty()) return;
  refused_ = "component types: \"" + info.name + "\" is the name of " + className(*it->second.cls) +
             " already; " + className(cls) + " cannot be registered under it (give it a name of its own)";
}

Status Registry::status() const { return refused_.empty() ? Status() : Status::error(refused_); }

Status LoadCheck::operator()(const Component& c) const {
  const std::optional<std::string> detail = problem(c);
  if (!detail) return {};
  return Status::error(field + ": " + requirement + *detail);
}

Status FieldInfo::checkLimit(double x) const {
  std::ostringstream out;
  // Limits are inclusive: with a maximum of 1, 1 passes and 1.5 gives "above the upper limit 1".
  if (min && x < *min) out << "below the lower limit " << *min;
  else if (max && x > *max) out << "above the upper limit " << *max;
  else return {};
  return Status::error(out.str());
}

Status readFloat(const Json& j, float& out) {
  if (!j.is_number()) return Status::error("expected a number");
  const double d = j.get<double>();
  if (!std::isfinite(d)) return Status::error("expected a finite number");
  // Must precede the cast: 1e39 is a finite double, but converting it to float is undefined.
  if (std::fabs(d) > FLT_MAX) return Status::error("outside the range of a float");
  out = static_cast<float>(d);
  return {};
}

Status readNumbers(const Json& j, size_t n, float* out) {
  const auto shape = [n] { return Status::error("expected an array of " + std::to_string(n) + " numbers"); };
  if (!j.is_array() || j.size() != n) return shape();
  // Collects the numbers here first, so a bad third element leaves `out` untouched.
  float t[4];
  assert(n <= 4 && "vectors of up to four numbers");
  for (size_t i = 0; i < n; ++i) {
    if (!j[i].is_number()) return shape();
    if (Status e = readFloat(j[i], t[i]); !e.ok())
      return Status::error("element " + std::to_string(i) + ": " + e.message());
  }
  std::copy(t, t + n, out);
  return {};
}

}  // namespace eng
