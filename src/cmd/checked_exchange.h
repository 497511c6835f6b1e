// The steps every call on a zone's UAA server takes in the same order: build
// the request, send it, end the run when the exchange fails or the status is
// not one the caller expects, then decode the body or end the run. The
// caller gives only the words of its messages.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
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

// Why a call on a zone's UAA server gave nothing usable, with the message
// the single command prints for it (its line end included, when it has one).
struct ExchangeFailure {
  enum class Kind {
    kRequest,   // the URL is not usable: nothing was sent
    kNoAnswer,  // the exchange failed before a status arrived
    kStatus,    // a status the caller does not expect
    kAnswer,    // the answer cannot be used (cut short, undecodable, not the user)
    kNotFound,  // the server knows no user of that name
  };
  Kind kind = Kind::kRequest;
  int status = 0;  // kStatus: the status received
  std::string message;
};

// A value, or why there is none. Routines that change a user for a run of
// many give this instead of ending the run, so that one user's failure is
// that user's alone.
template <class T>
struct Checked {
  std::optional<T> value;
  ExchangeFailure failure = {};  // when there is no value

  static Checked failed(ExchangeFailure f) { return {std::nullopt, std::move(f)}; }
  bool ok() const { return value.has_value(); }
};

// The answer to `call`, whose status is one of `expected`, or its failure:
//   URL not usable           "Could not create request\n"
//   exchange failed          failed, the error, lineEnd
//   any other status         status, the code, lineEnd
Checked<platform::http::Response> checkedExchange(const BearerClient& client,
                                                  const BearerCall& call,
                                                  std::initializer_list<int> expected,
                                                  const ExchangeMessages& messages);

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

// Prints `message` and ends the run with status 1.
[[noreturn]] void finishWithMessage(platform::console::Console& console,
                                    const std::string& message);

// Prints `prefix`, `error` as visibleText shows it and a line end, and ends
// the run with status 1.
[[noreturn]] void finishWithError(platform::console::Console& console, std::string_view prefix,
                                  const platform::Error& error);

// `prefix`, `error` as visibleText shows it and a line end.
std::string errorLine(std::string_view prefix, const platform::Error& error);

// The answer's body read as T, or a failure of kind kAnswer whose message
// `messages` say.
template <class T>
Checked<T> decodeChecked(const platform::http::Response& response, const DecodeMessages& messages) {
  using Kind = ExchangeFailure::Kind;
  if (messages.cutShort && response.bodyError) {
    return Checked<T>::failed(
        {Kind::kAnswer, 0, errorLine(*messages.cutShort, *response.bodyError)});
  }
  auto decoded = platform::json::decode<T>(response.body);
  if (!decoded) {
    return Checked<T>::failed({Kind::kAnswer, 0, errorLine(messages.undecodable, decoded.error())});
  }
  return {std::move(*decoded)};
}

// The value, or the run ends with status 1 after the failure's message.
template <class T>
T valueOrFinish(platform::console::Console& console, Checked<T> checked) {
  if (!checked.ok()) finishWithMessage(console, checked.failure.message);
  return std::move(*checked.value);
}

// The answer's body read as T, or the run ends as `messages` say.
template <class T>
T decodeOrFinish(platform::console::Console& console, const platform::http::Response& response,
                 const DecodeMessages& messages) {
  return valueOrFinish(console, decodeChecked<T>(response, messages));
}

}  // namespace kestrel::cmd
