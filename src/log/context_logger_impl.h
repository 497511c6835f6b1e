// contextLogger: the ContextLogger over an entry of the structured logger.
// A small value: copies share the entry, and since entries never change, a
// contextLogger may be copied and used from several threads at once.
#pragma once

#include <memory>

#include "log/context_logger.h"
#include "log/entry.h"

namespace kestrel::log {

class contextLogger final : public ContextLogger {
 public:
  explicit contextLogger(std::shared_ptr<const Entry> logger) : logger_(std::move(logger)) {}

  const Entry& entry() const { return *logger_; }

 protected:
  void write(Level level, const Message& message, SourceLocation caller) const override;
  std::shared_ptr<const ContextLogger> withField(std::string_view key,
                                                 FieldValue value) const override;
  std::shared_ptr<const ContextLogger> withError(
      std::optional<std::string> errorText) const override;

 private:
  std::shared_ptr<const Entry> logger_;
};

}  // namespace kestrel::log
