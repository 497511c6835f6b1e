// The data fields an entry carries: text keys, each with a value of any JSON
// kind, kept in ascending byte order of the keys. An error is kept as its text.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <boost/json/value.hpp>

#include "log/error_text.h"

namespace kestrel::log {

using FieldValue = boost::json::value;
using Fields = std::map<std::string, FieldValue, std::less<>>;

template <class T>
FieldValue toFieldValue(const T& value) {
  if constexpr (ErrorLike<T>) {
    return FieldValue(errorText(value));
  } else {
    return FieldValue(value);
  }
}

}  // namespace kestrel::log
