/*
 * Makes random passwords and hands one to a command. generatePassword turns random bytes into
 * characters and repeats until keepsTheRules accepts the result; useGeneratedPassword runs it on
 * the system's source, shows the password and stores it where the command looks for one.
 */
#include "cmd/generated_password.h"

#include <array>

#include "cmd/finish.h"
#include "platform/random/random_bytes.h"

namespace kestrel::cmd {
namespace {

constexpr std::string_view kLettersAndDigits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string alphabet() { return std::string(kLettersAndDigits) + std::string(kPasswordSymbols); }

// Expects at least one character, since it reads the first; the caller passes full-length
// passwords.
bool keepsTheRules(const std::string& password) {
  const auto has = [&password](auto test) {
    for (char c : password) {
      if (test(static_cast<unsigned char>(c))) return true;
    }
    return false;
  };
  const auto isSymbol = [](unsigned char c) {
    return kPasswordSymbols.find(static_cast<char>(c)) != std::string_view::npos;
  };
  const auto upper = [](unsigned char c) { return c >= 'A' && c <= 'Z'; };
  const auto lower = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
  const auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  return has(upper) && has(lower) && has(digit) && has(isSymbol) &&
         !isSymbol(static_cast<unsigned char>(password.front()));
}

}  // namespace

platform::Result<std::string> generatePassword(const RandomSource& source) {
  const std::string characters = alphabet();
  const std::size_t size = characters.size();
  // Bytes at or above this bound would favour the first characters.
  const std::size_t bound = 256 / size * size;
  std::array<unsigned char, 64> bytes{};
  // Starting at the end makes the first pass fill the buffer. Bytes left over from a refused
  // password serve the next one.
  std::size_t next = bytes.size();
  for (;;) {
    std::string password;
    password.reserve(kGeneratedPasswordLength);
    while (password.size() < kGeneratedPasswordLength) {
      if (next == bytes.size()) {
        if (platform::Status drawn = source(bytes); !drawn.ok()) return drawn.error();
        next = 0;
      }
      const unsigned char byte = bytes[next++];
      // With 65 characters the bound is 256 / 65 * 65 = 195. Byte 194 gives index 64, the last
      // one; 195 would start a fourth, incomplete round, so it is dropped.
      if (byte < bound) password += characters[byte % size];
    }
    if (keepsTheRules(password)) return password;
  }
}

void useGeneratedPassword(Services& services, const RunState& state, std::string& password) {
  if (!state.generatePassword) return;
  auto made = generatePassword(platform::random::randomBytes);
  if (!made) {
    // Does not return, so the value is read below only when there is one.
    finish(*services.console, "Could not generate a password: " + made.error().text() + "\n");
  }
  // Shown to the user on purpose: this password is never registered with
  // the redactor, which would hide it from the one place it must appear.
  services.results->showGeneratedPassword(*made);
  // Comes last, because moving empties the value that was just shown.
  password = std::move(*made);
}

}  // namespace kestrel::cmd
