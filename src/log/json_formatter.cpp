/*
 * Builds one JSON object from a record's data and its standard members, then writes it as a line.
 * Insertion order does not show, since the writer sorts the keys.
 */
#include "log/json_formatter.h"

#include <boost/json/object.hpp>

#include "log/timestamp.h"
#include "platform/json/compact_writer.h"

namespace kestrel::log {

std::string JSONFormatter::format(const Record& record) const {
  boost::json::object object;
  for (const auto& [key, value] : record.data) {
    // Compared with the configured names: if time is called "timestamp", a field "time" keeps its
    // key and "timestamp" becomes "fields.timestamp".
    const bool clashes = key == keys_.time || key == keys_.level || key == keys_.msg;
    object.insert_or_assign(clashes ? "fields." + key : key, value);
  }
  object.insert_or_assign(keys_.time, rfc3339Seconds(record.time));
  object.insert_or_assign(keys_.msg, record.message);
  object.insert_or_assign(keys_.level, levelName(record.level));
  std::string line;
  platform::json::writeValue(line, object, {.htmlSafe = true, .sortedKeys = true});
  return line + "\n";
}

}  // namespace kestrel::log
