// Bodies of type "application/x-www-form-urlencoded".
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kestrel::platform::text {

// Field name -> its values. The map keeps names in ascending byte order,
// which is the order the body lists them in.
using FormFields = std::map<std::string, std::vector<std::string>>;

// "name=value" pairs joined by "&", names and values escaped as query
// components; a name with several values gives one pair per value, in order.
std::string encodeForm(const FormFields& fields);

}  // namespace kestrel::platform::text
