// The caller fields every facade entry carries: "file" (the source file's base
// name, a colon, the line) and "function" (the calling function's name as the
// compiler reports it). A location without a file gives no fields; one without
// a function name gives no "function".
#pragma once

#include <string>
#include <string_view>

#include "log/fields.h"
#include "log/source_location.h"

namespace kestrel::log {

Fields callerInfo(const SourceLocation& where);

// "base:line", base being `path` after its last "/".
std::string callerFile(std::string_view path, unsigned line);

}  // namespace kestrel::log
