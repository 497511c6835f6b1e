// What the tool's routines stand on, made once at start-up: the console, the
// environment, the clock, the HTTPS transport, the loggers and the caches.
// Tests replace any of them before the run.
#pragma once

#include <memory>
#include <optional>
#include <regex>

#include "caches/caches.h"
#include "caches/quib_cache.h"
#include "cmd/trace_level.h"
#include "log/loggers.h"
#include "platform/clock/clock.h"
#include "platform/console/console.h"
#include "platform/http/transport.h"
#include "platform/process/process.h"
#include "platform/text/redactor.h"

namespace kestrel::cmd {

struct Services {
  platform::console::Console* console = nullptr;
  platform::process::Environment env;
  // Every secret of the run by value, added where it is first known: main
  // puts it before the standard console, so no text the run writes shows
  // one (see redacting_console.h).
  std::shared_ptr<platform::text::Redactor> redactor = std::make_shared<platform::text::Redactor>();
  // Not owned: the caller of setUpServices keeps it alive for the whole run.
  const platform::clock::Clock* clock = nullptr;

  // One pool of connections for every call of the run. Made on first use, so
  // help, version and completion never set up TLS; a test may put its own
  // transport here before the run. With a trace level, every exchange it
  // makes is written to serviceLogger (see exchange_log.h).
  platform::http::Transport& transport();
  std::unique_ptr<platform::http::Transport> transportInstance;

  std::optional<log::Loggers> loggers;  // made at start-up
  TraceLevel trace = TraceLevel::kOff;  // from KESTREL_LOG, at start-up
  caches::Caches caches;
  // The login service's public key (PEM text) under the expected issuer.
  std::unique_ptr<caches::QuibCache> publicKeyCache;

  // A scope that grants a machine-user domain: the domain with every "."
  // written as "@" stands between "machine_users.@" and ".admin". Compiled
  // once, on first use: most runs never check a domain, and compiling it
  // would cost every start.
  const std::regex& scopePattern();

 private:
  std::optional<std::regex> scopePattern_;
};

// Fills the services of a run over `console`, `env` and `clock` (which the
// caller keeps alive for the whole run): the loggers writing to standard
// error, the caches and the login service's key cache, and the trace level
// from KESTREL_LOG (a value it does not know is told on standard error). The
// transport and the scope pattern are made on first use. The secrets known
// from the start, the proxy's credentials and the login client's secret, go
// to the redactor.
void setUpServices(Services& services, const platform::clock::Clock& clock,
                   const platform::process::Environment& env, platform::console::Console& console);

// From now on no text the run writes shows `value`.
void keepSecret(Services& services, std::string_view value);
// A token whole, and its signature on its own: that part alone is what makes
// a token good, and a message may cut a token anywhere.
void keepTokenSecret(Services& services, std::string_view token);

}  // namespace kestrel::cmd
