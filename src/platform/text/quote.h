// Quoting of texts for messages: a text between double quotes with backslash
// escapes, so that blanks, control characters and invalid UTF-8 stay visible.
#pragma once

#include <cstddef>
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

// How much of an answer's body a message shows.
inline constexpr std::size_t kShownBodyLimit = 4096;

// Text that came from elsewhere (a server's answer), made safe to print: it
// cannot move the cursor, clear the screen, set a window title, fake a line
// or turn text around. Control characters (C0 but tab, DEL, C1) and the bidi
// controls U+061C, U+200E, U+200F, U+202A-U+202E and U+2066-U+2069 show as
// quote() shows them (\n, \x1b, \u0085, \u202e); bytes that are not valid
// UTF-8 as \xNN; everything else, quotes and backslashes included, stays as
// it is, so text without those characters is unchanged and a second call
// changes nothing. With a limit, only the first `limit` bytes are shown, cut
// before a UTF-8 sequence that would cross it, and "… (cut at <limit>
// bytes)" follows.
std::string visibleText(std::string_view s, std::size_t limit = std::string_view::npos);

}  // namespace kestrel::platform::text
