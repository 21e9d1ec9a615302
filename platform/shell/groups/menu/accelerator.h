#pragma once

// Keyboard accelerators as pages write them: modifiers and one key joined by "+", such as
// "CmdOrCtrl+Shift+K", "Alt+F4" or "Ctrl+Plus". Parsed once, here, into a form that each
// backend maps onto its own key codes.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovra::shell::menu {

enum Modifier : std::uint8_t {
  kNoModifier = 0,
  kShift = 1U << 0U,
  kControl = 1U << 1U,
  kAlt = 1U << 2U,
  kSuper = 1U << 3U,
};

struct Accelerator {
  std::uint8_t modifiers = kNoModifier;
  // The key by its canonical name: "A".."Z", "0".."9", "F1".."F24", a name such as "Enter",
  // "Escape", "Up", "PageDown", "Plus", or one printable ASCII punctuation character.
  std::string key;

  bool operator==(const Accelerator&) const = default;
};

// Parses text. Words are case-insensitive. "CmdOrCtrl" (and its spellings with "Command"
// and "Control") is Control here: on this desktop the command key is the control key;
// "Cmd", "Super" and "Meta" are the logo key. Fails for an empty text, an unknown word, a
// modifier given twice, no key or more than one key.
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace tovra::shell::menu
