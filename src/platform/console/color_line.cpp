/*
 * Builds a line of text with optional colour codes around it and hands it to the console in a
 * single write. Plain text is appended as it stands, with no look at percent signs. The form with
 * a value first completes the line break of the format, then fills in the value, then adds the
 * colour.
 */
#include "platform/console/color_line.h"

#include <string>

namespace kestrel::platform::console {
namespace {

std::string withLineBreak(std::string_view text) {
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

// The small part of printf-style formatting the tool's coloured lines use.
// A verb without a value left shows as "%!s(MISSING)", so a wrong call is
// visible in the output rather than silently dropped.
std::string fillFormat(std::string_view format, std::string_view value) {
  std::string out;
  bool valueUsed = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A percent sign at the very end has no verb after it and is copied as it is.
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    const char verb = format[++i];
    if (verb == '%') {
      out += '%';
    } else if (verb == 's' || verb == 'v') {
      if (valueUsed) {
        out += "%!";
        out += verb;
        out += "(MISSING)";
      } else {
        // The value is copied whole and not scanned for verbs, so a value of "50%" keeps its
        // percent sign.
        out += value;
        valueUsed = true;
      }
    } else {
      out += '%';
      out += verb;
    }
  }
  return out;
}

std::string colored(Color color, bool colorOn, const std::string& body) {
  std::string line;
  if (colorOn) line += "\x1b[" + std::to_string(static_cast<int>(color)) + "m";
  line += body;
  if (colorOn) line += "\x1b[0m";
  return line;
}

}  // namespace

void colorLine(Console& console, Color color, bool colorOn, std::string_view text) {
  console.out(coloredLine(color, colorOn, text));
}

std::string coloredLine(Color color, bool colorOn, std::string_view text) {
  std::string out;
  appendColoredLine(out, color, colorOn, text);
  return out;
}

void appendColoredLine(std::string& out, Color color, bool colorOn, std::string_view text) {
  if (colorOn) {
    out += "\x1b[";
    out += std::to_string(static_cast<int>(color));
    out += 'm';
  }
  out += text;
  // Looks at `text` and not at `out`, which may already end with the break of an earlier line; an
  // empty text must still give a line of its own.
  if (text.empty() || text.back() != '\n') out += '\n';
  if (colorOn) out += "\x1b[0m";
}

void colorLine(Console& console, Color color, bool colorOn, std::string_view format,
               std::string_view value) {
  // The break is added before filling, so a value that brings its own gives two: "%s" with "x\n"
  // is written as "x\n\n".
  console.out(colored(color, colorOn, fillFormat(withLineBreak(format), value)));
}

}  // namespace kestrel::platform::console
