#include <windows.h>

#include <memory>

#include "os/error_text.h"
#include "os/regular_file.h"
#include "os/wide_text_win32.h"

namespace tovra::os {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

std::string cannot_read(const std::string& path, DWORD code) {
  return "cannot read " + path + ": " + system_error_text(static_cast<int>(code));
}

}  // namespace

Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path,
                                                    std::uint64_t max_bytes) {
  auto wide = to_wide(path);
  if (!wide) return fail("cannot read " + path + ": " + wide.error().message);
  // Opening a pipe or a device does not wait; what it is comes from the handle.
  HANDLE raw = ::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return fail(cannot_read(path, ::GetLastError()));
  const OwnedHandle file(raw);
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(raw) != FILE_TYPE_DISK || !::GetFileInformationByHandle(raw, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return fail("cannot read " + path + ": not a regular file");
  }
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > max_bytes) return fail(path + " is too large");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t left = bytes.size() - done;
    const DWORD ask = left > 0x40000000 ? DWORD{0x40000000} : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!::ReadFile(raw, bytes.data() + done, ask, &got, nullptr)) {
      return fail(cannot_read(path, ::GetLastError()));
    }
    if (got == 0) break;  // the file shrank while it was read
    done += got;
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace tovra::os
