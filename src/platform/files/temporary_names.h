// The names of the temporary files a replacement writes beside the file it
// replaces: "<name>.tmp-<pid>-<n>", so that a later run can tell whose run
// left one and whether that run is still going.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrel::platform::files {

// The temporary name for `path` of the process `pid`, told apart from the
// process's other temporaries by `n`.
std::string temporaryName(const std::string& path, unsigned long pid, unsigned long long n);

// The pid in `name` when it is exactly a temporary name of the file
// `fileName` (no directory): the prefix, decimal digits, "-", decimal digits
// and nothing after them. Anything else, a pid of 0 included, gives nothing.
std::optional<unsigned long> temporaryPid(std::string_view name, std::string_view fileName);

}  // namespace kestrel::platform::files
