// Readable names for the rows of a table test: ctest lists "Table/Suite.Case/a_bad_row"
// instead of "Table/Suite.Case/3", so a failing row names itself. Header only, so that every
// test executable can use it, the engine's included.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace support {

/// A test name made of `text`: each run of characters other than ASCII letters and digits
/// becomes one underscore, none at either end, and a minus sign (a '-' before a digit, not
/// after a letter or digit) becomes "minus": "down shift" gives "down_shift", "[1, -0.5]"
/// gives "1_minus0_5", "2024-03-04" gives "2024_03_04". A text with no letter or digit gives "_".
inline std::string caseName(std::string_view text) {
  const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  std::string out;
  bool gap = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool sign = c == '-' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9' &&
                      (i == 0 || !alnum(text[i - 1]));
    if (!alnum(c) && !sign) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += '_';
    gap = false;
    out += sign ? "minus" : std::string(1, c);
  }
  return out.empty() ? "_" : out;
}

/// A number as part of a name: 1.72 gives "1_72", -20 gives "minus20".
inline std::string numberName(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", x);
  return caseName(text);
}

/// The name generator for rows that carry their own `name`:
/// `INSTANTIATE_TEST_SUITE_P(Table, T, ::testing::Values(...), support::ByName{})`.
struct ByName {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    return caseName(info.param.name);
  }
};

/// The name generator for rows that are a text themselves (a line, a file name, a mesh name).
struct ByText {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    return caseName(info.param);
  }
};

/// The name generator for rows whose text is another member: `support::byMember(&Case::what)`.
template <class P, class M>
auto byMember(M P::*member) {
  return [member](const ::testing::TestParamInfo<P>& info) { return caseName(info.param.*member); };
}

}  // namespace support
