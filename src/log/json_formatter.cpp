#include "log/json_formatter.h"

#include <nlohmann/json.hpp>

#include "log/timestamp.h"

namespace kestrel::log {
namespace {

// Keeps the line safe to embed in HTML. Outside strings JSON has none of
// these characters, so every occurrence lies in a key or a text value.
std::string escapeHTMLSensitive(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (const char c : json) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string JSONFormatter::format(const Record& record) const {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : record.data) {
    const bool clashes = key == keys_.time || key == keys_.level || key == keys_.msg;
    object[clashes ? "fields." + key : key] = value;
  }
  object[keys_.time] = rfc3339Seconds(record.time);
  object[keys_.msg] = record.message;
  object[keys_.level] = levelName(record.level);
  const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return escapeHTMLSensitive(text) + "\n";
}

}  // namespace kestrel::log
