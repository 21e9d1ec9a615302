#include "sign_in/csrf_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

namespace tovra::sign_in {
namespace {

bool has_token_form(const std::string& token) {
  return token.size() == 64 && std::all_of(token.begin(), token.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

TEST(StateToken, WritesEveryByteAsTwoLowerCaseDigitsLeadingZerosKept) {
  std::array<std::byte, StateTokenBytes> bytes{};
  const std::array<unsigned, 6> head = {0x00, 0x0a, 0xff, 0x10, 0x01, 0xc3};
  for (std::size_t i = 0; i < head.size(); ++i) bytes[i] = std::byte(head[i]);
  bytes[StateTokenBytes - 1] = std::byte{0x7e};

  const std::string token = state_token_from_bytes(bytes);
  EXPECT_EQ(token, "000aff1001c3" + std::string(50, '0') + "7e");
  EXPECT_EQ(state_token_from_bytes(std::array<std::byte, StateTokenBytes>{}), std::string(64, '0'));
}

TEST(StateToken, FreshTokensHaveTheFormAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string token = make_state_token();
    EXPECT_TRUE(has_token_form(token)) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 100U);
}

TEST(CsrfState, MatchesOnlyTheExactToken) {
  const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const CsrfState state(token);
  std::string upper = token;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  std::string last_off = token;
  last_off.back() = 'e';
  std::string first_off = token;
  first_off.front() = '1';

  struct Case {
    std::string candidate;
    bool expected;
  };
  const Case cases[] = {
      {token, true},
      {upper, false},
      {"", false},
      {first_off, false},
      {last_off, false},
      {token.substr(0, 63), false},
      {token + "0", false},
      {" " + token, false},
      {token.substr(0, 63) + std::string(1, '\0'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(state.matches(c.candidate), c.expected) << c.candidate;
}

TEST(CsrfState, RenewReplacesTheTokenAndTheOldOneStopsMatching) {
  CsrfState state(make_state_token());
  const std::string before = state.snapshot();
  state.renew();
  const std::string after = state.snapshot();
  EXPECT_TRUE(has_token_form(after));
  EXPECT_NE(after, before);
  EXPECT_FALSE(state.matches(before));
  EXPECT_TRUE(state.matches(after));
}

}  // namespace
}  // namespace tovra::sign_in
