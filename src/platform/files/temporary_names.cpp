/*
 * Builds and recognises the names of temporary files. temporaryName() and temporaryPid() share
 * kMark and have to change together, or leftovers would no longer be recognised;
 * untouchedLongEnough() adds the test of age.
 */
#include "platform/files/temporary_names.h"

#include <charconv>

namespace kestrel::platform::files {
namespace {

constexpr std::string_view kMark = ".tmp-";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the run of digits at the start of `text`.
std::size_t digitsAtStart(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && isDigit(text[n])) ++n;
  return n;
}

}  // namespace

std::string temporaryName(const std::string& path, unsigned long pid, unsigned long long n) {
  return path + std::string(kMark) + std::to_string(pid) + "-" + std::to_string(n);
}

std::optional<unsigned long> temporaryPid(std::string_view name, std::string_view fileName) {
  // substr() cuts at the end of the text, so a name shorter than the prefix simply compares
  // unequal.
  if (name.substr(0, fileName.size()) != fileName) return std::nullopt;
  name.remove_prefix(fileName.size());
  if (name.substr(0, kMark.size()) != kMark) return std::nullopt;
  name.remove_prefix(kMark.size());
  const std::size_t pidDigits = digitsAtStart(name);
  if (pidDigits == 0 || pidDigits >= name.size() || name[pidDigits] != '-') return std::nullopt;
  const std::string_view rest = name.substr(pidDigits + 1);
  if (rest.empty() || digitsAtStart(rest) != rest.size()) return std::nullopt;
  unsigned long pid = 0;
  // The digits are known to be there, so the error caught here is overflow: a pid too large for
  // unsigned long gives nothing.
  const auto [end, error] = std::from_chars(name.data(), name.data() + pidDigits, pid);
  if (error != std::errc() || pid == 0) return std::nullopt;
  return pid;
}

bool untouchedLongEnough(std::chrono::system_clock::time_point modified,
                         std::chrono::system_clock::time_point now) {
  return modified < now && now - modified > kAbandonedTemporaryAge;
}

}  // namespace kestrel::platform::files
