#include <windows.h>

#include <memory>

#include "os/error_text.h"
#include "os/private_file.h"
#include "os/wide_text_win32.h"

namespace tovra::os {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

std::string cannot_write(const std::filesystem::path& path, DWORD code) {
  return "cannot write " + to_utf8(path.native()) + ": " +
         system_error_text(static_cast<int>(code));
}

}  // namespace

Status write_private_file(const std::filesystem::path& path, std::string_view text) {
  // DeleteFileW removes a symbolic link itself, not its target.
  if (!::DeleteFileW(path.c_str())) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) return fail(cannot_write(path, code));
  }
  // CREATE_NEW fails on any entry at the name; FILE_FLAG_OPEN_REPARSE_POINT keeps the open
  // from following a link put there in between.
  HANDLE raw = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return fail(cannot_write(path, ::GetLastError()));
  const OwnedHandle file(raw);
  std::size_t done = 0;
  while (done < text.size()) {
    const std::size_t left = text.size() - done;
    const DWORD ask = left > 0x40000000 ? DWORD{0x40000000} : static_cast<DWORD>(left);
    DWORD wrote = 0;
    if (!::WriteFile(raw, text.data() + done, ask, &wrote, nullptr)) {
      return fail(cannot_write(path, ::GetLastError()));
    }
    done += wrote;
  }
  if (!::FlushFileBuffers(raw)) return fail(cannot_write(path, ::GetLastError()));
  return {};
}

}  // namespace tovra::os
