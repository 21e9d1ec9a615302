/*
 * Turns text such as "ctrl+esc" into modifier bits and one canonical key name. The parser cuts the
 * text at each "+" and takes the words from left to right, as a modifier or else as a key; the
 * first word that breaks a rule ends the parse with a message quoting the whole text. Synonyms and
 * letter case are folded away here, so two spellings of one shortcut compare equal as
 * Accelerators.
 */
#include "shell/groups/menu/accelerator.h"

#include <array>
#include <optional>
#include <utility>

namespace tovra::shell::menu {
namespace {

// Folds ASCII letters only, whatever the locale; other bytes come back unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// Synonyms share one bit, which is what lets the parser refuse "Ctrl+Control+K" as a modifier
// given twice.
std::optional<Modifier> modifier_named(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, Modifier>, 14> kModifiers{{
      {"Shift", kShift},
      {"Ctrl", kControl},
      {"Control", kControl},
      {"CmdOrCtrl", kControl},
      {"CmdOrControl", kControl},
      {"CommandOrCtrl", kControl},
      {"CommandOrControl", kControl},
      {"Alt", kAlt},
      {"Option", kAlt},
      {"AltGr", kAlt},
      {"Cmd", kSuper},
      {"Command", kSuper},
      {"Super", kSuper},
      {"Meta", kSuper},
  }};
  for (const auto& [name, modifier] : kModifiers) {
    if (equal_folded(word, name)) return modifier;
  }
  return std::nullopt;
}

// The canonical name of a key word, or nothing for a word that names no key.
std::optional<std::string> key_named(std::string_view word) {
  if (word.size() == 1) {
    const char c = word[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      return std::string(1, upper(c));
    }
    // Printable punctuation stands for itself ("+" cannot: it joins the words).
    if (c > ' ' && c < 0x7f && c != '+') return std::string(1, c);
    return std::nullopt;
  }
  // word[0] relies on the caller refusing empty words, and word[1] on one-character words having
  // returned above. At most two digits fit, so number stays below 100: "F24" passes, "F25" and
  // "F05" do not.
  if (upper(word[0]) == 'F' && word.size() <= 3) {
    int number = 0;
    for (char c : word.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (word[1] != '0' && number >= 1 && number <= 24) return "F" + std::to_string(number);
    return std::nullopt;
  }
  // A lone space or "+" is refused above, so those two keys can be given only by name.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kNames{{
      {"Enter", "Enter"},
      {"Return", "Enter"},
      {"Escape", "Escape"},
      {"Esc", "Escape"},
      {"Tab", "Tab"},
      {"Space", "Space"},
      {"Backspace", "Backspace"},
      {"Delete", "Delete"},
      {"Del", "Delete"},
      {"Insert", "Insert"},
      {"Home", "Home"},
      {"End", "End"},
      {"PageUp", "PageUp"},
      {"PageDown", "PageDown"},
      {"Up", "Up"},
      {"ArrowUp", "Up"},
      {"Down", "Down"},
      {"ArrowDown", "Down"},
      {"Left", "Left"},
      {"ArrowLeft", "Left"},
      {"Right", "Right"},
      {"ArrowRight", "Right"},
      {"Plus", "Plus"},
      {"Minus", "-"},
      {"PrintScreen", "PrintScreen"},
      {"Pause", "Pause"},
  }};
  for (const auto& [name, canonical] : kNames) {
    if (equal_folded(word, name)) return std::string(canonical);
  }
  return std::nullopt;
}

Failure bad(std::string_view text, std::string_view why) {
  return fail("invalid accelerator \"" + std::string(text) + "\": " + std::string(why));
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  if (text.empty()) return bad(text, "it is empty");
  Accelerator out;
  bool have_key = false;
  std::size_t start = 0;
  // The bound is inclusive so that a trailing "+" yields one more, empty word: for "K+" start
  // becomes 2, the text's size, and the text is refused instead of passing as "K".
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('+', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) return bad(text, "an empty part between \"+\" signs");
    // Tested before the word is looked up, so "K+Ctrl" fails here just as "K+L" does.
    if (have_key) return bad(text, "only the last part may be a key");
    if (auto modifier = modifier_named(word)) {
      if ((out.modifiers & *modifier) != 0) {
        return bad(text, "the modifier \"" + std::string(word) + "\" is given twice");
      }
      out.modifiers = static_cast<std::uint8_t>(out.modifiers | *modifier);
      continue;
    }
    auto key = key_named(word);
    if (!key) return bad(text, "\"" + std::string(word) + "\" is no key or modifier");
    out.key = std::move(*key);
    have_key = true;
  }
  if (!have_key) return bad(text, "it names no key");
  return out;
}

}  // namespace tovra::shell::menu
