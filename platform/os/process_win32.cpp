#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "os/error_text.h"
#include "os/process.h"

namespace tovra::os {

namespace {

// Owns a kernel HANDLE.
struct HandleCloser {
  void operator()(HANDLE h) const noexcept {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Owns an initialised PROC_THREAD_ATTRIBUTE_LIST.
class AttributeList {
 public:
  explicit AttributeList(DWORD count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, count, 0, &size)) list_ = nullptr;
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

Result<std::wstring> widen(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return fail("the text is not valid UTF-8");
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), n);
  return out;
}

Failure start_error(const LaunchCommand& command, DWORD code) {
  return fail("cannot start " + command.program + ": " + system_error_text(static_cast<int>(code)));
}

// A bare program name is taken from the system directory only, never from the current
// directory or PATH, where another file of that name could be planted.
Result<std::wstring> resolve_program(const LaunchCommand& command) {
  auto program = widen(command.program);
  if (!program) return Failure{program.error()};
  if (program->find_first_of(L"\\/:") != std::wstring::npos) return *program;

  wchar_t dir[MAX_PATH];
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return start_error(command, GetLastError());
  std::wstring path = std::wstring(dir, n) + L"\\" + *program;
  if (path.size() < 4 || _wcsicmp(path.c_str() + path.size() - 4, L".exe") != 0) path += L".exe";
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return start_error(command, ERROR_FILE_NOT_FOUND);
  }
  return path;
}

UniqueHandle open_null(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE h = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

}  // namespace

void Process::release() noexcept {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

Result<int> Process::wait() {
  if (handle_ == -1) return fail("no program to wait for");
  UniqueHandle process(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)));
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) {
    return fail("waiting for " + program_ + ": " +
                system_error_text(static_cast<int>(GetLastError())));
  }
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.get(), &exit_code)) {
    return fail("reading the exit status of " + program_ + ": " +
                system_error_text(static_cast<int>(GetLastError())));
  }
  return static_cast<int>(exit_code);
}

Result<int> run_and_wait(const LaunchCommand& command) {
  auto process = start_process(command);
  if (!process) return Failure{process.error()};
  return process->wait();
}

Result<Process> start_process(const LaunchCommand& command) {
  auto application = resolve_program(command);
  if (!application) return Failure{application.error()};

  std::string line_utf8;
  if (command.command_line) {
    line_utf8 = *command.command_line;
  } else {
    line_utf8 = quote_windows_arg(command.program);
    for (const std::string& arg : command.args) {
      line_utf8.push_back(' ');
      line_utf8.append(quote_windows_arg(arg));
    }
  }
  auto line = widen(line_utf8);
  if (!line) return fail("cannot start " + command.program + ": " + line.error().message);

  UniqueHandle null_in = open_null(GENERIC_READ);
  UniqueHandle null_out = open_null(GENERIC_WRITE);
  if (!null_in || !null_out) return start_error(command, GetLastError());

  // Only the two null-device handles are inherited, nothing else the program holds.
  HANDLE inherited[2] = {null_in.get(), null_out.get()};
  AttributeList attributes(1);
  if (attributes.get() == nullptr ||
      !UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof(inherited), nullptr, nullptr)) {
    return start_error(command, GetLastError());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_in.get();
  startup.StartupInfo.hStdOutput = null_out.get();
  startup.StartupInfo.hStdError = null_out.get();
  startup.lpAttributeList = attributes.get();

  PROCESS_INFORMATION info{};
  std::wstring mutable_line = *line;  // CreateProcessW may write into the command line
  if (!CreateProcessW(application->c_str(), mutable_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &startup.StartupInfo, &info)) {
    return start_error(command, GetLastError());
  }
  UniqueHandle thread(info.hThread);
  Process process;
  process.handle_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  process.program_ = command.program;
  return process;
}

namespace {

bool env_is_set(const wchar_t* name) {
  SetLastError(ERROR_SUCCESS);
  wchar_t buffer[1];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 1);
  return n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

}  // namespace

Result<std::vector<LaunchCommand>> url_launchers(std::string_view url) {
  auto cmd_line = cmd_start_command_line(url);
  if (!cmd_line) return Failure{cmd_line.error()};

  std::vector<LaunchCommand> commands;
  if (env_is_set(L"WINEPREFIX") || env_is_set(L"WINELOADER") || env_is_set(L"WINEDEBUG")) {
    commands.push_back(LaunchCommand{"winebrowser", {std::string(url)}, std::nullopt});
  }
  commands.push_back(LaunchCommand{"cmd", {}, std::move(*cmd_line)});
  return commands;
}

}  // namespace tovra::os
