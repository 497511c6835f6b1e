#include "platform/console/word_read.h"

#include <optional>

#include <utility>
#include "platform/console/long_answer.h"

namespace kestrel::platform::console {
namespace {

constexpr char32_t kInvalid = 0xFFFD;

struct Character {
  std::string bytes;  // as read, also when they are not valid UTF-8
  char32_t cp;        // kInvalid when the bytes are not valid UTF-8
};

bool isWhiteSpace(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Decodes UTF-8 characters from the console one byte at a time, with one
// character (or one byte) of look-ahead held for the rest of this read only.
class CharacterReader {
 public:
  explicit CharacterReader(Console& console) : console_(console) {}

  std::optional<Character> next() {
    if (unread_) return std::exchange(unread_, std::nullopt);
    const int lead = nextByte();
    if (lead < 0) return std::nullopt;
    Character c{std::string(1, static_cast<char>(lead)), static_cast<char32_t>(lead)};
    if (lead < 0x80) return c;
    const Shape shape = shapeOf(lead);
    if (shape.length == 0) {
      c.cp = kInvalid;
      return c;
    }
    char32_t cp = static_cast<char32_t>(lead) & shape.leadMask;
    for (int i = 1; i < shape.length; ++i) {
      const int b = nextByte();
      if (b < 0 || (b & 0xC0) != 0x80) {
        // Not a continuation: that byte begins the next character.
        pendingByte_ = b;
        c.cp = kInvalid;
        return c;
      }
      c.bytes += static_cast<char>(b);
      cp = (cp << 6) | static_cast<char32_t>(b & 0x3F);
    }
    const bool valid = cp >= shape.minimum && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    c.cp = valid ? cp : kInvalid;
    return c;
  }

  void unread(Character c) { unread_ = std::move(c); }

  // The console reported the end of input (or a failure) during this read.
  bool inputEnded() const { return ended_; }

 private:
  struct Shape {
    int length;  // 0 when the byte cannot begin a character
    char32_t leadMask;
    char32_t minimum;
  };

  static Shape shapeOf(int lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x1F, 0x80};
    if (lead >= 0xE0 && lead <= 0xEF) return {3, 0x0F, 0x800};
    if (lead >= 0xF0 && lead <= 0xF4) return {4, 0x07, 0x10000};
    return {0, 0, 0};
  }

  int nextByte() {
    if (pendingByte_ != kNoByte) return std::exchange(pendingByte_, kNoByte);
    const int b = console_.readByte();
    if (b < 0) ended_ = true;
    // A read takes at most one line, so what it consumed is that line.
    if (b >= 0 && b != '\n' && ++lineBytes_ > kMaxAnswerLineBytes) refuseLongAnswer(console_);
    return b;
  }

  static constexpr int kNoByte = -2;
  Console& console_;
  int pendingByte_ = kNoByte;
  std::optional<Character> unread_;
  bool ended_ = false;
  std::size_t lineBytes_ = 0;
};

// Skips blanks. Returns false when a line end or the end of input comes
// first (the line end is consumed).
bool skipBlanks(CharacterReader& reader) {
  for (;;) {
    std::optional<Character> c = reader.next();
    if (!c || c->cp == '\n') return false;
    if (c->cp == '\r') {
      std::optional<Character> after = reader.next();
      if (after && after->cp == '\n') return false;
      if (after) reader.unread(std::move(*after));
      continue;
    }
    if (!isWhiteSpace(c->cp)) {
      reader.unread(std::move(*c));
      return true;
    }
  }
}

std::string takeWord(CharacterReader& reader) {
  std::string word;
  for (;;) {
    std::optional<Character> c = reader.next();
    if (!c) return word;
    if (isWhiteSpace(c->cp)) {
      reader.unread(std::move(*c));
      return word;
    }
    word += c->bytes;
  }
}

// Consumes the rest of the line, its end included, whatever it holds: left
// in the input, a second word would answer the next question (the password
// question, whose line would then answer the one after it).
void consumeRestOfLine(CharacterReader& reader) {
  for (;;) {
    std::optional<Character> c = reader.next();
    if (!c || c->cp == '\n') return;
  }
}

}  // namespace

WordRead readWordOrEnd(Console& console) {
  CharacterReader reader(console);
  if (!skipBlanks(reader)) return {"", reader.inputEnded()};
  std::string word = takeWord(reader);
  consumeRestOfLine(reader);
  return {std::move(word), reader.inputEnded()};
}

std::string readWord(Console& console) { return readWordOrEnd(console).word; }

}  // namespace kestrel::platform::console
