// Turns a written entry into the text a logger's sink receives.
#pragma once

#include <string>

#include "log/record.h"

namespace kestrel::log {

class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual std::string format(const Record& record) const = 0;
};

}  // namespace kestrel::log
