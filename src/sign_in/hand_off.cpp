#include "sign_in/hand_off.h"

namespace tovra::sign_in {
namespace {

bool is_unreserved(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percent_encode_value(std::string_view value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4U]);
      out.push_back(digits[c & 0x0FU]);
    }
  }
  return out;
}

std::string hand_off_url(std::string_view web_app_base, const CallbackParams& params) {
  std::string url(web_app_base);
  url += "#auth_token=";
  url += percent_encode_value(params.token);
  url += "&auth_email=";
  url += percent_encode_value(params.email);
  url += "&auth_name=";
  url += percent_encode_value(params.name);
  return url;
}

void hand_off_sign_in(shell::AppHandle& app, std::string_view web_app_base,
                      const CallbackParams& params) {
  const std::string url = hand_off_url(web_app_base, params);
  const std::optional<shell::WindowRef> main = app.find_window("main");
  if (!main) return;
  // The shell parses the address; with a valid base it always parses, since every value
  // is encoded. A refusal has nobody to be reported to.
  (void)app.navigate(*main, url);
}

}  // namespace tovra::sign_in
