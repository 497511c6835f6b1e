// One argument of a log message. It refers to the caller's value without
// turning it into text, so that a message below the threshold costs nothing;
// it must not outlive the call it was made for.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "log/error_text.h"

namespace kestrel::log {

class Arg {
 public:
  Arg(std::string_view text) : value_(text) {}
  Arg(const char* text) : value_(text) {
    if (text != nullptr) value_ = std::string_view(text);
  }
  Arg(const std::string& text) : value_(std::string_view(text)) {}
  Arg(bool b) : value_(b) {}
  template <std::signed_integral I>
  Arg(I i) : value_(static_cast<std::int64_t>(i)) {}
  template <std::unsigned_integral U>
  requires(!std::same_as<U, bool>) Arg(U u) : value_(static_cast<std::uint64_t>(u)) {}
  template <std::floating_point F>
  Arg(F f) : value_(static_cast<double>(f)) {}
  Arg(const std::vector<std::string>& list) : value_(&list) {}
  Arg(std::nullptr_t) : value_(nullptr) {}
  template <ErrorLike E>
  Arg(const E& error) : value_(ErrorRef{&error, &textOf<E>}) {}
  // An error that may be absent; an absent one reads "<nil>".
  template <ErrorLike E>
  Arg(const std::optional<E>& error) : Arg(nullptr) {
    if (error) value_ = ErrorRef{&*error, &textOf<E>};
  }

  // Text arguments (not errors) are the ones the plain form puts no space beside.
  bool isText() const { return std::holds_alternative<std::string_view>(value_); }
  // The default text form, as %v writes it.
  std::string text() const;
  // The form a verb writes, or a "%!" note when the verb does not fit the value.
  std::string formatted(char verb) const;

 private:
  struct ErrorRef {
    const void* error;
    std::string (*text)(const void*);
  };
  template <ErrorLike E>
  static std::string textOf(const void* error) {
    return errorText(*static_cast<const E*>(error));
  }

  std::variant<std::string_view, bool, std::int64_t, std::uint64_t, double,
               const std::vector<std::string>*, std::nullptr_t, ErrorRef>
      value_;
};

// Text in double quotes with backslash escapes for quotes, backslashes and
// control characters; other bytes, UTF-8 included, are kept as they are.
std::string quote(std::string_view text);

}  // namespace kestrel::log
