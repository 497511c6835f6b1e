// The names of the temporary files a replacement writes beside the file it
// replaces: "<name>.tmp-<pid>-<n>", so that a later run can tell whose run
// left one and whether that run is still going.
#pragma once

#include <chrono>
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

// How long a temporary stays untouched before it may be taken for one a
// killed run left. A save lasts milliseconds; a pid alone proves nothing, as
// a run in another pid namespace or on another host sharing the home has a
// pid that names no process here, or another one.
inline constexpr std::chrono::minutes kAbandonedTemporaryAge{10};

// Whether a temporary last modified at `modified` was, at `now`, untouched
// for more than kAbandonedTemporaryAge. A time ahead of `now` (a clock of
// another host sharing the home) is not.
bool untouchedLongEnough(std::chrono::system_clock::time_point modified,
                         std::chrono::system_clock::time_point now);

}  // namespace kestrel::platform::files
