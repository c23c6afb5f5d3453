// Nearest names by edit distance, for error lines about unknown names.
#include "engine/core/suggest.h"

#include <algorithm>
#include <cctype>

namespace eng {

namespace {

char fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool containsFolded(std::string_view hay, std::string_view needle) {
  if (needle.empty() || needle.size() > hay.size()) return false;
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                     [](char x, char y) { return fold(x) == fold(y); }) != hay.end();
}

std::string quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The words of a name, lower case: split at case changes, digits and other characters, so
// "lightBuzz" is "light" and "buzz" and "Floor_Tile2" is "floor" and "tile".
std::vector<std::string> wordsOf(std::string_view name) {
  std::vector<std::string> out;
  std::string word;
  auto flush = [&] {
    if (word.size() >= 3) out.push_back(word);
    word.clear();
  };
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (std::isupper(c) && !word.empty() && !std::isupper(static_cast<unsigned char>(name[i - 1]))) flush();
    if (std::isalpha(c)) word += fold(static_cast<char>(c));
    else flush();
  }
  flush();
  return out;
}

bool shareAWord(std::string_view a, std::string_view b) {
  const std::vector<std::string> wa = wordsOf(a), wb = wordsOf(b);
  for (const std::string& x : wa)
    if (std::find(wb.begin(), wb.end(), x) != wb.end()) return true;
  return false;
}

}  // namespace

size_t nameDistance(std::string_view a, std::string_view b, size_t limit) {
  const size_t diff = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (diff > limit) return limit + 1;
  // Three rows of the optimal-string-alignment table.
  std::vector<size_t> before(b.size() + 1), prev(b.size() + 1), row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    size_t best = row[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = fold(a[i - 1]) == fold(b[j - 1]) ? 0 : 1;
      row[j] = std::min({prev[j] + 1, row[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) && fold(a[i - 2]) == fold(b[j - 1]))
        row[j] = std::min(row[j], before[j - 2] + 1);
      best = std::min(best, row[j]);
    }
    if (best > limit) return limit + 1;
    std::swap(before, prev);
    std::swap(prev, row);
  }
  return std::min(prev[b.size()], limit + 1);
}

std::vector<std::string> nearestNames(std::string_view name, const std::vector<std::string>& known, size_t max) {
  // A third of the name's length, at least one edit and at most four.
  const size_t limit = std::clamp<size_t>(name.size() / 3, 1, 4);
  std::vector<std::pair<size_t, const std::string*>> found;
  for (const std::string& k : known) {
    size_t d = nameDistance(name, k, limit);
    // A name the designer shortened or lengthened ("Door" for "Door_Left") counts as near,
    // after every one that is near in spelling. Single letters match too much to count.
    // Then one that shares a word with it ("lampBuzz" for "lightBuzz").
    if (d > limit && std::min(name.size(), k.size()) >= 3 && (containsFolded(k, name) || containsFolded(name, k)))
      d = limit + 1;
    else if (d > limit && shareAWord(name, k))
      d = limit + 2;
    else if (d > limit)
      continue;
    found.emplace_back(d, &k);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& [d, k] : found) {
    if (out.size() == max) break;
    if (std::find(out.begin(), out.end(), *k) == out.end()) out.push_back(*k);
  }
  return out;
}

std::string suggestion(std::string_view name, const std::vector<std::string>& known) {
  const std::vector<std::string> near = nearestNames(name, known);
  if (!near.empty()) {
    std::string out = "; did you mean ";
    for (size_t i = 0; i < near.size(); ++i) {
      if (i > 0) out += i + 1 == near.size() ? " or " : ", ";
      out += quote(near[i]);
    }
    return out + "?";
  }
  if (known.empty()) return ", and none exist";
  if (known.size() > kListWhole) return {};
  std::string out = "; the choices are ";
  for (size_t i = 0; i < known.size(); ++i) out += (i ? ", " : "") + quote(known[i]);
  return out;
}

}  // namespace eng
