#include <windows.h>

#include <memory>
#include <string>

#include "os/error_text.h"

namespace tovra::os {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t* p) const noexcept { ::LocalFree(p); }
};

std::string to_utf8(const wchar_t* text, int length) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::string system_error_text(int code) {
  wchar_t* raw = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0,
      reinterpret_cast<wchar_t*>(&raw),  // NOLINT(*-reinterpret-cast): the API's convention
      0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(raw);
  if (length == 0 || raw == nullptr) {
    // Wine, for one, has no texts for Winsock codes.
    return "unknown error (os error " + std::to_string(code) + ")";
  }
  std::string text = to_utf8(raw, static_cast<int>(length));
  // System messages end with ".\r\n"; the caller puts the text inside its own line.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace tovra::os
