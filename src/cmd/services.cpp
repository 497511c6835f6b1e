#include "cmd/services.h"

namespace kestrel::cmd {

platform::http::Transport& Services::transport() {
  if (!transportInstance) {
    transportInstance = platform::http::makeTransport(platform::http::transportSettingsFrom(env));
  }
  return *transportInstance;
}

}  // namespace kestrel::cmd
