#include "cmd/services.h"

namespace kestrel::cmd {

platform::http::Transport& Services::transport() {
  if (!transportInstance) {
    transportInstance = platform::http::makeTransport(platform::http::transportSettingsFrom(env));
  }
  return *transportInstance;
}

void setUpServices(Services& services, const platform::clock::Clock& clock,
                   const platform::process::Environment& env, platform::console::Console& console) {
  services.console = &console;
  services.env = env;
  services.clock = std::shared_ptr<const platform::clock::Clock>(
      std::shared_ptr<const platform::clock::Clock>{}, &clock);
  services.scopePattern = std::regex(R"(^machine_users\.@([^.]+)\.admin$)");
  services.publicKeyCache = caches::NewQuibCache("publicKey");
  services.loggers.emplace(
      log::makeLoggers([c = &console](std::string_view line) { c->err(line); }));
  services.caches = caches::makeCaches();
}

}  // namespace kestrel::cmd
