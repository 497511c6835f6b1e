/*
 * Builds message text in one left-to-right pass over the arguments, leaving the wording of each
 * argument to Arg. Message::text() picks the pass by its form and keeps no result, so a second
 * call does the work again.
 */
#include "log/message.h"

namespace kestrel::log {

std::string plainMessage(std::span<const Arg> args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The numbers 1, 2 give "1 2", while "n=", 1 gives "n=1".
    if (i > 0 && !args[i - 1].isText() && !args[i].isText()) out += ' ';
    out += args[i].text();
  }
  return out;
}

std::string lineMessage(std::span<const Arg> args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += args[i].text();
  }
  return out;
}

std::string formattedMessage(std::string_view format, std::span<const Arg> args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    // Must come before the verb is read, or a trailing percent sign would index past the end.
    if (i + 1 == format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = format[++i];
    if (verb == '%') {
      out += '%';
    } else if (next < args.size()) {
      // Only a verb that finds an argument advances next; "%%" leaves it alone.
      out += args[next++].formatted(verb);
    } else {
      out += std::string("%!") + verb + "(MISSING)";
    }
  }
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t i = next; i < args.size(); ++i) {
      if (i > next) out += ", ";
      out += args[i].text();
    }
    out += ")";
  }
  return out;
}

std::string Message::text() const {
  switch (form_) {
    case MessageForm::kPlain:
      return plainMessage(args_);
    case MessageForm::kFormatted:
      return formattedMessage(format_, args_);
    case MessageForm::kLine:
      return lineMessage(args_);
  }
  return {};
}

}  // namespace kestrel::log
