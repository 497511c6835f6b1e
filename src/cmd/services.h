// What the tool's routines stand on, made once at start-up: the console, the
// environment, the clock, the HTTPS transport, the loggers and the caches.
// Tests replace any of them before the run.
#pragma once

#include <memory>
#include <optional>
#include <regex>

#include "caches/caches.h"
#include "caches/quib_cache.h"
#include "cmd/results.h"
#include "cmd/trace_level.h"
#include "log/loggers.h"
#include "platform/clock/clock.h"
#include "platform/console/console.h"
#include "platform/http/transport.h"
#include "platform/process/process.h"

namespace kestrel::cmd {

struct Services {
  // The console every line of the run goes through except a command's
  // result: results->lines() once setUpServices has run.
  platform::console::Console* console = nullptr;
  // Where a command states its result, in the form --output chose.
  std::unique_ptr<Results> results;
  platform::process::Environment env;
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
// caller keeps alive for the whole run): the results and the console of
// the other lines over `console`, in text form; the loggers writing to standard
// error, the caches and the login service's key cache, and the trace level
// from KESTREL_LOG (a value it does not know is told on standard error). The
// transport and the scope pattern are made on first use.
void setUpServices(Services& services, const platform::clock::Clock& clock,
                   const platform::process::Environment& env, platform::console::Console& console);

}  // namespace kestrel::cmd
