#pragma once

// Texts the engine hands out: allocated with CoTaskMemAlloc, the receiver's to free.

#include <string>

#include "os/wide_text_win32.h"
#include "shell/webview2/sdk.h"

namespace tovra::shell::webview2 {

// A copy of text, which is then freed; empty for none.
inline std::wstring take_text(LPWSTR text) {
  std::wstring copy = text ? std::wstring(text) : std::wstring();
  ::CoTaskMemFree(text);
  return copy;
}

// The same, as UTF-8.
inline std::string take_utf8_text(LPWSTR text) {
  std::string copy = os::to_utf8(text ? text : L"");
  ::CoTaskMemFree(text);
  return copy;
}

}  // namespace tovra::shell::webview2
