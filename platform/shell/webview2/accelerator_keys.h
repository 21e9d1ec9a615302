#pragma once

// Keys pressed while the view has focus reach the program only as the controller's
// AcceleratorKeyPressed: which of them the program takes, and which it leaves to the engine.

#include <optional>
#include <string_view>

#include "shell/webview2/sdk.h"

namespace tovra::shell::webview2 {

struct KeyChord {
  UINT key = 0;
  bool control = false;
  bool shift = false;
  bool alt = false;
};

// The key with the modifiers held now: the engine raises the event while the key's message
// is being handled, so the thread's key state is the key's.
KeyChord chord_of(UINT key);

// Browser keys that make no sense in an app window: new window, save page, view source,
// history. Find, print, select all and the editing keys stay the engine's.
bool unwanted_browser_key(const KeyChord& chord);

// Whether the engine itself runs the editing command ("copy", "paste", ...) for this key:
// then a menu item for that command needs nothing of the program for the key.
bool engine_edits_with(const KeyChord& chord, std::string_view command);

// The ACCEL flags (FVIRTKEY and modifiers) that the chord matches in an accelerator table.
BYTE accel_flags(const KeyChord& chord);

}  // namespace tovra::shell::webview2
