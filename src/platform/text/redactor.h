// Secrets kept out of every text a program writes, by value: each value
// handed to add() is replaced by "***" wherever it stands in a text, as
// itself or as it is written when percent-encoded (blank as "%20" or "+",
// either hex case, under the usual sets of bytes left bare), JSON-escaped
// (also with "<", ">", "&" and "/" escaped) or base64-encoded (standard and
// URL-safe alphabet, padded or not, also as a piece of a longer encoding).
// Overlapping secrets give one mark, touching ones one each (as they would
// when a write ends between them).
//
// A value under kWholeTokenBelow bytes (an MFA code, say) is replaced only
// where it stands as a whole token, between bytes that are not ASCII letters
// or digits: an id, a time or a count that merely contains it stays as it is.
//
// Safe to use from several threads at once; the forms of a value are made
// once, when it is added, and one pass over a text finds them all.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrel::platform::text {

class Redactor {
 public:
  static constexpr std::string_view kMark = "***";
  static constexpr std::size_t kWholeTokenBelow = 8;
  // Shorter values are not kept: as whole tokens they would still take out
  // counts and words of ordinary output.
  static constexpr std::size_t kShortest = 3;

  // One output stream's state between writes: the end of a write that may
  // be the start of a secret the next write completes is held back, and the
  // last byte given out decides whether a short secret at the start of the
  // next write stands as a whole token.
  class Stream {
   public:
    bool holding() const { return !pending_.empty(); }

   private:
    friend class Redactor;
    std::string pending_;
    std::string out_;
    int before_ = -1;  // the last byte given out; -1 before the first
  };

  void add(std::string_view secret);
  bool empty() const;

  // `text` with every secret replaced; its start and end count as bounds.
  std::string redacted(std::string_view text) const;

  // What may be written now of `text`, which follows what `stream` holds:
  // redacted, without what must wait for the next write. The view is valid
  // until the stream is used again; it is `text` itself when nothing was
  // changed or held.
  std::string_view write(Stream& stream, std::string_view text) const;
  // Whatever the stream holds, redacted, its end counting as a bound.
  std::string_view finish(Stream& stream) const;

 private:
  struct Form {
    std::string text;
    bool wholeToken;
  };
  struct Span {
    std::size_t begin;
    std::size_t end;
  };
  struct Scan {
    std::vector<Span> found;
    // Where the text's end may begin a secret (a form's start, or a short
    // one whose bound is not known yet); npos when nowhere.
    std::size_t openFrom;
  };

  void addForm(std::string form, bool wholeToken);
  Scan scan(std::string_view text, int before, bool endIsBound) const;
  static void replaceSpans(std::string_view text, const std::vector<Span>& spans, std::size_t end,
                           std::string& out);

  mutable std::shared_mutex mutex_;
  std::set<std::string> secrets_;
  std::vector<Form> forms_;
  // Forms by their first two bytes, and a bit per pair that begins one, so
  // that most positions of a text cost one bit test.
  std::unordered_map<std::uint16_t, std::vector<std::uint32_t>> byPair_;
  std::bitset<65536> pairs_;
  // The pairs at a form's first and second byte: a text whose pair at i + 1
  // is none of them has no form beginning at i or i + 1, so long texts are
  // passed two bytes a test. Only while every form is 3 bytes or longer.
  std::bitset<65536> nearPairs_;
  bool formOfTwo_ = false;
  std::bitset<256> firstBytes_;
};

}  // namespace kestrel::platform::text
