// Decoding of application/x-www-form-urlencoded bodies and URL queries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrel::sandbox {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// "+" is a space, "%XX" a byte; a malformed escape is kept as written.
std::string decodeFormComponent(std::string_view text);

FormFields parseFormFields(std::string_view text);

// The first value of `name`, if present.
std::optional<std::string> formValue(const FormFields& fields, std::string_view name);

}  // namespace kestrel::sandbox
