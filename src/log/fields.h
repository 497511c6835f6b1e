// The data fields an entry carries: text keys, each with a value of any JSON
// kind, kept in ascending byte order of the keys. An error is kept as its text.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "log/error_text.h"

namespace kestrel::log {

using FieldValue = boost::json::value;
using Fields = std::map<std::string, FieldValue, std::less<>>;

template <class T>
struct IsVector : std::false_type {};
template <class U, class A>
struct IsVector<std::vector<U, A>> : std::true_type {};

// A list of values is an array of each one's field value.
template <class T>
FieldValue toFieldValue(const T& value) {
  if constexpr (ErrorLike<T>) {
    return FieldValue(errorText(value));
  } else if constexpr (IsVector<T>::value) {
    boost::json::array out;
    out.reserve(value.size());
    for (const auto& element : value) out.push_back(toFieldValue(element));
    return out;
  } else {
    return FieldValue(value);
  }
}

}  // namespace kestrel::log
