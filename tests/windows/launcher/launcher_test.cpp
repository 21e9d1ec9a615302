// open_and_wait's Windows launchers, run for real under Wine: the cmd command line goes
// through the real cmd and its start command to the handler registered for http and https,
// here a recorder of our own. Hostile URLs must arrive as the one argument, unchanged except
// for '"' written as "%22"; nothing else may run and no file may appear.
//
// The test runs in a Wine prefix of its own (set by CTest), whose http and https handlers it
// points at the recorder.

#include <windows.h>
// shellapi.h needs windows.h first.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os/process.h"

namespace tovra::os {
namespace {

namespace fs = std::filesystem;

std::wstring widen(const std::string& text) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

fs::path own_folder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

// Points the http and https handlers of this prefix at the recorder.
void register_recorder() {
  const std::wstring command =
      L"\"" + (own_folder() / L"tovra_launch_recorder.exe").wstring() + L"\" \"%1\"";
  for (const wchar_t* scheme : {L"http", L"https"}) {
    const std::wstring key =
        std::wstring(L"Software\\Classes\\") + scheme + L"\\shell\\open\\command";
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
}

// A fresh, empty working folder and record file for one launch.
class Scratch {
 public:
  Scratch() {
    static int counter = 0;
    // Wine reuses small process ids from run to run, so clear whatever an earlier run left.
    dir_ = fs::temp_directory_path() / ("tovra-launcher-" + std::to_string(GetCurrentProcessId()) +
                                        "-" + std::to_string(counter++));
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    fs::create_directories(dir_ / "cwd");
    record_ = dir_ / "record.txt";
    SetEnvironmentVariableW(L"TOVRA_RECORD_FILE", record_.wstring().c_str());
    wchar_t old[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, old);
    old_cwd_ = old;
    SetCurrentDirectoryW((dir_ / "cwd").wstring().c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    SetCurrentDirectoryW(old_cwd_.c_str());
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The recorded command lines once at least `count` have arrived (the handler runs after
  // cmd has already exited), or what is there after the wait.
  std::vector<std::string> wait_for_records(std::size_t count) const {
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) {
      lines.clear();
      std::ifstream in(record_, std::ios::binary);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return lines;
  }

  std::vector<std::string> files_in_cwd() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "cwd"))
      names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  fs::path dir_;
  fs::path record_;
  std::wstring old_cwd_;
};

// argv of a recorded command line, by the runtime's rules.
std::vector<std::string> split(const std::string& line) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(widen(line).c_str(), &argc);
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) out.push_back(narrow(argv[i]));
  LocalFree(argv);
  return out;
}

class Launcher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { register_recorder(); }
};

struct HostileCase {
  std::string url;
  std::string arrives;  // empty: the URL itself
};

// Hostile URLs: command separators, redirections, escapes, variable references (with and
// without delayed expansion), quotes that would end the argument, parentheses, spaces.
// (A backslash right before the closing quote is left out: cmd passes it on unchanged, but
// Wine's start program and the recorder split their command lines by the C runtime's rules,
// where \" is a literal quote; Windows' own start command does not use those rules.)
const std::vector<HostileCase>& hostile_urls() {
  static const std::vector<HostileCase> cases = {
      {"https://example.test/plain", ""},
      {"https://example.test/?a=1&echo injected>pwned.txt", ""},
      {"https://example.test/?a=1|echo injected>pwned.txt", ""},
      {"https://example.test/^&echo injected>pwned.txt", ""},
      {"https://example.test/%PATH%/%TMP%/%COMSPEC%", ""},
      {"https://example.test/%%PATH%%/%=C:%/%", ""},
      {"https://example.test/!TMP!!PATH!", ""},
      {"https://example.test/\"&echo injected>pwned.txt&\"",
       "https://example.test/%22&echo injected>pwned.txt&%22"},
      {"https://example.test/\"\"\"x", "https://example.test/%22%22%22x"},
      {"https://example.test/(a)(b)&(echo injected>pwned.txt)", ""},
      {"https://example.test/a b  c", ""},
      {"https://example.test/>pwned.txt", ""},
      {"https://example.test/<nul", ""},
      {"https://example.test/%41%20%22?q=%25x#%", ""},
  };
  return cases;
}

// Whether Wine's ShellExecuteExW leaves url alone: unlike Windows it expands %NAME%
// references to defined variables in the file it is given, whoever launches it.
bool shell_execute_keeps(const std::string& url) {
  std::size_t at = 0;
  while ((at = url.find('%', at)) != std::string::npos) {
    const std::size_t close = url.find('%', at + 1);
    if (close == std::string::npos) break;
    const std::wstring name = widen(url.substr(at + 1, close - at - 1));
    if (!name.empty() && GetEnvironmentVariableW(name.c_str(), nullptr, 0) > 0) return false;
    at = close;
  }
  return true;
}

// cmd's own parsing, isolated: the same command line with the recorder in place of
// `start ""`, so what cmd hands on is recorded before any other program sees it.
TEST_F(Launcher, CmdPassesHostileUrlsOnAsOneArgumentUnexpanded) {
  const std::string head = "cmd /d /v:off /c start \"\" ";
  const std::string recorder = narrow((own_folder() / L"tovra_launch_recorder.exe").wstring());
  ASSERT_EQ(recorder.find(' '), std::string::npos);  // unquoted, so /c keeps every quote
  for (const auto& c : hostile_urls()) {
    Scratch scratch;
    auto line = cmd_start_command_line(c.url);
    ASSERT_TRUE(line.ok()) << c.url;
    ASSERT_EQ(line->rfind(head, 0), 0u);
    const std::string direct = "cmd /d /v:off /c " + recorder + " " + line->substr(head.size());
    auto status = run_and_wait(LaunchCommand{"cmd", {}, direct});
    ASSERT_TRUE(status.ok()) << c.url << ": " << status.error().message;
    EXPECT_EQ(*status, 0) << c.url;

    const auto records = scratch.wait_for_records(1);
    ASSERT_EQ(records.size(), 1u) << c.url;
    const auto argv = split(records[0]);
    ASSERT_EQ(argv.size(), 2u) << c.url << " recorded as " << records[0];
    EXPECT_EQ(argv[1], c.arrives.empty() ? c.url : c.arrives) << "recorded as " << records[0];
    EXPECT_TRUE(scratch.files_in_cwd().empty()) << c.url;
  }
}

// The whole way: cmd, its start command, the system's URL association, the handler.
TEST_F(Launcher, HostileUrlsReachTheRegisteredHandlerThroughCmdStart) {
  for (const auto& c : hostile_urls()) {
    Scratch scratch;
    auto line = cmd_start_command_line(c.url);
    ASSERT_TRUE(line.ok()) << c.url;
    auto status = run_and_wait(LaunchCommand{"cmd", {}, *line});
    ASSERT_TRUE(status.ok()) << c.url << ": " << status.error().message;
    EXPECT_EQ(*status, 0) << c.url;

    const auto records = scratch.wait_for_records(1);
    ASSERT_EQ(records.size(), 1u) << c.url;
    const auto argv = split(records[0]);
    ASSERT_EQ(argv.size(), 2u) << c.url << " recorded as " << records[0];
    if (shell_execute_keeps(c.url)) {
      EXPECT_EQ(argv[1], c.arrives.empty() ? c.url : c.arrives) << "recorded as " << records[0];
    }
    EXPECT_TRUE(scratch.files_in_cwd().empty()) << c.url;
  }
}

TEST_F(Launcher, ControlCharactersAreRefusedBeforeAnythingRuns) {
  Scratch scratch;
  for (const char* url : {"https://example.test/\n&echo injected>pwned.txt",
                          "https://example.test/\r", "https://example.test/\x1a"}) {
    auto launchers = url_launchers(url);
    ASSERT_FALSE(launchers.ok()) << url;
    EXPECT_EQ(launchers.error().message, "the URL contains control characters");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(scratch.wait_for_records(0).empty());
  EXPECT_TRUE(scratch.files_in_cwd().empty());
}

TEST_F(Launcher, WinebrowserComesFirstOnlyWhenAWineVariableIsSet) {
  const wchar_t* names[] = {L"WINEPREFIX", L"WINELOADER", L"WINEDEBUG"};
  std::vector<std::pair<std::wstring, std::wstring>> saved;
  for (const wchar_t* name : names) {
    wchar_t value[4096];
    const DWORD n = GetEnvironmentVariableW(name, value, 4096);
    if (n > 0 && n < 4096) saved.emplace_back(name, value);
    SetEnvironmentVariableW(name, nullptr);
  }

  const std::string url = "https://example.test/a b";
  auto plain = url_launchers(url);
  ASSERT_TRUE(plain.ok());
  ASSERT_EQ(plain->size(), 1u);
  EXPECT_EQ((*plain)[0].program, "cmd");
  EXPECT_EQ((*plain)[0].command_line, *cmd_start_command_line(url));

  for (const wchar_t* name : names) {
    SetEnvironmentVariableW(name, L"");  // set, even if empty
    auto wine = url_launchers(url);
    ASSERT_TRUE(wine.ok());
    ASSERT_EQ(wine->size(), 2u);
    EXPECT_EQ((*wine)[0], (LaunchCommand{"winebrowser", {url}, std::nullopt}));
    EXPECT_EQ((*wine)[1].program, "cmd");
    SetEnvironmentVariableW(name, nullptr);
  }
  for (const auto& [name, value] : saved) SetEnvironmentVariableW(name.c_str(), value.c_str());
}

TEST(RunAndWait, ReportsExitStatusAndStartErrorsWithNullStreams) {
  auto seven = run_and_wait(LaunchCommand{"cmd", {}, std::string("cmd /d /c exit 7")});
  ASSERT_TRUE(seven.ok()) << seven.error().message;
  EXPECT_EQ(*seven, 7);

  // Standard input is the null device: reading it ends at once instead of waiting.
  auto read = run_and_wait(LaunchCommand{"cmd", {}, std::string("cmd /d /c set /p x= & exit 0")});
  ASSERT_TRUE(read.ok());

  auto missing = run_and_wait(LaunchCommand{"no-such-launcher-xyz", {"a"}, std::nullopt});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message.rfind("cannot start no-such-launcher-xyz: ", 0), 0u)
      << missing.error().message;
}

}  // namespace
}  // namespace tovra::os
