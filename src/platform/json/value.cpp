/*
 * Thin entry points for JSON values: reading goes through the record decoder with Value as its
 * target, and writing through the compact writer with its default rules.
 */
#include "platform/json/value.h"

#include "platform/json/compact_writer.h"
#include "platform/json/record.h"

namespace kestrel::platform::json {

platform::Result<Value> parse(std::string_view text) { return decode<Value>(text); }

std::string write(const Value& value) {
  std::string out;
  writeValue(out, value, WriteRules{});
  return out;
}

std::string_view kindName(const Value& value) {
  switch (value.kind()) {
    case boost::json::kind::string:
      return "string";
    case boost::json::kind::bool_:
      return "bool";
    case boost::json::kind::int64:
    // Boost.JSON splits numbers into three kinds by how they are stored; messages show one name
    // for them.
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return "number";
    case boost::json::kind::array:
      return "array";
    case boost::json::kind::object:
      return "object";
    case boost::json::kind::null:
      return "null";
  }
  // Reached only by a kind outside the cases above.
  return "value";
}

}  // namespace kestrel::platform::json
