// The one JSON reader. The whole text is tokenized at once by Boost.JSON's
// basic_parser into a flat list of tokens, and read back through a cursor:
// by the record decoders (record.h) and by parse() (value.h).
//
// Nothing is built but the token list. A string without escapes is a view of
// the text; one with escapes is unescaped once into a buffer of the reader.
// Numbers keep their text beside the value, so that messages can quote them.
//
// The grammar is strict JSON: no comments, no trailing commas, valid UTF-8,
// paired UTF-16 escapes. Beyond it: a leading byte order mark is skipped; a
// NUL byte ends the text; nesting deeper than kMaxDepth fails, and so do an
// array or object of more than kMaxElements and a text of more than
// kMaxValues values; a number too large for a double is a token of its own
// (kHuge), since a key that no field takes must not fail the body whatever
// it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kestrel::platform::json {

class PullReader {
 public:
  static constexpr std::size_t kMaxDepth = 512;
  // Far above any real answer (a page holds 100 users of a few dozen values
  // each), and low enough that what a decoder makes of a text stays small:
  // "[{},{},...]" costs three bytes of text per element, and each element
  // may become a record of hundreds of bytes.
  static constexpr std::size_t kMaxElements = 100'000;  // of one array or object
  static constexpr std::size_t kMaxValues = 1'000'000;  // in the whole text

  enum class Kind : std::uint8_t {
    kObject,
    kArray,
    kEnd,  // closes the innermost object or array
    kKey,
    kString,
    kInt,     // an integer within int64
    kUint,    // an integer above int64, within uint64
    kDouble,  // any other number a double holds
    kHuge,    // a number too large for a double
    kTrue,
    kFalse,
    kNull,
  };

  struct Number {
    Kind kind = Kind::kInt;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    std::string_view text;  // as written
  };

  // Tokenizes `text`, which must outlive the reader. On malformed text,
  // error() tells where and why, and the reader holds no tokens.
  explicit PullReader(std::string_view text) { read(text); }
  // A reader to read() texts with.
  PullReader() = default;

  // Tokenizes `text` as the constructor does, in place of the text read
  // before, keeping the storage the tokens took: one reader reads page
  // after page without allocating.
  void read(std::string_view text);

  PullReader(const PullReader&) = delete;
  PullReader& operator=(const PullReader&) = delete;

  // "json: syntax error at byte N: <reason>", N counted from 1 in the text
  // as given; nullptr when the text is well-formed.
  const platform::Error* error() const { return error_ ? &*error_ : nullptr; }

  // The kind of the token at the cursor. Only valid before the end of the
  // tokens, that is while a value is expected.
  Kind peek() const { return tokens_[at_].kind; }

  // Each of these reads the token at the cursor, of the kind peek() told,
  // and moves past it.
  std::string_view string();  // kString or kKey
  Number number();            // kInt, kUint, kDouble or kHuge
  void literal() { ++at_; }   // kTrue, kFalse or kNull

  // Moves past one whole value at the cursor, nested ones included.
  void skip();

  // Objects and arrays: enter() moves into the one at the cursor; nextKey()
  // reads the next member's key and leaves the cursor on its value, and
  // nextElement() leaves it on the next element; both return false at the
  // closing bracket, which they move past.
  void enter() { ++at_; }
  // The number of members or elements of the object or array at the cursor.
  std::size_t elements() const { return tokens_[at_].count; }
  bool nextKey(std::string_view& key);
  bool nextElement();

  // Where the cursor is, to read a value again.
  std::size_t mark() const { return at_; }
  void rewind(std::size_t mark) { at_ = mark; }

 private:
  friend class Tokenizer;

  struct Token {
    Kind kind = Kind::kNull;
    bool unescaped = false;    // the string's bytes are in unescaped_, not the text
    std::uint32_t offset = 0;  // strings, numbers: where they start
    std::uint32_t size = 0;    // strings, numbers: bytes; objects, arrays: index of kEnd
    std::uint32_t count = 0;   // objects, arrays: members or elements
    // Numbers keep only their text, read again when asked for: a token
    // stays 16 bytes, and a page has thousands.
  };

  std::string_view bytes(const Token& t) const;

  std::string_view text_;  // the text after a byte order mark, up to a NUL
  std::string unescaped_;  // strings that held escapes, unescaped
  std::vector<Token> tokens_;
  std::size_t at_ = 0;
  std::optional<platform::Error> error_;
};

}  // namespace kestrel::platform::json
