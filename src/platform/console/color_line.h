// One line of coloured text on standard output, for the prompts and the list
// output. Colour is written as escape sequences; a console that does not
// understand them gets a translation (see escape_translator.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace kestrel::platform::console {

// The escape-sequence codes of the colours in use.
enum class Color { kYellow = 33, kCyan = 36 };

// Writes `text` as one line: a line break is appended when it is missing, and
// with colour on, the reset sequence follows the line break. A percent sign in
// `text` is written as it is.
void colorLine(Console& console, Color color, bool colorOn, std::string_view text);

// The text colorLine writes for `text`, for a caller that gathers several
// lines into one write.
std::string coloredLine(Color color, bool colorOn, std::string_view text);
// The same appended to `out`.
void appendColoredLine(std::string& out, Color color, bool colorOn, std::string_view text);

// As above, with `format` filled with `value`: "%s" and "%v" stand for the
// value, "%%" for a percent sign; any other verb is written as it is.
void colorLine(Console& console, Color color, bool colorOn, std::string_view format,
               std::string_view value);

}  // namespace kestrel::platform::console
