// Passwords the tool makes for a machine user (--generate-password of create
// and reset), from the operating system's random source.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "cmd/run_state.h"
#include "cmd/services.h"
#include "platform/result.h"

namespace kestrel::cmd {

inline constexpr std::size_t kGeneratedPasswordLength = 32;
// The symbols a generated password holds besides letters and digits: none
// needs quoting in a shell word, a form body or a JSON string.
inline constexpr std::string_view kPasswordSymbols = "-._";

// Where the bytes come from: platform::random::randomBytes, or a test's.
using RandomSource = std::function<platform::Status(std::span<unsigned char>)>;

// kGeneratedPasswordLength characters of the 62 letters and digits and
// kPasswordSymbols, with at least one upper-case letter, one lower-case
// letter, one digit and one symbol, and a letter or digit first (so that no
// program takes it for an option). Every character is drawn uniformly
// (bytes beyond the largest multiple of the alphabet's size are drawn
// again), and a password that misses a rule is drawn again whole, so every
// password that keeps the rules is equally likely. Fails only when the
// source does, with its reason.
platform::Result<std::string> generatePassword(const RandomSource& source);

// With --generate-password: a password from the system's random source put
// in `password` (the command's --password value, which the command then
// uses without asking) and handed to the results, to be shown once with the
// change. Without it: nothing. A source that fails ends the run with
// "Could not generate a password: <reason>\n", status 1.
void useGeneratedPassword(Services& services, const RunState& state, std::string& password);

}  // namespace kestrel::cmd
