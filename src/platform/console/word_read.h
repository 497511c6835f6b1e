// The line read of the prompts: one answer, the first word of a line of
// standard input.
#pragma once

#include <string>

#include "platform/console/console.h"

namespace kestrel::platform::console {

// Reads the first word of the next line, byte by byte, so that nothing beyond
// what it consumes is taken from the input:
//  - blanks before the word are skipped; a line end (LF, or CR LF) before any
//    word is consumed and gives the empty answer, as does the end of input;
//  - the word runs up to the next white space or the end of input;
//  - after it, the rest of the line is consumed up to and including the line
//    end, a second word on the same line included: every question takes its
//    whole line, and the next one begins at the next line.
// White space is the ASCII set (space, \t, \n, \v, \f, \r) plus the Unicode
// white-space characters (U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000) in UTF-8, so a no-break space pasted into an
// answer separates words as a space does. Bytes that are not valid UTF-8 are
// word characters and are kept as they are. Read failures count as the end of
// input; nothing is reported. A line longer than kMaxAnswerLineBytes
// (long_answer.h) before its line end is no answer: the read stops at the
// first byte over the bound and ends the run with refuseLongAnswer.
std::string readWord(Console& console);

// The same read, telling also whether it met the end of input: a blank line
// and an exhausted input both give "", and a prompt that asks again needs to
// know which it was.
struct WordRead {
  std::string word;
  // The input ended (or failed) during this read, before a line end; a word
  // typed without a line end before the end comes with this set.
  bool inputEnded = false;
};
WordRead readWordOrEnd(Console& console);

}  // namespace kestrel::platform::console
