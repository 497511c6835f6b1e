// What the logger accepts as an error: any value that can tell its text, be it
// the lower layers' error type (text()) or a standard exception (what()).
#pragma once

#include <concepts>
#include <exception>
#include <string>
#include <string_view>

namespace kestrel::log {

template <class E>
concept HasErrorText = requires(const E& e) {
  { e.text() } -> std::convertible_to<std::string_view>;
};

template <class E>
concept ErrorLike = HasErrorText<E> || std::derived_from<E, std::exception>;

template <ErrorLike E>
std::string errorText(const E& error) {
  if constexpr (HasErrorText<E>) {
    return std::string(std::string_view(error.text()));
  } else {
    return error.what();
  }
}

}  // namespace kestrel::log
