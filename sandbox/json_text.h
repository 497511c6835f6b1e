// Writing JSON text by hand where it is assembled often (SCIM records), so
// that no intermediate document is built.
#pragma once

#include <string>
#include <string_view>

namespace kestrel::sandbox {

// Appends `text` as a JSON string literal, quotes included. Control characters
// and "<", ">", "&" are written as \u escapes; other bytes pass unchanged.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace kestrel::sandbox
