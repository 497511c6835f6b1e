/*
 * Fills the services of a run at start-up and builds the HTTP transport and the scope pattern on
 * first use. setUpServices has to run before transport(), which reads the environment, loggers and
 * trace level it stored. A transport that already exists is returned as it is, whatever changes in
 * those fields later.
 */
#include "cmd/services.h"

#include "build_settings.h"
#include "cmd/exchange_log.h"
#include "platform/http/redaction.h"

namespace kestrel::cmd {

platform::http::Transport& Services::transport() {
  if (!transportInstance) {
    std::shared_ptr<platform::http::ExchangeObserver> observer;
    if (trace != TraceLevel::kOff && loggers) {
      observer = exchangeLog(std::make_shared<log::contextLogger>(loggers->serviceLogger), trace);
    }
    transportInstance = platform::http::makeTransport(platform::http::transportSettingsFrom(env),
                                                      std::move(observer));
  }
  return *transportInstance;
}

const std::regex& Services::scopePattern() {
  if (!scopePattern_) scopePattern_.emplace(R"(^machine_users\.@([^.]+)\.admin$)");
  return *scopePattern_;
}

void setUpServices(Services& services, const platform::clock::Clock& clock,
                   const platform::process::Environment& env, platform::console::Console& console) {
  keepSecret(services, settings::kLoginClientSecret);
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    const std::string proxy = env(name).value_or("");
    for (const std::string& secret : platform::http::proxyCredentials(proxy)) {
      keepSecret(services, secret);
    }
  }
  services.console = &console;
  services.env = env;
  services.clock = &clock;
  services.publicKeyCache = caches::NewQuibCache("publicKey");
  // The lambda holds a bare pointer to the console, so the console must outlive the loggers.
  services.loggers.emplace(
      log::makeLoggers([c = &console](std::string_view line) { c->err(line); }));
  services.caches = caches::makeCaches();
  const TraceSetting trace = traceSettingFrom(env("KESTREL_LOG"));
  services.trace = trace.level;
  if (trace.complaint) console.err(*trace.complaint);
}

void keepSecret(Services& services, std::string_view value) { services.redactor->add(value); }

void keepTokenSecret(Services& services, std::string_view token) {
  keepSecret(services, token);
  const std::size_t dot = token.rfind('.');
  // For "a.b.c" the last dot is at index 3 and "c" is kept as well; a token without a dot is kept
  // only whole.
  if (dot != std::string_view::npos) keepSecret(services, token.substr(dot + 1));
}

}  // namespace kestrel::cmd
