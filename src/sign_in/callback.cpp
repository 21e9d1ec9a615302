#include "sign_in/callback.h"

#include <algorithm>
#include <optional>

#include "base/utf8.h"

namespace tovra::sign_in {
namespace {

std::optional<unsigned> hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return std::nullopt;
}

std::string_view request_line(std::string_view request) noexcept {
  const std::size_t lf = request.find('\n');
  if (lf == std::string_view::npos) return request;
  std::string_view line = request.substr(0, lf);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string_view query_of(std::string_view line) noexcept {
  const std::size_t question = line.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = line.substr(question);
  for (const std::string_view version :
       {std::string_view(" HTTP/1.1"), std::string_view(" HTTP/1.0")}) {
    while (query.ends_with(version)) query.remove_suffix(version.size());
  }
  while (query.starts_with('?')) query.remove_prefix(1);
  return query;
}

}  // namespace

std::string percent_decode_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  // Runs without "%" are copied whole; values are mostly such runs.
  for (std::size_t i = 0; i < value.size();) {
    const std::size_t percent = std::min(value.find('%', i), value.size());
    out.append(value.substr(i, percent - i));
    if (percent == value.size()) break;
    std::optional<unsigned> high;
    std::optional<unsigned> low;
    if (percent + 2 < value.size()) {
      high = hex_value(value[percent + 1]);
      low = hex_value(value[percent + 2]);
    }
    if (high && low) {
      out.push_back(static_cast<char>((*high << 4U) | *low));
      i = percent + 3;
    } else {
      out.push_back('%');  // not an escape: kept, and decoding goes on right after it
      i = percent + 1;
    }
  }
  if (!is_valid_utf8(out)) out.clear();
  return out;
}

CallbackParams parse_callback_query(std::string_view request) {
  CallbackParams params;
  std::string_view query = query_of(request_line(request));
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const std::size_t eq = piece.find('=');
    const std::string_view key = piece.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    std::string* field = nullptr;
    if (key == "token")
      field = &params.token;
    else if (key == "state")
      field = &params.state;
    else if (key == "email")
      field = &params.email;
    else if (key == "name")
      field = &params.name;
    if (field != nullptr) *field = percent_decode_value(value);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return params;
}

bool check_callback_state(std::string_view state, CsrfState& csrf) {
  // Compared and renewed under one hold of the lock: two callbacks with the same state that
  // arrive together cannot both be accepted.
  return !state.empty() && csrf.consume(state);
}

CallbackOutcome handle_callback(std::string_view request, CsrfState& csrf) {
  CallbackOutcome outcome;
  outcome.params = parse_callback_query(request);
  outcome.accepted = check_callback_state(outcome.params.state, csrf);
  outcome.response = outcome.accepted ? SuccessResponse : ForbiddenResponse;
  return outcome;
}

}  // namespace tovra::sign_in
