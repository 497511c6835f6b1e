// Quoting of texts for messages: a text between double quotes with backslash
// escapes, so that blanks, control characters and invalid UTF-8 stay visible.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform::text {

// "..." with \" and \\ escaped; \a \b \f \n \r \t \v; other control
// characters and bytes that are not valid UTF-8 as \xNN; other runes that are
// not printable as \uNNNN or \UNNNNNNNN; printable runes as they are.
std::string quote(std::string_view s);

// One byte shown as a character between single quotes, the byte taken as the
// code point of the same value (0xC3 shows as 'Ã'), with the escapes of
// quote() and \' for the single quote.
std::string quoteByte(unsigned char b);

// True when the text can stand between backquotes unchanged: valid UTF-8, no
// backquote, no control character other than tab, no byte-order mark.
bool canBackquote(std::string_view s);

// A list of words as [w1 w2 ...], each word between backquotes when
// canBackquote allows it, otherwise as quote() shows it.
std::string quoteWords(const std::vector<std::string>& words);

}  // namespace kestrel::platform::text
