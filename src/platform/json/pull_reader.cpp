#include "platform/json/pull_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <boost/json/basic_parser_impl.hpp>

namespace kestrel::platform::json {
namespace bj = boost::json;

// Receives basic_parser's events and appends the tokens.
class Tokenizer {
 public:
  static constexpr std::size_t max_array_size = PullReader::kMaxElements;
  static constexpr std::size_t max_object_size = PullReader::kMaxElements;
  static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();

  Tokenizer(PullReader& reader, std::string_view parsed, const std::vector<std::size_t>& patched)
      : r_(reader), base_(parsed.data()), size_(parsed.size()), patched_(patched) {}

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_array_begin(bj::error_code& ec) { return open(PullReader::Kind::kArray, ec); }
  bool on_array_end(std::size_t n, bj::error_code&) { return close(n); }
  bool on_object_begin(bj::error_code& ec) { return open(PullReader::Kind::kObject, ec); }
  bool on_object_end(std::size_t n, bj::error_code&) { return close(n); }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) { return part(s); }
  bool on_string(bj::string_view s, std::size_t, bj::error_code& ec) {
    return string(PullReader::Kind::kString, s) && counted(ec);
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) { return part(s); }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    return string(PullReader::Kind::kKey, s);
  }
  bool on_number_part(bj::string_view s, bj::error_code&) {
    if (!numberStarted_) numberStart_ = offsetOf(s);
    numberStarted_ = true;
    return true;
  }
  bool on_int64(std::int64_t, bj::string_view s, bj::error_code& ec) {
    number(PullReader::Kind::kInt, s);
    return counted(ec);
  }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code& ec) {
    number(PullReader::Kind::kUint, s);
    return counted(ec);
  }
  bool on_double(double d, bj::string_view s, bj::error_code& ec) {
    auto& t = number(std::isfinite(d) ? PullReader::Kind::kDouble : PullReader::Kind::kHuge, s);
    // The parser's own conversion may round differently from strtod at the
    // edge of the range, and a number whose exponent was cut to parse it at
    // all has no value of its own here: both take the value of the text as
    // written, as the decoders read it.
    const std::size_t end = t.offset + t.size;
    while (nextPatch_ < patched_.size() && patched_[nextPatch_] < end) ++nextPatch_;
    const bool patched = nextPatch_ < patched_.size() && patched_[nextPatch_] == end;
    if (patched || t.kind == PullReader::Kind::kHuge) {
      const std::string written(r_.text_.substr(t.offset, t.size));
      t.kind = std::isfinite(std::strtod(written.c_str(), nullptr)) ? PullReader::Kind::kDouble
                                                                    : PullReader::Kind::kHuge;
    }
    return counted(ec);
  }
  bool on_bool(bool b, bj::error_code& ec) {
    r_.tokens_.push_back(tokenOf(b ? PullReader::Kind::kTrue : PullReader::Kind::kFalse));
    return counted(ec);
  }
  bool on_null(bj::error_code& ec) {
    r_.tokens_.push_back(tokenOf(PullReader::Kind::kNull));
    return counted(ec);
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

  bool tooManyValues() const { return values_ > PullReader::kMaxValues; }

 private:
  // Every value counts, so that no text makes more than kMaxValues of
  // anything; the parser stops at the first one past the bound.
  bool counted(bj::error_code& ec) {
    if (++values_ <= PullReader::kMaxValues) return true;
    ec = bj::error::exception;  // stands for the bound; tooManyValues() tells
    return false;
  }

  static PullReader::Token tokenOf(PullReader::Kind kind) {
    PullReader::Token t;
    t.kind = kind;
    return t;
  }

  std::uint32_t offsetOf(bj::string_view s) const {
    return static_cast<std::uint32_t>(s.data() - base_);
  }
  bool inText(bj::string_view s) const { return s.data() >= base_ && s.data() <= base_ + size_; }

  bool open(PullReader::Kind kind, bj::error_code& ec) {
    open_.push_back(static_cast<std::uint32_t>(r_.tokens_.size()));
    r_.tokens_.push_back(tokenOf(kind));
    return counted(ec);
  }
  bool close(std::size_t n) {
    r_.tokens_[open_.back()].size = static_cast<std::uint32_t>(r_.tokens_.size());
    r_.tokens_[open_.back()].count = static_cast<std::uint32_t>(n);
    open_.pop_back();
    r_.tokens_.push_back(tokenOf(PullReader::Kind::kEnd));
    return true;
  }

  // A string with escapes arrives in parts, some from the text and some
  // from the parser's own buffer: all of it is copied.
  bool part(bj::string_view s) {
    if (!inParts_) partStart_ = r_.unescaped_.size();
    inParts_ = true;
    r_.unescaped_.append(s.data(), s.size());
    return true;
  }
  bool string(PullReader::Kind kind, bj::string_view s) {
    PullReader::Token t = tokenOf(kind);
    if (!inParts_ && inText(s)) {
      t.offset = offsetOf(s);
      t.size = static_cast<std::uint32_t>(s.size());
    } else {
      if (!inParts_) partStart_ = r_.unescaped_.size();
      r_.unescaped_.append(s.data(), s.size());
      t.unescaped = true;
      t.offset = static_cast<std::uint32_t>(partStart_);
      t.size = static_cast<std::uint32_t>(r_.unescaped_.size() - partStart_);
      inParts_ = false;
    }
    r_.tokens_.push_back(t);
    return true;
  }

  PullReader::Token& number(PullReader::Kind kind, bj::string_view s) {
    PullReader::Token t = tokenOf(kind);
    const std::uint32_t end = offsetOf(s) + static_cast<std::uint32_t>(s.size());
    t.offset = numberStarted_ ? numberStart_ : offsetOf(s);
    t.size = end - t.offset;
    numberStarted_ = false;
    r_.tokens_.push_back(t);
    return r_.tokens_.back();
  }

  PullReader& r_;
  const char* base_;
  std::size_t size_;
  const std::vector<std::size_t>& patched_;  // ends of cut exponents, in order
  std::size_t nextPatch_ = 0;
  std::vector<std::uint32_t> open_;
  bool inParts_ = false;
  std::size_t partStart_ = 0;
  bool numberStarted_ = false;
  std::uint32_t numberStart_ = 0;
  std::size_t values_ = 0;
};

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// basic_parser refuses an exponent beyond the range of an int, where JSON
// has no limit. Such exponents (and any of six digits or more, which no
// double needs) are replaced by zeros in a copy of the text, of the same
// length, so offsets still hold; the ends of the replaced runs are returned,
// for those numbers to take the value of the text as written.
std::vector<std::size_t> cutLongExponents(std::string& text) {
  std::vector<std::size_t> ends;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != 'e' && c != 'E') continue;
    std::size_t start = i + 1;
    if (start < text.size() && (text[start] == '+' || text[start] == '-')) ++start;
    std::size_t end = start;
    while (end < text.size() && isDigit(text[end])) ++end;
    if (end - start >= 6) {
      for (std::size_t j = start; j < end; ++j) text[j] = '0';
      ends.push_back(end);
    }
    i = end - 1;
  }
  return ends;
}

std::string reasonOf(const bj::error_code& ec, bool tooManyValues, std::string_view text,
                     std::size_t at) {
  if (tooManyValues) {
    return "more than " + std::to_string(PullReader::kMaxValues) + " values in the text";
  }
  switch (static_cast<bj::error>(ec.value())) {
    case bj::error::incomplete:
      return "unexpected end of input";
    case bj::error::extra_data:
      return "unexpected text after the value";
    case bj::error::too_deep:
      return "nesting deeper than " + std::to_string(PullReader::kMaxDepth);
    case bj::error::illegal_leading_surrogate:
    case bj::error::illegal_trailing_surrogate:
    case bj::error::expected_utf16_escape:
      return "unpaired UTF-16 surrogate";
    case bj::error::expected_hex_digit:
      return "expected a hexadecimal digit";
    case bj::error::exponent_overflow:
      return "exponent too large";
    case bj::error::array_too_large:
      return "more than " + std::to_string(PullReader::kMaxElements) + " elements in an array";
    case bj::error::object_too_large:
      return "more than " + std::to_string(PullReader::kMaxElements) + " members in an object";
    default:
      break;
  }
  if (at >= text.size()) return "unexpected end of input";
  // The byte itself is not named: the text may hold a secret.
  return "unexpected character";
}

struct Failure {
  bj::error_code ec;
  std::size_t at = 0;
  bool tooManyValues = false;
};

// Runs basic_parser over `parsed`; the failure, if any.
std::optional<Failure> tokenize(PullReader& reader, std::string_view parsed,
                                const std::vector<std::size_t>& patched,
                                std::vector<std::size_t>* tooLong) {
  bj::parse_options options;
  options.max_depth = PullReader::kMaxDepth;
  bj::basic_parser<Tokenizer> parser(options, reader, parsed, patched);
  bj::error_code ec;
  const std::size_t used = parser.write_some(false, parsed.data(), parsed.size(), ec);
  if (ec) {
    if (tooLong && ec == bj::error::exponent_overflow) tooLong->push_back(used);
    return Failure{ec, used, parser.handler().tooManyValues()};
  }
  // write_some stops after the value and the white space behind it.
  if (used < parsed.size()) return Failure{bj::error_code(bj::error::extra_data), used};
  return std::nullopt;
}

}  // namespace

void PullReader::read(std::string_view text) {
  tokens_.clear();
  unescaped_.clear();
  at_ = 0;
  error_.reset();
  // A NUL byte ends the text; inside a string it is refused either way, as a
  // control character there or as an unclosed string here.
  text = text.substr(0, text.find('\0'));
  std::size_t skipped = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
    skipped = 3;
  }
  text_ = text;
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    error_ = platform::Error("json: syntax error at byte 1: text too long");
    return;
  }
  // Pages run at about ten bytes a token. A value brings at most a key and
  // an end with it, so no text holds more tokens than three per value.
  tokens_.reserve(std::min(text.size() / 8, 3 * kMaxValues) + 4);

  std::vector<std::size_t> overflowed;
  auto failure = tokenize(*this, text, {}, &overflowed);
  if (!overflowed.empty()) {
    tokens_.clear();
    unescaped_.clear();
    std::string patched(text);
    const auto ends = cutLongExponents(patched);
    failure = tokenize(*this, patched, ends, nullptr);
  }
  if (failure) {
    tokens_.clear();
    unescaped_.clear();
    const auto& [ec, at, tooManyValues] = *failure;
    error_ = platform::Error("json: syntax error at byte " + std::to_string(skipped + at + 1) +
                             ": " + reasonOf(ec, tooManyValues, text, at));
  }
}

std::string_view PullReader::bytes(const Token& t) const {
  const std::string_view from = t.unescaped ? std::string_view(unescaped_) : text_;
  return from.substr(t.offset, t.size);
}

std::string_view PullReader::string() { return bytes(tokens_[at_++]); }

PullReader::Number PullReader::number() {
  const Token& t = tokens_[at_++];
  Number n;
  n.kind = t.kind;
  n.text = text_.substr(t.offset, t.size);
  // The tokenizer took the text for an integer of this range.
  const char* end = n.text.data() + n.text.size();
  if (t.kind == Kind::kInt) std::from_chars(n.text.data(), end, n.i);
  if (t.kind == Kind::kUint) std::from_chars(n.text.data(), end, n.u);
  return n;
}

void PullReader::skip() {
  const Token& t = tokens_[at_];
  if (t.kind == Kind::kObject || t.kind == Kind::kArray) {
    at_ = t.size + 1;
  } else {
    ++at_;
  }
}

bool PullReader::nextKey(std::string_view& key) {
  if (tokens_[at_].kind == Kind::kEnd) {
    ++at_;
    return false;
  }
  key = string();
  return true;
}

bool PullReader::nextElement() {
  if (tokens_[at_].kind == Kind::kEnd) {
    ++at_;
    return false;
  }
  return true;
}

}  // namespace kestrel::platform::json
