// Comparison without letter case as the UAA server's e-mail lookup makes it:
// a character matches another when either's upper or lower case is the
// other, so that look-alikes whose other case is an ASCII letter match that
// letter, as they do where a server compares with its platform's
// case-insensitive string equality.
#pragma once

#include <string_view>

namespace kestrel::sandbox {

// True when `a` and `b` hold the same characters but for letter case. Known
// cases: ASCII letters, and the four characters whose other case is an ASCII
// letter (U+212A KELVIN SIGN and k, U+017F LATIN SMALL LETTER LONG S and s,
// U+0130 and U+0131, the dotted capital and dotless small i, and i). Other
// characters, and bytes that are not UTF-8, match only themselves.
bool equalsIgnoringLetterCase(std::string_view a, std::string_view b);

}  // namespace kestrel::sandbox
