#pragma once

// The sign-in state token: ties a sign-in finished in the system browser to this running
// program. Made at start-up, handed to the web app, compared with the browser's callback
// and replaced after every accepted one.

#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace tovra::sign_in {

inline constexpr std::size_t StateTokenBytes = 32;

// Each byte as two lower-case hex digits, high nibble first, in buffer order.
std::string state_token_from_bytes(std::span<const std::byte, StateTokenBytes> bytes);

// 32 bytes from the OS's secure random generator as 64 lower-case hex digits, high nibble
// first, leading zeros kept. Ends the process (status 101) in the one case where the
// generator fails, rather than hand out a guessable token.
std::string make_state_token();

// The current token behind one lock. Every operation holds the lock only for its own copy,
// comparison or replacement, never across I/O or a call into the window shell.
class CsrfState {
 public:
  explicit CsrfState(std::string token) : token_(std::move(token)) {}

  // A copy of the current token.
  std::string snapshot() const;

  // True exactly when candidate has the token's bytes (case-sensitive, no trimming). The
  // comparison takes the same time wherever the first difference is.
  bool matches(std::string_view candidate) const;

  // Replaces the token with a fresh one; the old one matches nothing afterwards.
  void renew();

  // Accepts candidate at most once: when it matches, the token is renewed before the lock is
  // let go, so of two callers with the same state exactly one gets true.
  bool consume(std::string_view candidate);

 private:
  bool matches_locked(std::string_view candidate) const;

  mutable std::mutex mutex_;
  std::string token_;
};

}  // namespace tovra::sign_in
