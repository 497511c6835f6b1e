#include "cmd/services.h"

namespace kestrel::cmd {

platform::http::Transport& Services::transport() {
  if (!transportInstance) {
    transportInstance = platform::http::makeTransport(platform::http::transportSettingsFrom(env));
  }
  return *transportInstance;
}

const std::regex& Services::scopePattern() {
  if (!scopePattern_) scopePattern_.emplace(R"(^machine_users\.@([^.]+)\.admin$)");
  return *scopePattern_;
}

void setUpServices(Services& services, const platform::clock::Clock& clock,
                   const platform::process::Environment& env, platform::console::Console& console) {
  services.console = &console;
  services.env = env;
  services.clock = &clock;
  services.publicKeyCache = caches::NewQuibCache("publicKey");
  services.loggers.emplace(
      log::makeLoggers([c = &console](std::string_view line) { c->err(line); }));
  services.caches = caches::makeCaches();
}

}  // namespace kestrel::cmd
