/*
 * Builds the caller fields of a log entry from a source location, with callerFile cutting the path
 * to its base name and adding the line.
 */
#include "log/caller.h"

#include <string>
#include <string_view>

namespace kestrel::log {

std::string callerFile(std::string_view path, unsigned line) {
  const auto slash = path.rfind('/');
  const auto base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::string(base) + ":" + std::to_string(line);
}

Fields callerInfo(const SourceLocation& where) {
  // A null name becomes "" first, because a string_view must not be made from a null pointer.
  const std::string_view file = where.file_name() ? where.file_name() : "";
  if (file.empty()) return {};
  Fields fields;
  fields["file"] = callerFile(file, where.line());
  const std::string_view function = where.function_name() ? where.function_name() : "";
  if (!function.empty()) fields["function"] = std::string(function);
  return fields;
}

}  // namespace kestrel::log
