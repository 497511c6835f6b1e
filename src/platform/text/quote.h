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

// How much of a text from elsewhere (an answer's body, a server's error
// description, a value quoted by a decoder) a message shows.
inline constexpr std::size_t kShownBodyLimit = 4096;

// The first `limit` bytes of the text, cut before a UTF-8 sequence that
// would cross the limit (a byte that starts no valid sequence counts alone);
// the whole text when it is not longer.
std::string_view cutText(std::string_view s, std::size_t limit);

// What follows a text that cutText shortened: "… (cut at <limit> bytes)".
std::string cutMark(std::size_t limit);

// What a terminal acts on rather than shows: control characters (tab is
// harmless), the marks that reorder the text around them, the characters of
// no width that make two names look alike, and the separators that break a
// line without a control character. visibleText shows these escaped.
bool misleadsTerminal(char32_t cp);

// Text that came from elsewhere (a server's answer), made safe to print: it
// cannot move the cursor, clear the screen, set a window title, fake a line,
// turn text around or hide a character between two that look alike.
// Control characters (C0 but tab, DEL, C1), the bidi controls U+061C,
// U+200E, U+200F, U+202A-U+202E and U+2066-U+2069, the invisible U+200B-U+200D,
// U+2060 and U+FEFF and the line and paragraph separators U+2028 and U+2029
// show as quote() shows them (\n, \x1b, \u0085, \u202e, \u200b); bytes
// that are not valid UTF-8 as \xNN; everything else, quotes and backslashes
// included, stays as it is, so short text without those characters is
// unchanged and a second call changes nothing. Only the first `limit` bytes
// are shown (cutText), and cutMark follows when the text was longer: every
// line the tool prints shows at most kShownBodyLimit bytes of each text from
// elsewhere. npos shows it whole, for a text that is shown later in a message
// of its own.
std::string visibleText(std::string_view s, std::size_t limit = kShownBodyLimit);
// visibleText appended to `out`, for a caller that gathers many texts into
// one buffer.
void appendVisibleText(std::string& out, std::string_view s, std::size_t limit = kShownBodyLimit);

}  // namespace kestrel::platform::text
