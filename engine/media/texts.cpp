// The text table: reading it, and looking a text up with its digits carried over.
#include "engine/media/texts.h"

#include <algorithm>

#include "engine/services/log.h"

namespace eng {

const char* languageCode(Language l) { return l == Language::Chinese ? "zh" : "en"; }

// The match is exact, so "zh_CN" or "ZH" is refused, and `out` keeps its old value on false.
bool parseLanguage(std::string_view code, Language& out) {
  if (code == "zh") out = Language::Chinese;
  else if (code == "en") out = Language::English;
  else return false;
  return true;
}

const char* inputKindName(InputKind k) {
  return k == InputKind::Gamepad ? "gamepad" : k == InputKind::Touch ? "touch" : "keyboard";
}

Language languageFromLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  // The loop returns at the first variable with a value, whatever that value is: LC_ALL "C" gives
  // English even when LANG is "zh_CN.UTF-8".
  for (const char* v : {lcAll, lcMessages, lang})
    if (v && *v) return std::string_view(v).substr(0, 2) == "zh" ? Language::Chinese : Language::English;
  return Language::English;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Letters of any script: ASCII letters and every byte of a multi-byte UTF-8 character.
bool hasLetters(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    // Plain char may be signed, and a byte above 0x7F would then be negative and fail the test
    // below.
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
  });
}

// The text with each run of digits written as one "#".
void pattern(std::string_view s, std::string& out) {
  // `s` must not be a view of `out`, which is emptied before `s` is read.
  out.clear();
  // "Lv 12: 3/10" becomes "Lv #: #/#", so one table entry serves every number. A decimal such as
  // "1.5" is two runs, "#.#".
  for (size_t i = 0; i < s.size(); ++i) {
    if (!isDigit(s[i])) {
      out += s[i];
      continue;
    }
    out += '#';
    while (i + 1 < s.size() && isDigit(s[i + 1])) ++i;
  }
}

size_t hashes(std::string_view s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '#')); }

// `tmpl` with its "#"s replaced, in order, by the digit runs of `from`.
void fill(std::string_view tmpl, std::string_view from, std::string& out) {
  out.clear();
  size_t at = 0;
  // With `tmpl` "第#关" and `from` "Level 12", the "#" skips to "12" and gives "第12关". Runs are
  // taken strictly in order, so a translation cannot swap two numbers. Once they run out, a "#"
  // writes nothing.
  for (char c : tmpl) {
    if (c != '#') {
      out += c;
      continue;
    }
    while (at < from.size() && !isDigit(from[at])) ++at;
    while (at < from.size() && isDigit(from[at])) out += from[at++];
  }
}

}  // namespace

Status TextTable::parse(const Json& doc, TextTable& out) {
  if (!doc.is_object()) return Status::error("expected a JSON object");
  if (!doc.contains("format") || doc["format"] != 1) return Status::error("format: expected 1");
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "format" && it.key() != "texts" && it.key() != "prefixes")
      return Status::error("unknown key " + eng::quoted(it.key()));
  // Everything is gathered here and moved to `out` after the last check, so an early return leaves
  // the caller's table whole.
  TextTable t;
  // Chinese goes into slot 0 and English into slot 1, the order `show` picks its side by.
  auto pairOf = [](const Json& e, const std::string& where, Pair& into) -> Status {
    if (!e.is_object() || !e.contains("zh") || !e.contains("en")) return Status::error(where + "expected {\"zh\": ..., \"en\": ...}");
    if (!e["zh"].is_string() || !e["en"].is_string() || e["zh"].get<std::string>().empty() ||
        e["en"].get<std::string>().empty())
      return Status::error(where + "both texts must be given");
    into = {e["zh"].get<std::string>(), e["en"].get<std::string>()};
    return {};
  };
  auto read = [&](const Json& list, const char* what, bool hints, std::vector<Pair>& into) -> Status {
    if (!list.is_array()) return Status::error(std::string(what) + ": expected a list of {\"zh\": ..., \"en\": ...}");
    for (size_t i = 0; i < list.size(); ++i) {
      const Json& e = list[i];
      const std::string where = std::string(what) + ": entry " + std::to_string(i + 1) + ": ";
      Pair p;
      if (Status st = pairOf(e, where, p); !st.ok()) return st;
      // A hint not given stays a pair of empty strings. `pairOf` refuses empty texts, so `show`
      // can take an empty one to mean "none".
      std::array<Pair, 2> alt;
      for (auto it = e.begin(); it != e.end(); ++it) {
        const std::string& k = it.key();
        if (k == "zh" || k == "en") continue;
        const int slot = k == "gamepad" ? 0 : k == "touch" ? 1 : -1;
        if (slot < 0 || !hints)
          return Status::error(where + "unknown key " + eng::quoted(k) + (hints ? " (\"gamepad\" or \"touch\" may be added)" : ""));
        if (Status st = pairOf(it.value(), where + k + ": ", alt[static_cast<size_t>(slot)]); !st.ok()) return st;
        // Comparing with the Chinese side is enough, because the check further down holds the
        // English side to the same count.
        for (const std::string& side : alt[static_cast<size_t>(slot)])
          if (hashes(side) != hashes(p[0]))
            return Status::error(where + k + ": " + eng::quoted(side) + " has a different count of \"#\" from the entry's texts");
      }
      into.push_back(std::move(p));
      // Pushed in step with the pair, so one index serves both `pairs_` and `hints_`.
      if (hints) t.hints_.push_back(std::move(alt));
    }
    return {};
  };
  if (doc.contains("texts"))
    if (Status s = read(doc["texts"], "texts", true, t.pairs_); !s.ok()) return s;
  if (doc.contains("prefixes"))
    if (Status s = read(doc["prefixes"], "prefixes", false, t.prefixes_); !s.ok()) return s;
  std::string key;
  for (size_t i = 0; i < t.pairs_.size(); ++i) {
    const Pair& p = t.pairs_[i];
    const std::string where = "texts: entry " + std::to_string(i + 1) + ": ";
    if (hashes(p[0]) != hashes(p[1])) return Status::error(where + "the two texts have a different count of \"#\"");
    for (const std::string& side : p) {
      pattern(side, key);
      // Both sides become keys to the same entry, so a text is found whichever language it was
      // written in. emplace keeps the earlier entry on a clash; an identical repeat is accepted, a
      // differing one is an error.
      auto [it, added] = t.byText_.emplace(key, i);
      if (!added && (t.pairs_[it->second] != p || t.hints_[it->second] != t.hints_[i]))
        return Status::error(where + eng::quoted(side) + " is already translated by entry " + std::to_string(it->second + 1));
    }
  }
  // `show` takes the first prefix that matches, so this order decides between overlapping ones.
  // Length is in bytes of the longer side, and ties keep the table's order.
  std::stable_sort(t.prefixes_.begin(), t.prefixes_.end(),
                   [](const Pair& a, const Pair& b) { return std::max(a[0].size(), a[1].size()) > std::max(b[0].size(), b[1].size()); });
  out = std::move(t);
  return {};
}

// `text` must not view `buf`, which is overwritten with the lookup key before `text` is read
// again.
std::string_view TextTable::show(std::string_view text, Language lang, InputKind input, std::string& buf, bool& found) const {
  found = true;
  if (!hasLetters(text)) return text;
  const size_t side = lang == Language::Chinese ? 0 : 1;
  pattern(text, buf);
  if (auto it = byText_.find(buf); it != byText_.end()) {
    const Pair* pick = &pairs_[it->second];
    if (input != InputKind::Keyboard)
      if (const Pair& alt = hints_[it->second][input == InputKind::Gamepad ? 0 : 1]; !alt[0].empty()) pick = &alt;
    const std::string& tmpl = (*pick)[side];
    // This view lasts only as long as the table is unchanged. `buf` still holds the key here, so
    // callers must use the returned view.
    if (hashes(tmpl) == 0) return tmpl;
    std::string filled;
    fill(tmpl, text, filled);
    buf = std::move(filled);
    return buf;
  }
  // A text built at run time: its known start translated, the rest (a name, an address) kept.
  for (const Pair& p : prefixes_)
    for (const std::string& from : p)
      if (text.size() >= from.size() && text.substr(0, from.size()) == from) {
        // With the pair "你好，" and "Hello, ", the text "Hello, Ann" shows in Chinese as "你好，Ann".
        // The rest is copied as it stands, digits included.
        buf = p[side];
        buf += text.substr(from.size());
        return buf;
      }
  found = false;
  return text;
}

std::string_view Texts::show(std::string_view text, std::string& buf) {
  if (table.empty()) return text;  // no table for this build list: nothing to translate
  bool found = true;
  const std::string_view out = table.show(text, language, input, buf, found);
  // The set compares with std::less<>, so this lookup on a repeated miss needs no temporary
  // string.
  if (!found && warned_.find(text) == warned_.end()) {
    warned_.emplace(text);
    engine_.log().warning("texts: no translation for " + eng::quoted(text) + ", shown as written");
  }
  return out;
}

Texts& textsOf(Engine& e) { return e.extension<Texts>(); }

}  // namespace eng
