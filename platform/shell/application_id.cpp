#include <cstddef>
#include <string>

#include "shell/single_instance.h"

namespace tovra::shell {
namespace {

// The longest name a desktop bus accepts.
constexpr std::size_t kMaxNameLength = 255;

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

Result<std::string> application_id(std::string_view identifier) {
  std::string id;
  std::size_t elements = 0;
  std::size_t begin = 0;
  while (begin <= identifier.size()) {
    std::size_t end = identifier.find('.', begin);
    if (end == std::string_view::npos) end = identifier.size();
    const std::string_view element = identifier.substr(begin, end - begin);
    if (!element.empty()) {
      if (elements++ > 0) id += '.';
      if (element.front() >= '0' && element.front() <= '9') id += '_';
      for (char c : element) id += name_char(c) ? c : '_';
    }
    begin = end + 1;
  }
  if (elements < 2) {
    return fail("the identifier \"" + std::string(identifier) +
                "\" has too few parts for an application id");
  }
  if (id.size() > kMaxNameLength) {
    return fail("the identifier \"" + std::string(identifier) +
                "\" is too long for an application id");
  }
  return id;
}

}  // namespace tovra::shell
