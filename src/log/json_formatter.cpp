#include "log/json_formatter.h"

#include <nlohmann/json.hpp>

#include "log/timestamp.h"
#include "platform/text/html_safe_json.h"

namespace kestrel::log {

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
  return platform::text::htmlSafeJson(text) + "\n";
}

}  // namespace kestrel::log
