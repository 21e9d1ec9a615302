#pragma once

// Starting a program, waiting for it, and the launcher commands that open a URL with the
// system's default handler.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tovra::os {

// One program to start. POSIX: program is looked up on PATH and gets args as its argument
// vector (no shell). Windows: program is an executable name or path; the command line is
// command_line when set, otherwise program and args quoted for the C runtime's parser.
struct LaunchCommand {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> command_line;  // Windows only; UTF-8

  bool operator==(const LaunchCommand&) const = default;
};

// A program that start_process started. It is waited for by wait(); one dropped unwaited is
// let go (POSIX: reaped should it have ended; Windows: its handle closed).
class Process {
 public:
  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // Waits until the program exits: its exit status (POSIX: 128 + signal number when a
  // signal ended it). Callable once, from any thread.
  Result<int> wait();

 private:
  friend Result<Process> start_process(const LaunchCommand& command);
  void release() noexcept;
  std::intptr_t handle_ = -1;  // POSIX: the pid; Windows: the process HANDLE
  std::string program_;
};

// Starts command with no console window and the standard streams on the null device; the
// start error when it could not be started.
Result<Process> start_process(const LaunchCommand& command);

// Starts command as start_process does and waits until it exits. Returns its exit status (POSIX:
// 128 + signal number when a signal ended it), or the start error when it could not be started.
Result<int> run_and_wait(const LaunchCommand& command);

// The launcher commands that open url with the system's default handler, to be tried in
// order until one starts. Linux: "xdg-open" with url as its one argument. Windows:
// "winebrowser" first when WINEPREFIX, WINELOADER or WINEDEBUG is set, then cmd's "start".
// Fails when url cannot be handed over safely (Windows: it holds control characters).
Result<std::vector<LaunchCommand>> url_launchers(std::string_view url);

// --- Windows command lines (plain text work, built on every platform so it is testable) ---

// Quotes one argument so that the C runtime's command-line parser (CommandLineToArgvW)
// gives it back unchanged.
std::string quote_windows_arg(std::string_view arg);

// The command line `cmd /d /v:off /c start "" "<url>"` that has cmd hand url to its start
// command as one argument. cmd expands %NAME% even inside quotes and a quote toggles its
// quoting, so each '%' is written outside the quotes as "%" (the text between two percent
// signs then always begins and ends with a quote and names no variable) and each '"' as
// "%"22, its percent-encoded form. /d skips AutoRun commands, /v:off turns off !NAME!
// expansion. Fails on control characters, which cmd takes as line or command ends.
Result<std::string> cmd_start_command_line(std::string_view url);

}  // namespace tovra::os
