/*
 * Takes one call from building to a checked status and gives each way it can fail its own kind and
 * finished message. checkedExchange returns the failure to its caller; exchangeOrFinish hands the
 * same result to valueOrFinish, which prints the message and ends the run, so both word a failure
 * alike.
 */
#include "cmd/checked_exchange.h"

#include <algorithm>
#include <string>

#include "cmd/finish.h"
#include "platform/text/quote.h"

namespace kestrel::cmd {

Checked<platform::http::Response> checkedExchange(const BearerClient& client,
                                                  const BearerCall& call,
                                                  std::initializer_list<int> expected,
                                                  const ExchangeMessages& messages) {
  using Kind = ExchangeFailure::Kind;
  using Answer = Checked<platform::http::Response>;
  const auto request = client.request(call);
  if (!request) return Answer::failed({Kind::kRequest, 0, "Could not create request\n"});
  auto response = client.send(*request);
  if (!response) {
    // The error's text may hold control characters, so it goes through visibleText before it can
    // reach a terminal: a raw 0x1b byte comes out as the characters \x1b.
    return Answer::failed({Kind::kNoAnswer, 0,
                           std::string(messages.failed) +
                               platform::text::visibleText(response.error().text()) +
                               std::string(messages.lineEnd)});
  }
  // With {200, 204} expected, a 201 fails here and the failure carries 201 both as a number and in
  // its message. An empty list would refuse every status.
  if (std::find(expected.begin(), expected.end(), response->status) == expected.end()) {
    return Answer::failed({Kind::kStatus, response->status,
                           std::string(messages.status) + std::to_string(response->status) +
                               std::string(messages.lineEnd)});
  }
  return {std::move(*response)};
}

platform::http::Response exchangeOrFinish(platform::console::Console& console,
                                          const BearerClient& client, const BearerCall& call,
                                          std::initializer_list<int> expected,
                                          const ExchangeMessages& messages) {
  return valueOrFinish(console, checkedExchange(client, call, expected, messages));
}

std::string errorLine(std::string_view prefix, const platform::Error& error) {
  return std::string(prefix) + platform::text::visibleText(error.text()) + "\n";
}

void finishWithMessage(platform::console::Console& console, const std::string& message) {
  finish(console, message);
}

void finishWithError(platform::console::Console& console, std::string_view prefix,
                     const platform::Error& error) {
  finish(console, errorLine(prefix, error));
}

}  // namespace kestrel::cmd
