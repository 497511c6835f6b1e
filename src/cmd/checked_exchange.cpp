#include "cmd/checked_exchange.h"

#include <algorithm>
#include <string>

#include "cmd/finish.h"
#include "platform/text/quote.h"

namespace kestrel::cmd {

platform::http::Response exchangeOrFinish(platform::console::Console& console,
                                          const BearerClient& client, const BearerCall& call,
                                          std::initializer_list<int> expected,
                                          const ExchangeMessages& messages) {
  const auto request = client.request(call);
  if (!request) finish(console, "Could not create request\n");
  auto response = client.send(*request);
  if (!response) {
    finish(console, std::string(messages.failed) +
                        platform::text::visibleText(response.error().text()) +
                        std::string(messages.lineEnd));
  }
  if (std::find(expected.begin(), expected.end(), response->status) == expected.end()) {
    finish(console, std::string(messages.status) + std::to_string(response->status) +
                        std::string(messages.lineEnd));
  }
  return std::move(*response);
}

void finishWithError(platform::console::Console& console, std::string_view prefix,
                     const platform::Error& error) {
  finish(console, std::string(prefix) + platform::text::visibleText(error.text()) + "\n");
}

}  // namespace kestrel::cmd
