// An entry as written: its fields, its time, its level and its message. This
// is what a formatter turns into text and what a panic carries.
#pragma once

#include <string>

#include "log/fields.h"
#include "log/level.h"
#include "log/timestamp.h"

namespace kestrel::log {

struct Record {
  Fields data;
  Timestamp time;
  Level level = Level::kInfo;
  std::string message;
};

}  // namespace kestrel::log
