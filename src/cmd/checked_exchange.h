// The steps every call on a zone's UAA server takes in the same order: build
// the request, send it, end the run when the exchange fails or the status is
// not one the caller expects, then decode the body or end the run. The
// caller gives only the words of its messages.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "cmd/bearer_client.h"
#include "platform/console/console.h"
#include "platform/http/message.h"
#include "platform/json/record.h"

namespace kestrel::cmd {

// What comes before what went wrong: the exchange's error (as visibleText
// shows it) or the status code follows, then `lineEnd`, "" or "\n", as each
// command has always printed it.
struct ExchangeMessages {
  std::string_view failed = {};  // "Could not create user. Error "
  std::string_view status = {};  // "Could not create user. status code from UAA "
  std::string_view lineEnd = {};
};

// The answer to `call`, whose status is one of `expected`. Ends the run with
// status 1:
//   URL not usable           "Could not create request\n"
//   exchange failed          failed, the error, lineEnd
//   any other status         status, the code, lineEnd
// The body is not looked at: whether one cut short matters is the caller's
// to say (see decodeOrFinish).
platform::http::Response exchangeOrFinish(platform::console::Console& console,
                                          const BearerClient& client, const BearerCall& call,
                                          std::initializer_list<int> expected,
                                          const ExchangeMessages& messages);

struct DecodeMessages {
  // Before the decoder's error; a line end follows.
  std::string_view undecodable = {};
  // When set, a body cut short ends the run with this, the read error and a
  // line end before anything is decoded. When not, the part read is decoded
  // and the decoder tells whether it was enough.
  std::optional<std::string_view> cutShort = std::nullopt;
};

// Prints `prefix`, `error` as visibleText shows it and a line end, and ends
// the run with status 1.
[[noreturn]] void finishWithError(platform::console::Console& console, std::string_view prefix,
                                  const platform::Error& error);

// The answer's body read as T, or the run ends as `messages` say.
template <class T>
T decodeOrFinish(platform::console::Console& console, const platform::http::Response& response,
                 const DecodeMessages& messages) {
  if (messages.cutShort && response.bodyError) {
    finishWithError(console, *messages.cutShort, *response.bodyError);
  }
  auto decoded = platform::json::decode<T>(response.body);
  if (!decoded) finishWithError(console, messages.undecodable, decoded.error());
  return std::move(*decoded);
}

}  // namespace kestrel::cmd
