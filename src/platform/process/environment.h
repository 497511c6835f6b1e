// Reading environment variables through a replaceable lookup, so tests can
// give a routine the environment they want.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace kestrel::platform::process {

// The value of a variable, or nothing when it is not set (set but empty is
// an empty text, which some rules distinguish).
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The process's own environment.
Environment processEnvironment();

// A fixed environment, for tests.
Environment fixedEnvironment(std::map<std::string, std::string> values);

}  // namespace kestrel::platform::process
