// One compact JSON object per entry, followed by a line end: the entry's data
// fields under their own keys plus the time, level and message members under
// names the key table gives. A data field whose key is one of those three names
// is kept under "fields." + key instead of being overwritten. Members are in
// ascending byte order of their keys; "<", ">" and "&" are written as \u003c,
// \u003e and \u0026, and bytes that are not UTF-8 as U+FFFD.
#pragma once

#include <string>

#include "log/formatter.h"

namespace kestrel::log {

// Names of the standard members.
struct JSONKeys {
  std::string time = "time";
  std::string level = "level";
  std::string msg = "msg";
};

class JSONFormatter final : public Formatter {
 public:
  explicit JSONFormatter(JSONKeys keys = {}) : keys_(std::move(keys)) {}

  std::string format(const Record& record) const override;

 private:
  JSONKeys keys_;
};

}  // namespace kestrel::log
