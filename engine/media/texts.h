// The texts a player reads, in one language at a time. Scenes and code write each text in the
// language it was made in (the shell's in Chinese, the level's in English); a table of pairs
// gives every text in both. Digits are carried over (a "#" in the table stands for each run
// of them), and prefix entries translate the fixed start of a text built at run time. A text
// that names keys may carry what to say instead on a gamepad and on a touch screen; which one
// is shown follows the input the player uses.
#pragma once

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/registry.h"
#include "engine/core/status.h"

namespace eng {

enum class Language { Chinese, English };

/// The input the player uses, for texts that name its keys or buttons.
enum class InputKind { Keyboard, Gamepad, Touch };

/// "keyboard", "gamepad" or "touch".
const char* inputKindName(InputKind k);

/// "zh" or "en".
const char* languageCode(Language l);
/// Reads "zh" or "en"; false for anything else.
bool parseLanguage(std::string_view code, Language& out);
/// The language of the system's locale: the first of LC_ALL, LC_MESSAGES and LANG that is set
/// and not empty decides; a Chinese locale ("zh", "zh_CN.UTF-8") gives Chinese, any other, or
/// none, English. Null pointers count as unset.
Language languageFromLocale(const char* lcAll, const char* lcMessages, const char* lang);

class TextTable {
 public:
  /// Reads a table: {"format": 1, "texts": [{"zh": ..., "en": ...}, ...], "prefixes": [...]}.
  /// A text entry may add "gamepad" and "touch", each {"zh": ..., "en": ...}: the text for
  /// that input (the entry's own two are the keyboard's). Rejects, with one line naming the
  /// entry, a missing or empty side, an unknown key, a differing count of "#" among the
  /// sides, and a text that two entries translate differently. On error `out` is left as it was.
  static Status parse(const Json& doc, TextTable& out);

  /// The text to show for `text` in `lang` for a player on `input` (the keyboard's text where
  /// the entry has none for it). A text with no letters (numbers, signs) is shown as it is.
  /// Returns a view of `text`, of the table, or of `buf` (when digits are filled in); `found`
  /// says whether the table knew the text (true for one with no letters).
  std::string_view show(std::string_view text, Language lang, InputKind input, std::string& buf, bool& found) const;
  std::string_view show(std::string_view text, Language lang, std::string& buf, bool& found) const {
    return show(text, lang, InputKind::Keyboard, buf, found);
  }

  bool empty() const { return byText_.empty() && prefixes_.empty(); }

 private:
  using Pair = std::array<std::string, 2>;  // Chinese, English
  std::unordered_map<std::string, size_t> byText_;  // the text with digit runs as "#", either side
  std::vector<Pair> pairs_;
  std::vector<std::array<Pair, 2>> hints_;  // by entry: the gamepad's and the touch screen's; empty: as the keyboard
  std::vector<Pair> prefixes_;  // longest first
};

/// The run's language and table; texts go through `show` where they are drawn, so objects,
/// log lines and store keys keep what the scenes and code wrote.
class Texts final : public Extension {
 public:
  explicit Texts(Engine& e) : engine_(e) {}
  Language language = Language::English;
  /// The input in use: the platform sets it as the player switches (a key, a pad's button, a finger).
  InputKind input = InputKind::Keyboard;
  TextTable table;

  /// The text in the run's language, for the input in use. A text the table does not know is shown as written and
  /// gets one warning line the first time: texts: no translation for "...". With an empty
  /// table every text is shown as written, without warnings.
  std::string_view show(std::string_view text, std::string& buf);

 private:
  Engine& engine_;
  std::set<std::string, std::less<>> warned_;
};

Texts& textsOf(Engine& e);

}  // namespace eng
