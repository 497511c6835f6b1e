// What the panic operations throw once their entry is written: the entry as
// written, so that a handler can still see its fields and message.
#pragma once

#include <exception>
#include <utility>

#include "log/record.h"

namespace kestrel::log {

class PanicError : public std::exception {
 public:
  explicit PanicError(Record entry) : entry_(std::move(entry)) {}

  const Record& entry() const { return entry_; }
  const char* what() const noexcept override { return entry_.message.c_str(); }

 private:
  Record entry_;
};

}  // namespace kestrel::log
