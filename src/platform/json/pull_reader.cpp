#include "platform/json/pull_reader.h"

#include "platform/text/unicode.h"

namespace kestrel::platform::json {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

PullReader::PullReader(std::string_view text) : text_(text) {
  // parse() ends the text at a NUL byte; inside a string it is refused
  // either way, as a control character there or as an unclosed string here.
  text_ = text_.substr(0, text_.find('\0'));
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

bool PullReader::fail() {
  failed_ = true;
  return false;
}

void PullReader::skipSpace() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

bool PullReader::expect(char c) {
  skipSpace();
  if (pos_ >= text_.size() || text_[pos_] != c) return fail();
  ++pos_;
  return true;
}

PullReader::Kind PullReader::peek() {
  skipSpace();
  if (failed_ || pos_ >= text_.size()) return Kind::kBad;
  switch (text_[pos_]) {
    case '{':
      return Kind::kObject;
    case '[':
      return Kind::kArray;
    case '"':
      return Kind::kString;
    case 't':
      return Kind::kTrue;
    case 'f':
      return Kind::kFalse;
    case 'n':
      return Kind::kNull;
    default:
      return text_[pos_] == '-' || isDigit(text_[pos_]) ? Kind::kNumber : Kind::kBad;
  }
}

bool PullReader::readHex4(char32_t& out) {
  if (pos_ + 4 > text_.size()) return fail();
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text_[pos_++];
    out <<= 4;
    if (isDigit(c)) {
      out |= static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      out |= static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      out |= static_cast<char32_t>(c - 'A' + 10);
    } else {
      return fail();
    }
  }
  return true;
}

bool PullReader::readString(std::string& out) {
  out.clear();
  if (!expect('"')) return false;
  for (;;) {
    // Plain ASCII runs are copied whole.
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const auto b = static_cast<unsigned char>(text_[pos_]);
      if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
      ++pos_;
    }
    out.append(text_.data() + start, pos_ - start);
    if (pos_ >= text_.size()) return fail();
    const auto b = static_cast<unsigned char>(text_[pos_]);
    if (b == '"') {
      ++pos_;
      return true;
    }
    if (b < 0x20) return fail();
    if (b >= 0x80) {
      const text::Rune r = text::decodeRune(text_, pos_);
      if (!r.valid) return fail();
      out.append(text_.data() + pos_, r.len);
      pos_ += r.len;
      continue;
    }
    // An escape.
    if (++pos_ >= text_.size()) return fail();
    const char e = text_[pos_++];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        char32_t cp;
        if (!readHex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          char32_t low;
          if (text_.substr(pos_, 2) != "\\u") return fail();
          pos_ += 2;
          if (!readHex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail();
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        text::appendUtf8(out, cp);
        break;
      }
      default:
        return fail();
    }
  }
}

bool PullReader::readNumber(std::string_view& number, bool& integer) {
  skipSpace();
  const std::size_t start = pos_;
  auto digits = [this] {
    const std::size_t from = pos_;
    while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
    return pos_ - from;
  };
  if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '0') {
    ++pos_;
  } else if (digits() == 0) {
    return fail();
  }
  integer = true;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    integer = false;
    if (digits() == 0) return fail();
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    integer = false;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (digits() == 0) return fail();
  }
  number = text_.substr(start, pos_ - start);
  return true;
}

bool PullReader::readLiteral() {
  skipSpace();
  for (std::string_view word : {"true", "false", "null"}) {
    if (text_.substr(pos_, word.size()) == word) {
      pos_ += word.size();
      return true;
    }
  }
  return fail();
}

bool PullReader::enter() {
  skipSpace();
  if (pos_ >= text_.size() || (text_[pos_] != '{' && text_[pos_] != '[')) return fail();
  if (depth_ == kMaxDepth) {
    tooDeep_ = true;
    return fail();
  }
  ++depth_;
  ++pos_;
  return true;
}

bool PullReader::afterSeparator(bool& first, char close) {
  skipSpace();
  if (pos_ >= text_.size()) return fail();
  if (text_[pos_] == close) {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (text_[pos_] != ',') return fail();
    ++pos_;
  }
  first = false;
  return true;
}

bool PullReader::nextKey(bool& first, std::string& key) {
  if (failed_ || !afterSeparator(first, '}')) return false;
  return readString(key) && expect(':');
}

bool PullReader::nextElement(bool& first) { return !failed_ && afterSeparator(first, ']'); }

bool PullReader::skipValue() {
  std::string scratch;
  switch (peek()) {
    case Kind::kObject: {
      enter();
      bool first = true;
      while (nextKey(first, scratch)) {
        if (!skipValue()) return false;
      }
      return !failed_;
    }
    case Kind::kArray: {
      enter();
      bool first = true;
      while (nextElement(first)) {
        if (!skipValue()) return false;
      }
      return !failed_;
    }
    case Kind::kString:
      return readString(scratch);
    case Kind::kNumber: {
      std::string_view number;
      bool integer;
      return readNumber(number, integer);
    }
    case Kind::kTrue:
    case Kind::kFalse:
    case Kind::kNull:
      return readLiteral();
    case Kind::kBad:
      return fail();
  }
  return fail();
}

bool PullReader::atEnd() {
  skipSpace();
  return !failed_ && pos_ == text_.size();
}

}  // namespace kestrel::platform::json
