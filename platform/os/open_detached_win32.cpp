#include <windows.h>
// windows.h first: the shell and COM headers rely on its types.
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "os/error_text.h"
#include "os/open_detached.h"
#include "os/wide_text_win32.h"

namespace tovra::os {

Status open_detached(std::string_view url) {
  auto file = to_wide(url);
  if (!file) return fail(file.error().message);
  // The shell may hand the request to COM components; they expect an apartment on this
  // thread, which is a worker of the caller's, not the UI thread.
  const ComApartment apartment;

  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.hwnd = nullptr;
  info.lpVerb = nullptr;  // the handler's default action
  info.lpFile = file->c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    return fail(system_error_text(static_cast<int>(::GetLastError())));
  }
  return {};
}

}  // namespace tovra::os
