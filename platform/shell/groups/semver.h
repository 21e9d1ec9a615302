#pragma once

// A semantic version (semver.org 2.0.0): MAJOR.MINOR.PATCH[-PRE][+BUILD].

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovra::shell {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // without the "-"; empty when absent
  std::string build;  // without the "+"; empty when absent

  // Strict: numeric parts without leading zeros, identifiers of [0-9A-Za-z-], no empty
  // identifier, numeric pre-release identifiers without leading zeros.
  static Result<SemVer> parse(std::string_view text);

  std::string to_string() const;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

}  // namespace tovra::shell
