// The caller fields every facade entry carries: "file" (the source file's base
// name, a colon, the line) and "function" (the calling function's name as the
// compiler reports it). A location without a file gives no fields; one without
// a function name gives no "function".
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "log/fields.h"

namespace kestrel::log {

Fields callerInfo(const std::source_location& where);

// "base:line", base being `path` after its last "/".
std::string callerFile(std::string_view path, unsigned line);

}  // namespace kestrel::log
