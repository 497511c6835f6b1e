/*
 * Replaces registered secrets with a mark, in whole texts and in streams whose writes may split a
 * secret. Adding a secret stores the encodings it may appear in and indexes these forms by their
 * first two bytes; scan uses the index to find complete matches and the point from which a match
 * is still open. A write gives out the text before that point and keeps the rest in the Stream, so
 * finish must follow the last write. Adding locks the mutex exclusively, while reading the forms
 * shares it.
 */
#include "platform/text/redactor.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "platform/text/ascii.h"

namespace kestrel::platform::text {
namespace {

constexpr bool isAsciiDigit(int c) { return c >= '0' && c <= '9'; }

// A byte that ends a token: -1 (no byte) or anything but an ASCII letter
// or digit.
constexpr bool isBound(int c) {
  return c < 0 || !(isAsciiLetter(static_cast<char>(c)) || isAsciiDigit(c));
}

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

// The bytes encoders leave bare besides letters and digits: none, RFC 3986's
// unreserved ones, the form encoders', ECMAScript's URI component set and
// what a path segment may hold, "/" included.
constexpr std::array<std::string_view, 6> kBareSets = {"",     "-._~",      "-._",
                                                       "-._*", "-_.!~*'()", "-._~!$&'()*+,;=:@/"};

std::string percentEncoded(std::string_view s, std::string_view bare, bool upperHex,
                           bool blankAsPlus) {
  const char* hex = upperHex ? kUpperHex : kLowerHex;
  std::string out;
  out.reserve(s.size() * 3);
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if (isAsciiLetter(c) || isAsciiDigit(c) || bare.find(c) != std::string_view::npos) {
      out += c;
    } else if (c == ' ' && blankAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

std::string jsonEscaped(std::string_view s, bool htmlSafe, bool slash, bool upperHex) {
  const char* hex = upperHex ? kUpperHex : kLowerHex;
  std::string out;
  out.reserve(s.size() + 8);
  const auto unicodeEscape = [&](unsigned char byte) {
    out += "\\u00";
    out += hex[byte >> 4];
    out += hex[byte & 15];
  };
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    // Here continue goes on to the next byte of the text, while default leaves the switch for the
    // tests below it.
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || (htmlSafe && (c == '<' || c == '>' || c == '&'))) {
      unicodeEscape(byte);
    } else if (slash && c == '/') {
      out += "\\/";
    } else {
      out += c;
    }
  }
  return out;
}

std::string base64(std::string_view bytes, bool urlSafe, bool padded) {
  const std::string_view alphabet =
      urlSafe ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
              : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : bytes) {
    // Old bits may shift out at the top, since only the low count bits are still unwritten. For
    // "a" (0x61) the first digit is 24, "Y"; the last two bits, 01, are filled up to 16, "Q".
    bits = bits << 8 | static_cast<unsigned char>(c);
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += alphabet[(bits >> count) & 63];
    }
  }
  if (count > 0) out += alphabet[(bits << (6 - count)) & 63];
  while (padded && out.size() % 4 != 0) out += '=';
  return out;
}

// The characters of the secret's encoding that depend on its bytes alone,
// when it starts `offset` bytes into a group of three: what shows of it
// inside a longer encoded text, whatever surrounds it.
std::string base64Piece(std::string_view secret, std::size_t offset, bool urlSafe) {
  // The zero bytes stand in for whatever precedes the secret; the digits they influence are cut
  // off below.
  const std::string encoded =
      base64(std::string(offset, '\0') + std::string(secret), urlSafe, false);
  // Rounds up to the first digit made of secret bits alone, and the end rounds down in the same
  // way. For a secret of 4 bytes at offset 1, digits 2 to 5 remain: digit 1 mixes in the byte
  // before, and digit 6 would depend on the byte after.
  const std::size_t first = (8 * offset + 5) / 6;
  const std::size_t end = 8 * (offset + secret.size()) / 6;
  return end > first ? encoded.substr(first, end - first) : std::string();
}

// The unsigned casts keep the result within 0 to 65535 for bytes from 0x80 up, as it serves as an
// index.
std::uint16_t pairOf(char a, char b) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(a) << 8 |
                                    static_cast<unsigned char>(b));
}

}  // namespace

void Redactor::add(std::string_view secret) {
  // A secret below this length is not registered, so it is not masked.
  if (secret.size() < kShortest) return;
  std::unique_lock lock(mutex_);
  // A repeated secret stops here, before its forms could enter the index a second time.
  if (!secrets_.emplace(secret).second) return;

  // Many variants coincide: for a secret of letters and digits every percent-encoded one equals
  // the secret. The set keeps one copy of each.
  std::set<std::string> forms{std::string(secret)};
  for (const std::string_view bare : kBareSets) {
    for (const bool upperHex : {true, false}) {
      for (const bool blankAsPlus : {true, false}) {
        forms.insert(percentEncoded(secret, bare, upperHex, blankAsPlus));
      }
    }
  }
  for (const bool htmlSafe : {true, false}) {
    for (const bool slash : {true, false}) {
      for (const bool upperHex : {true, false}) {
        forms.insert(jsonEscaped(secret, htmlSafe, slash, upperHex));
      }
    }
  }
  // All forms of a short secret inherit this flag, so they match only between bounds and not
  // inside a longer word.
  const bool wholeToken = secret.size() < kWholeTokenBelow;
  for (const bool urlSafe : {true, false}) {
    for (const bool padded : {true, false}) forms.insert(base64(secret, urlSafe, padded));
    // Pieces of a short secret would be shorter still, and stand for it
    // nowhere a reader would look.
    if (wholeToken) continue;
    for (std::size_t offset = 0; offset < 3; ++offset) {
      forms.insert(base64Piece(secret, offset, urlSafe));
    }
  }
  for (const std::string& form : forms) {
    // The index needs two bytes, and a base64 piece can be shorter or empty.
    if (form.size() >= 2) addForm(form, wholeToken);
  }
}

// The caller must hold the exclusive lock. The index entry takes the size of forms_ before the
// form is added, and the pair is read before the form is moved away.
void Redactor::addForm(std::string form, bool wholeToken) {
  const std::uint16_t pair = pairOf(form[0], form[1]);
  pairs_.set(pair);
  nearPairs_.set(pair);
  if (form.size() >= 3) {
    nearPairs_.set(pairOf(form[1], form[2]));
  } else {
    formOfTwo_ = true;
  }
  firstBytes_.set(static_cast<unsigned char>(form[0]));
  byPair_[pair].push_back(static_cast<std::uint32_t>(forms_.size()));
  forms_.push_back({std::move(form), wholeToken});
}

bool Redactor::empty() const {
  std::shared_lock lock(mutex_);
  return forms_.empty();
}

// Spans come out in order of their start and may overlap. Unless the end is a bound, openFrom is
// the earliest position where more text could still complete a form, and npos when there is none.
Redactor::Scan Redactor::scan(std::string_view text, int before, bool endIsBound) const {
  Scan result{{}, std::string_view::npos};
  const std::size_t n = text.size();
  const auto holdFrom = [&](std::size_t at) {
    if (!endIsBound && result.openFrom == std::string_view::npos) result.openFrom = at;
  };
  // The forms that may begin at i, where i + 1 < n.
  const auto at = [&](std::size_t i) {
    const std::uint16_t pair = pairOf(text[i], text[i + 1]);
    if (!pairs_[pair]) return;
    const std::string_view rest = text.substr(i);
    for (const std::uint32_t index : byPair_.at(pair)) {
      const Form& form = forms_[index];
      if (form.text.size() > rest.size()) {
        // The text ends inside a possible match: with the form "abcdef" and a text ending in
        // "abc", everything from that "a" has to wait.
        if (std::string_view(form.text).substr(0, rest.size()) == rest) holdFrom(i);
        continue;
      }
      if (rest.compare(0, form.text.size(), form.text) != 0) continue;
      const std::size_t end = i + form.text.size();
      if (form.wholeToken) {
        if (!isBound(i == 0 ? before : static_cast<unsigned char>(text[i - 1]))) continue;
        // The next write may continue the word, so whether this is a whole token cannot be decided
        // yet.
        if (end == n && !endIsBound) {
          holdFrom(i);
          continue;
        }
        if (end < n && !isBound(static_cast<unsigned char>(text[end]))) continue;
      }
      result.found.push_back({i, end});
    }
  };
  std::size_t i = 0;
  if (!formOfTwo_) {
    // Steps two bytes at a time and tests one pair for two starts. A form starting at i has its
    // second and third bytes there, one starting at i + 1 its first two, which is why addForm
    // enters both pairs in nearPairs_. A form of two bytes has no third byte, so its presence
    // turns this loop off.
    for (; i + 2 < n; i += 2) {
      if (!nearPairs_[pairOf(text[i + 1], text[i + 2])]) continue;
      at(i);
      at(i + 1);
    }
  }
  for (; i < n; ++i) {
    if (i + 1 == n) {
      // A last byte has no pair to look up, so its value alone decides whether a form may begin
      // here.
      if (firstBytes_[static_cast<unsigned char>(text[i])]) holdFrom(i);
      break;
    }
    at(i);
  }
  return result;
}

// Expects spans sorted by start, and a text that does not lie in the output, which is cleared
// first. Spans ending past the given end are left for later.
void Redactor::replaceSpans(std::string_view text, const std::vector<Span>& spans, std::size_t end,
                            std::string& out) {
  out.clear();
  out.reserve(end);
  std::size_t at = 0;  // the first byte neither given out nor covered by a mark
  bool marked = false;
  for (const Span& span : spans) {
    if (span.end > end) continue;
    // Overlapping secrets give one mark. Touching ones give one each, as
    // they would when a write ends between them.
    if (marked && span.begin < at) {
      // Spans 2 to 8 and 5 to 12 give one mark, and copying resumes at 12; the maximum matters
      // when the second span ends inside the first.
      at = std::max(at, span.end);
      continue;
    }
    out.append(text.substr(at, span.begin - at));
    out += kMark;
    at = span.end;
    marked = true;
  }
  out.append(text.substr(at, end - at));
}

std::string Redactor::redacted(std::string_view text) const {
  std::shared_lock lock(mutex_);
  if (forms_.empty()) return std::string(text);
  std::string out;
  replaceSpans(text, scan(text, -1, true).found, text.size(), out);
  return out;
}

// The result points into the given text or into the stream's buffer, which the next call on that
// stream may overwrite. The shared lock guards the forms and not the stream, so calls on one
// stream must not overlap.
std::string_view Redactor::write(Stream& stream, std::string_view text) const {
  std::shared_lock lock(mutex_);
  if (stream.pending_.empty() && forms_.empty()) {
    // Kept up to date even while no secret is registered, because one added later may need the
    // byte before it for its bound test.
    if (!text.empty()) stream.before_ = static_cast<unsigned char>(text.back());
    return text;
  }
  const bool fromPending = !stream.pending_.empty();
  if (fromPending) stream.pending_.append(text);
  const std::string_view all = fromPending ? std::string_view(stream.pending_) : text;

  const Scan found = scan(all, stream.before_, false);
  std::size_t cut = std::min(found.openFrom, all.size());
  // A secret that would run across the cut waits whole for the next write.
  for (bool moved = true; moved;) {
    // Moving the cut back can place it inside an earlier span, hence the repetition: with spans 2
    // to 8 and 6 to 12, a cut at 10 moves to 6 and then to 2.
    moved = false;
    for (const Span& span : found.found) {
      if (span.begin < cut && span.end > cut) {
        cut = span.begin;
        moved = true;
      }
    }
  }
  if (!fromPending && found.found.empty() && cut == all.size()) {
    if (!text.empty()) stream.before_ = static_cast<unsigned char>(text.back());
    return text;
  }
  replaceSpans(all, found.found, cut, stream.out_);
  // Must come before the erase below, which changes the buffer that the view may point into. When
  // nothing is given out, the earlier byte remains the right one.
  if (cut > 0) stream.before_ = static_cast<unsigned char>(all[cut - 1]);
  if (fromPending) {
    stream.pending_.erase(0, cut);
  } else {
    stream.pending_.assign(all.substr(cut));
  }
  return stream.out_;
}

std::string_view Redactor::finish(Stream& stream) const {
  std::shared_lock lock(mutex_);
  if (stream.pending_.empty()) return {};
  const std::string_view all = stream.pending_;
  // No more text follows, so the end counts as a bound: unfinished matches go out as plain text,
  // and a whole token at the very end is masked.
  replaceSpans(all, scan(all, stream.before_, true).found, all.size(), stream.out_);
  stream.before_ = static_cast<unsigned char>(all.back());
  stream.pending_.clear();
  return stream.out_;
}

}  // namespace kestrel::platform::text
