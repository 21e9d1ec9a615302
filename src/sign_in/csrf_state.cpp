#include "sign_in/csrf_state.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "os/random.h"

namespace tovra::sign_in {

std::string state_token_from_bytes(std::span<const std::byte, StateTokenBytes> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (const std::byte b : bytes) {
    const auto value = std::to_integer<unsigned>(b);
    token.push_back(digits[value >> 4U]);
    token.push_back(digits[value & 0x0FU]);
  }
  return token;
}

std::string make_state_token() {
  std::array<std::byte, StateTokenBytes> bytes{};
  if (Status filled = os::fill_random(bytes); !filled) {
    // Going on would hand out a guessable token (and may run on the listener thread, so
    // no exit handlers either).
    std::fprintf(stderr, "failed to read the OS random generator: %s\n",
                 filled.error().message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return state_token_from_bytes(bytes);
}

std::string CsrfState::snapshot() const {
  const std::lock_guard lock(mutex_);
  return token_;
}

bool CsrfState::matches(std::string_view candidate) const {
  const std::lock_guard lock(mutex_);
  return matches_locked(candidate);
}

void CsrfState::renew() {
  const std::lock_guard lock(mutex_);
  token_ = make_state_token();
}

bool CsrfState::consume(std::string_view candidate) {
  const std::lock_guard lock(mutex_);
  if (!matches_locked(candidate)) return false;
  token_ = make_state_token();
  return true;
}

bool CsrfState::matches_locked(std::string_view candidate) const {
  // The length is no secret (always 64); the bytes are compared without an early exit.
  if (candidate.size() != token_.size()) return false;
  unsigned difference = 0;
  for (std::size_t i = 0; i < candidate.size(); ++i) {
    difference |= static_cast<unsigned>(static_cast<unsigned char>(candidate[i])) ^
                  static_cast<unsigned>(static_cast<unsigned char>(token_[i]));
  }
  return difference == 0;
}

}  // namespace tovra::sign_in
