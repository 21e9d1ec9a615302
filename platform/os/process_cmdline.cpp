#include <string>
#include <string_view>

#include "os/process.h"

namespace tovra::os {

std::string quote_windows_arg(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(arg);
  }
  // Backslashes are literal except before a quote, where 2n of them mean n and 2n+1 mean n
  // and an escaped quote; so double any run that ends at a quote or at the closing quote.
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

Result<std::string> cmd_start_command_line(std::string_view url) {
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return fail("the URL contains control characters");
  }

  // Inside the quotes only '%' is special to cmd. Each one is set outside them, as "%", so
  // the text between any two percent signs starts and ends with a quote and names no
  // variable; a quote in the URL becomes "%"22, its percent-encoded form.
  std::string line = "cmd /d /v:off /c start \"\" \"";
  for (char c : url) {
    if (c == '%') {
      line.append("\"%\"");
    } else if (c == '"') {
      line.append("\"%\"22");
    } else {
      line.push_back(c);
    }
  }
  line.push_back('"');
  return line;
}

}  // namespace tovra::os
