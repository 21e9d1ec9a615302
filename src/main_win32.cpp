#include <windows.h>

#include <string_view>

#include "lib.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
  std::wstring_view option = arguments ? arguments : L"";
  while (!option.empty() && option.back() == L' ') option.remove_suffix(1);
  if (option == L"--reset-permissions") return tovra::reset_permissions();
  tovra::run();
  return 0;
}
