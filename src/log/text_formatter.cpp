/*
 * Renders a record as a single line by appending key=value pairs to one growing string. Data
 * values first become text in valueText(), and appendPair() then decides on quoting from that text
 * alone, so a JSON object is quoted because of its braces.
 */
#include "log/text_formatter.h"

#include <cctype>

#include "log/arg.h"
#include "log/timestamp.h"
#include "platform/json/compact_writer.h"

namespace kestrel::log {
namespace {

bool needsQuoting(std::string_view text) {
  if (text.empty()) return true;
  for (const char c : text) {
    // The cast matters: std::isalnum is undefined for negative values, which a plain char may hold
    // for bytes above 127.
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ||
                       c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
    if (!plain) return true;
  }
  return false;
}

void appendPair(std::string& line, std::string_view key, const std::string& value) {
  if (!line.empty()) line += ' ';
  line += key;
  line += '=';
  line += needsQuoting(value) ? quote(value) : value;
}

std::string valueText(const FieldValue& value) {
  // Strings skip the JSON writer, whose own quotes would otherwise be quoted again.
  if (value.is_string()) return std::string(value.get_string());
  std::string text;
  platform::json::writeValue(text, value, {.htmlSafe = false, .sortedKeys = true});
  return text;
}

}  // namespace

std::string TextFormatter::format(const Record& record) const {
  std::string line;
  appendPair(line, "time", rfc3339Seconds(record.time));
  appendPair(line, "level", std::string(levelName(record.level)));
  appendPair(line, "msg", record.message);
  for (const auto& [key, value] : record.data) appendPair(line, key, valueText(value));
  return line + "\n";
}

}  // namespace kestrel::log
