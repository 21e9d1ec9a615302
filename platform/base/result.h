#pragma once

// Failures are values: every fallible operation returns a Result, and the caller decides.
// A small stand-in for std::expected, which g++ 12 offers only in C++23 mode.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tovra {

// What went wrong, worded for a person (often the operating system's own text).
struct Error {
  std::string message;
};

// Converts into a failed Result of any value type.
struct Failure {
  Error error;
};

inline Failure fail(std::string message) { return Failure{Error{std::move(message)}}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Failure f)
      : v_(std::in_place_index<1>, std::move(f.error)) {}  // NOLINT: implicit by design

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Success carries nothing.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure f) : error_(std::move(f.error)) {}  // NOLINT: implicit by design

  bool ok() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace tovra
