// The three ways a level operation turns its arguments into a message:
//   plain      default text forms one after another, a space between two
//              neighbours only when neither is text;
//   formatted  a printf-style format: %v (default form), %s (text, an error's
//              text, a list), %d (integer), %q (quoted text), %t (boolean),
//              %% (a percent sign). No flags or widths. A verb that does not
//              fit its argument writes "%!v(value)"; a missing argument writes
//              "%!v(MISSING)"; unused arguments follow as "%!(EXTRA a, b)";
//   line       default text forms separated by single spaces, no line end.
// A Message only refers to its arguments; text() does the work, so a message
// that is never written is never made.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "log/arg.h"

namespace kestrel::log {

enum class MessageForm { kPlain, kFormatted, kLine };

std::string plainMessage(std::span<const Arg> args);
std::string formattedMessage(std::string_view format, std::span<const Arg> args);
std::string lineMessage(std::span<const Arg> args);

class Message {
 public:
  Message(MessageForm form, std::string_view format, std::span<const Arg> args)
      : form_(form), format_(format), args_(args) {}

  std::string text() const;

 private:
  MessageForm form_;
  std::string_view format_;  // Formatted only
  std::span<const Arg> args_;
};

}  // namespace kestrel::log
