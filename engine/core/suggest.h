// Nearest known names for an error line: what a designer probably meant when a name in a
// scene does not exist ("did you mean ..."), or the whole set when it is small.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace eng {

/// Sets of at most this many names are listed whole rather than searched.
inline constexpr size_t kListWhole = 8;

/// Edit distance (insertions, deletions, substitutions, swaps of neighbours) between `a` and
/// `b`, letters compared without case; stops counting past `limit` (returns limit + 1).
size_t nameDistance(std::string_view a, std::string_view b, size_t limit);

/// The names of `known` nearest to `name`, best first, at most `max`: close in spelling
/// (within about a third of the name's length), or containing it, or contained in it, or
/// sharing a word of three letters or more with it.
std::vector<std::string> nearestNames(std::string_view name, const std::vector<std::string>& known, size_t max = 3);

/// A text to append to an error about the unknown `name`: "; did you mean "x" or "y"?" when
/// some known names are near, otherwise "; the choices are "a", "b"" when `known` holds at
/// most kListWhole names (", none exist" when it is empty), otherwise "" .
std::string suggestion(std::string_view name, const std::vector<std::string>& known);

}  // namespace eng
