// An entry of the structured logger: the logger it writes to and the data
// fields it carries. Entries never change; adding fields makes a new entry, so
// one can be shared between threads and copies freely.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "log/fields.h"
#include "log/level.h"
#include "log/logger.h"
#include "log/record.h"

namespace kestrel::log {

class Entry {
 public:
  explicit Entry(std::shared_ptr<const Logger> logger, Fields data = {});

  const Logger& logger() const { return *logger_; }
  const Fields& data() const { return data_; }

  // A new entry with these fields added; a new value replaces an old one under the same key.
  std::shared_ptr<const Entry> withFields(const Fields& more) const;

  // Writes at `level` when the threshold lets it through; the message is made
  // only then. Gives the record written, if any.
  std::optional<Record> log(Level level, const std::function<std::string()>& message) const;
  // Writes at fatal level when the threshold lets it through, then runs the
  // logger's exit routine with 1 either way.
  void fatal(const std::function<std::string()>& message) const;
  // Writes at panic level, which passes every threshold, then throws PanicError.
  [[noreturn]] void panic(const std::function<std::string()>& message) const;

 private:
  std::shared_ptr<const Logger> logger_;
  Fields data_;
};

}  // namespace kestrel::log
