#include "os/local_path.h"

namespace tovra::os {

bool on_windows_drive(std::string_view absolute_path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // Everything else that is absolute starts with two slashes: a server's share, or a device
  // namespace through which a share can be named too (\\?\UNC\...).
  return absolute_path.size() >= 3 && letter(absolute_path[0]) && absolute_path[1] == ':' &&
         separator(absolute_path[2]);
}

std::string off_this_computer(std::string_view path, LocalUse use) {
  const std::string_view verb = use == LocalUse::Show ? "show" : "read";
  const std::string_view done = use == LocalUse::Show ? "shown" : "read";
  return "Cannot " + std::string(verb) + " '" + std::string(path) +
         "': only paths on this computer's drives can be " + std::string(done) +
         ", not network or device paths";
}

}  // namespace tovra::os
