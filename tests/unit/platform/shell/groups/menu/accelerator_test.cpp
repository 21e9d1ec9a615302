// Accelerator texts as pages write them, parsed or refused with a reason.

#include "shell/groups/menu/accelerator.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra::shell::menu {
namespace {

// Each text is compared as a whole Accelerator, so both the modifier bits and the key's one stored
// spelling count. "commandorcontrol+k" must give kControl and "K", "Shift+Return" gives "Enter"
// and "Alt+ArrowUp" gives "Up". Cmd alone is kSuper, while CmdOrCtrl is kControl.
TEST(Accelerator, ParsesModifiersAndKey) {
  struct Case {
    const char* text;
    std::uint8_t modifiers;
    const char* key;
  };
  const Case cases[] = {
      {"CmdOrCtrl+Shift+K", kControl | kShift, "K"},
      {"commandorcontrol+k", kControl, "K"},
      {"Ctrl+Alt+Delete", kControl | kAlt, "Delete"},
      {"Super+Space", kSuper, "Space"},
      {"Cmd+q", kSuper, "Q"},
      {"Option+F12", kAlt, "F12"},
      {"F1", kNoModifier, "F1"},
      {"Shift+Return", kShift, "Enter"},
      {"Ctrl+Plus", kControl, "Plus"},
      {"Ctrl+=", kControl, "="},
      {"Alt+ArrowUp", kAlt, "Up"},
      {"Ctrl+5", kControl, "5"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_accelerator(c.text);
    // Stops the test here on a refusal, because the next line dereferences the result.
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, (Accelerator{c.modifiers, c.key})) << c.text;
  }
}

// The expected texts also fix which reason wins when a text could be refused for several.
// "Ctrl+K+" has a key that is not last and an empty last part, and the empty part is what gets
// reported. The full text is quoted as written, followed by the offending part where one can be
// named.
TEST(Accelerator, RefusesWithTheReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "invalid accelerator \"\": it is empty"},
      {"Ctrl+Shift", "invalid accelerator \"Ctrl+Shift\": it names no key"},
      {"Ctrl++K", "invalid accelerator \"Ctrl++K\": an empty part between \"+\" signs"},
      {"Ctrl+K+", "invalid accelerator \"Ctrl+K+\": an empty part between \"+\" signs"},
      {"K+Ctrl", "invalid accelerator \"K+Ctrl\": only the last part may be a key"},
      {"Ctrl+A+B", "invalid accelerator \"Ctrl+A+B\": only the last part may be a key"},
      {"Ctrl+Control+K",
       "invalid accelerator \"Ctrl+Control+K\": the modifier \"Control\" is given twice"},
      {"Hyper+K", "invalid accelerator \"Hyper+K\": \"Hyper\" is no key or modifier"},
      {"Ctrl+F25", "invalid accelerator \"Ctrl+F25\": \"F25\" is no key or modifier"},
      {"Ctrl+F0", "invalid accelerator \"Ctrl+F0\": \"F0\" is no key or modifier"},
      {"Ctrl+\xc3\xa9",
       "invalid accelerator \"Ctrl+\xc3\xa9\": \"\xc3\xa9\" is no key or modifier"},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().message, message);
  }
}

}  // namespace
}  // namespace tovra::shell::menu
