/*
 * Makes the customer and token caches, which share whatever clock and log the given services hold,
 * and a text logger that can serve as that log.
 */
#include "caches/caches.h"

#include "log/text_formatter.h"

namespace kestrel::caches {

Caches makeCaches(const CacheServices& services) {
  return Caches{
      .customerCache = NewQuibCache("customer", services),
      .tokenCache = NewQuibCache("token", services),
  };
}

std::shared_ptr<const log::Logger> makeCacheLog(log::Sink out) {
  return std::make_shared<const log::Logger>(log::LoggerSettings{
      .out = std::move(out),
      .format = std::make_shared<const log::TextFormatter>(),
      .threshold = log::Level::kInfo,
  });
}

}  // namespace kestrel::caches
