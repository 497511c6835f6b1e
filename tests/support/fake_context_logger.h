// A ContextLogger that records what it is asked to write instead of writing
// it: level, message and the fields attached on the way (caller fields are
// left out). Every logger derived through WithField/WithError records into
// the same list. Keys are kept as given (no cleaning), and fatal and panic
// levels are recorded and return, so a test sees exactly what the code asked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "log/context_logger.h"

namespace kestrel::testing {

struct LoggedEntry {
  log::Level level;
  std::string message;
  log::Fields fields;
};

class FakeContextLogger final : public log::ContextLogger {
 public:
  FakeContextLogger() : entries_(std::make_shared<std::vector<LoggedEntry>>()) {}

  const std::vector<LoggedEntry>& entries() const { return *entries_; }

 protected:
  void write(log::Level level, const log::Message& message, log::SourceLocation) const override {
    entries_->push_back({level, message.text(), fields_});
  }
  std::shared_ptr<const log::ContextLogger> withField(std::string_view key,
                                                      log::FieldValue value) const override {
    auto derived = std::make_shared<FakeContextLogger>(*this);
    derived->fields_.insert_or_assign(std::string(key), std::move(value));
    return derived;
  }
  std::shared_ptr<const log::ContextLogger> withError(
      std::optional<std::string> errorText) const override {
    if (!errorText) return std::make_shared<FakeContextLogger>(*this);
    return withField("error", log::FieldValue(*errorText));
  }

 private:
  std::shared_ptr<std::vector<LoggedEntry>> entries_;
  log::Fields fields_;
};

}  // namespace kestrel::testing
