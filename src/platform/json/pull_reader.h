// A JSON reader that walks the text in place, for bodies read on a hot path
// (a page of users is about 50 kB, read a thousand times in a long listing).
// It accepts the texts parse() accepts (the same grammar, UTF-8 checks,
// surrogate rules, a leading byte order mark, a NUL byte ending the text),
// but for two things: numbers too large for a double pass, since a key that
// no field takes must not fail the body whatever it holds (callers that
// convert a number refuse them); and nesting deeper than kMaxDepth fails, so
// that reading cannot exhaust the stack (decode() refuses such bodies too).
// Nothing is built but the texts asked for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrel::platform::json {

class PullReader {
 public:
  enum class Kind { kObject, kArray, kString, kNumber, kTrue, kFalse, kNull, kBad };

  static constexpr std::size_t kMaxDepth = 512;

  explicit PullReader(std::string_view text);

  // The kind of the next value, after white space; Bad at the end of the
  // text or on a byte that starts no value. Consumes nothing else.
  Kind peek();

  // Each of these consumes one whole value of its kind and returns false on
  // a syntax error, after which the reader stays failed.
  bool readString(std::string& out);
  // The number's text and whether it is written as an integer (no fraction,
  // no exponent), whatever its size.
  bool readNumber(std::string_view& text, bool& integer);
  bool readLiteral();  // true, false or null, as peek() told
  bool skipValue();

  // Objects and arrays: enter() consumes the opening bracket; next() is
  // true while another member follows (reading the key of an object member
  // into `key`), false at the closing bracket, which it consumes. Check
  // failed() after a false. enter() fails beyond kMaxDepth open brackets.
  bool enter();
  bool nextKey(bool& first, std::string& key);
  bool nextElement(bool& first);

  // Only white space is left.
  bool atEnd();

  bool failed() const { return failed_; }
  // The failure was nesting deeper than kMaxDepth.
  bool tooDeep() const { return tooDeep_; }
  std::size_t position() const { return pos_; }
  std::string_view text() const { return text_; }

 private:
  bool fail();
  void skipSpace();
  bool expect(char c);
  bool afterSeparator(bool& first, char close);
  bool readHex4(char32_t& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  bool failed_ = false;
  bool tooDeep_ = false;
};

}  // namespace kestrel::platform::json
