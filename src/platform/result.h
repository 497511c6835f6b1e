// Errors as values: the lower layers return a Result holding either a value
// or an Error with the text a caller may print. An error can wrap another,
// adding context in front of its text while keeping the original reachable.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kestrel::platform {

class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}

  // "prefix" followed by the cause's text; the cause stays reachable so that
  // callers can tell which lower layer failed.
  static Error wrap(std::string prefix, Error cause) {
    Error e(std::move(prefix) + cause.text());
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  const std::string& text() const { return text_; }
  const Error* cause() const { return cause_.get(); }

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
};

// For routines that give nothing back but may fail: ok, or the error. Read
// as a Result: true on success.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }

  // Only when not ok().
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace kestrel::platform
