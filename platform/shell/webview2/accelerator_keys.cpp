#include "shell/webview2/accelerator_keys.h"

#include <array>

namespace tovra::shell::webview2 {
namespace {

bool held(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

struct EditKey {
  std::string_view command;
  UINT key;
  bool control;
  bool shift;
};

// The editing keys Chromium binds on Windows.
constexpr std::array<EditKey, 10> kEditKeys{{
    {"copy", 'C', true, false},
    {"copy", VK_INSERT, true, false},
    {"cut", 'X', true, false},
    {"cut", VK_DELETE, false, true},
    {"paste", 'V', true, false},
    {"paste", VK_INSERT, false, true},
    {"selectAll", 'A', true, false},
    {"undo", 'Z', true, false},
    {"redo", 'Y', true, false},
    {"redo", 'Z', true, true},
}};

}  // namespace

KeyChord chord_of(UINT key) {
  return KeyChord{key, held(VK_CONTROL), held(VK_SHIFT), held(VK_MENU)};
}

bool unwanted_browser_key(const KeyChord& chord) {
  if (!chord.control || chord.alt) return false;
  switch (chord.key) {
    case 'N':  // new window (with Shift: a private one)
      return true;
    case 'S':  // save page as
    case 'U':  // view source
    case 'H':  // history
      return !chord.shift;
    default:
      return false;
  }
}

bool engine_edits_with(const KeyChord& chord, std::string_view command) {
  if (chord.alt) return false;
  for (const EditKey& edit : kEditKeys) {
    if (edit.command == command && edit.key == chord.key && edit.control == chord.control &&
        edit.shift == chord.shift) {
      return true;
    }
  }
  return false;
}

BYTE accel_flags(const KeyChord& chord) {
  BYTE flags = FVIRTKEY;
  if (chord.control) flags |= FCONTROL;
  if (chord.shift) flags |= FSHIFT;
  if (chord.alt) flags |= FALT;
  return flags;
}

}  // namespace tovra::shell::webview2
