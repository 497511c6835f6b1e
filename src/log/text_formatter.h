// A line of key=value pairs per entry: time, level and msg first, then the data
// fields in ascending byte order of their keys. A value is quoted when it holds
// anything beyond letters, digits and "-._/@^+".
#pragma once

#include "log/formatter.h"

namespace kestrel::log {

class TextFormatter final : public Formatter {
 public:
  std::string format(const Record& record) const override;
};

}  // namespace kestrel::log
