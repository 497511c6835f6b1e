// The redactor over secrets and a text the input chooses, the text written
// whole and in pieces the input cuts: every way of writing it gives the same
// output, and no secret stands in it where it could be read.
//
// Input: a count byte, then that many secrets (1 to 4), each a length byte
// (up to 31) and its bytes; then a byte per cut, the cuts ending at a 0; then
// the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/text/redactor.h"

namespace {

using kestrel::fuzz::check;
using kestrel::platform::text::Redactor;

bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Where the secret stands in `out` as it could be read: anywhere for a long
// one, as a whole token for a short one. Next to a mark a short one may be
// what was left of a longer word, which the mark's "*" now bounds.
bool readable(const std::string& out, const std::string& secret) {
  for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 1)) {
    if (secret.size() >= Redactor::kWholeTokenBelow) return true;
    const std::size_t end = at + secret.size();
    const bool leftBound = at == 0 || (!isWordByte(out[at - 1]) && out[at - 1] != '*');
    const bool rightBound = end == out.size() || (!isWordByte(out[end]) && out[end] != '*');
    if (leftBound && rightBound) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  const auto next = [&]() -> int { return at < size ? data[at++] : -1; };

  Redactor redactor;
  std::vector<std::string> secrets;
  const int count = next();
  if (count < 0) return 0;
  for (int i = 0; i <= count % 4; ++i) {
    const int length = next();
    if (length < 0) return 0;
    const std::size_t n = std::min<std::size_t>(length % 32, size - at);
    std::string secret(reinterpret_cast<const char*>(data + at), n);
    at += n;
    redactor.add(secret);
    // A secret made of marks would be found in the marks themselves.
    if (secret.size() >= Redactor::kShortest && secret.find('*') == std::string::npos) {
      secrets.push_back(std::move(secret));
    }
  }
  std::vector<std::size_t> cuts;
  for (int cut = next(); cut > 0; cut = next()) cuts.push_back(static_cast<std::size_t>(cut));
  const std::string text(reinterpret_cast<const char*>(data + at), size - at);

  const std::string whole = redactor.redacted(text);
  for (const std::string& secret : secrets) {
    check(!readable(whole, secret), "a secret stands in the redacted text");
  }
  if (redactor.empty()) check(whole == text, "a text without secrets is changed");

  Redactor::Stream stream;
  std::string written;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    const std::size_t n = std::min(cut, text.size() - from);
    written += redactor.write(stream, std::string_view(text).substr(from, n));
    from += n;
  }
  written += redactor.write(stream, std::string_view(text).substr(from));
  written += redactor.finish(stream);
  check(written == whole, "writing in pieces gives another output than writing whole");
  check(!stream.holding(), "a finished stream holds text");
  return 0;
}
