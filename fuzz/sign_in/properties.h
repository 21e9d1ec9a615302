#pragma once

// What must hold for any bytes a browser (or anything else on the machine) may send to the
// sign-in listener. The fuzz targets abort on a broken property; the unit tests replay the
// saved crashers through the same checks.

#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "sign_in/auth_server.h"
#include "sign_in/callback.h"
#include "sign_in/hand_off.h"

namespace tovra::sign_in::fuzzing {

// A description of the first broken property, or nothing.
inline std::optional<std::string> check_callback_request(std::string_view bytes) {
  const std::string request = utf8_lossy(bytes);
  if (!is_valid_utf8(request)) return "lossy conversion produced invalid UTF-8";
  if (is_valid_utf8(bytes) && request != bytes) return "lossy conversion changed valid UTF-8";
  if (!request.starts_with(CallbackRoutePrefix)) return std::nullopt;

  const CallbackParams params = parse_callback_query(request);
  for (const std::string* field : {&params.token, &params.state, &params.email, &params.name}) {
    if (!is_valid_utf8(*field)) return "a parsed value is not valid UTF-8";
  }
  // Whatever the values hold, the hand-off fragment keeps exactly its three keys.
  const std::string url = hand_off_url("https://app.example/app/", params);
  const std::string_view fragment = std::string_view(url).substr(url.find('#') + 1);
  if (fragment.find('#') != std::string_view::npos) return "a value added a '#'";
  std::size_t separators = 0;
  std::size_t equals = 0;
  for (const char c : fragment) {
    separators += c == '&' ? 1U : 0U;
    equals += c == '=' ? 1U : 0U;
  }
  if (separators != 2 || equals != 3) return "a value changed the fragment's keys";
  return std::nullopt;
}

inline std::optional<std::string> check_percent_decoding(std::string_view bytes) {
  const std::string decoded = percent_decode_value(bytes);
  if (!is_valid_utf8(decoded)) return "decoded value is not valid UTF-8";
  if (decoded.size() > bytes.size()) return "decoding made the value longer";
  if (bytes.find('%') == std::string_view::npos && is_valid_utf8(bytes) && decoded != bytes) {
    return "a value without '%' changed";
  }
  if (is_valid_utf8(bytes) && percent_decode_value(percent_encode_value(bytes)) != bytes) {
    return "encoding then decoding did not give the value back";
  }
  return std::nullopt;
}

}  // namespace tovra::sign_in::fuzzing
