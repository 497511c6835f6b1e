// ContextLogger: the program's logging interface. Every level operation writes
// one entry carrying the caller's file, line and function plus the fields
// attached with WithField and WithError; a level below the logger's threshold
// costs nothing, its message is never made.
//
//   log.WithError(err)->Info("Failed to parse the JWT token");
//   log.Errorf("Could not parse the issuer URL %s", issuer);
//
// Plain forms (Info) join default text forms, a space only between two
// neighbours that are both not text; f forms (Infof) take a printf-style format
// (see message.h); ln forms (Infoln) separate all arguments by spaces. Print*
// write at info level. Fatal* write at fatal level, then run the logger's exit
// routine with 1 even when the entry was below the threshold. Panic* always
// write, then throw PanicError.
//
// The first argument records where the call was made (SourceLocation),
// which is why the operations take it apart from the rest.
#pragma once

#include <array>
#include <concepts>
#include <memory>
#include <optional>
#include <string_view>

#include "log/arg.h"
#include "log/error_text.h"
#include "log/fields.h"
#include "log/level.h"
#include "log/message.h"
#include "log/source_location.h"

namespace kestrel::log {

// The first argument of a plain or line form, with the place of the call.
struct Located {
  template <class T>
  requires std::constructible_from<Arg, const T&> Located(
      const T& value, SourceLocation where = SourceLocation::current())
      : arg(value), where(where) {}

  Arg arg;
  SourceLocation where;
};

// The format of an f form, with the place of the call.
struct Format {
  template <class S>
  requires std::convertible_to<const S&, std::string_view> Format(
      const S& text, SourceLocation where = SourceLocation::current())
      : text(text), where(where) {}

  std::string_view text;
  SourceLocation where;
};

class ContextLogger {
 public:
  virtual ~ContextLogger() = default;

  template <class... A>
  void Debug(const Located& first, const A&... rest) const {
    listed(Level::kDebug, MessageForm::kPlain, first, rest...);
  }
  template <class... A>
  void Debugf(const Format& format, const A&... args) const {
    formatted(Level::kDebug, format, args...);
  }
  template <class... A>
  void Debugln(const Located& first, const A&... rest) const {
    listed(Level::kDebug, MessageForm::kLine, first, rest...);
  }
  template <class... A>
  void Error(const Located& first, const A&... rest) const {
    listed(Level::kError, MessageForm::kPlain, first, rest...);
  }
  template <class... A>
  void Errorf(const Format& format, const A&... args) const {
    formatted(Level::kError, format, args...);
  }
  template <class... A>
  void Errorln(const Located& first, const A&... rest) const {
    listed(Level::kError, MessageForm::kLine, first, rest...);
  }
  template <class... A>
  void Fatal(const Located& first, const A&... rest) const {
    listed(Level::kFatal, MessageForm::kPlain, first, rest...);
  }
  template <class... A>
  void Fatalf(const Format& format, const A&... args) const {
    formatted(Level::kFatal, format, args...);
  }
  template <class... A>
  void Fatalln(const Located& first, const A&... rest) const {
    listed(Level::kFatal, MessageForm::kLine, first, rest...);
  }
  template <class... A>
  void Info(const Located& first, const A&... rest) const {
    listed(Level::kInfo, MessageForm::kPlain, first, rest...);
  }
  template <class... A>
  void Infof(const Format& format, const A&... args) const {
    formatted(Level::kInfo, format, args...);
  }
  template <class... A>
  void Infoln(const Located& first, const A&... rest) const {
    listed(Level::kInfo, MessageForm::kLine, first, rest...);
  }
  template <class... A>
  void Panic(const Located& first, const A&... rest) const {
    listed(Level::kPanic, MessageForm::kPlain, first, rest...);
  }
  template <class... A>
  void Panicf(const Format& format, const A&... args) const {
    formatted(Level::kPanic, format, args...);
  }
  template <class... A>
  void Panicln(const Located& first, const A&... rest) const {
    listed(Level::kPanic, MessageForm::kLine, first, rest...);
  }
  template <class... A>
  void Print(const Located& first, const A&... rest) const {
    listed(Level::kInfo, MessageForm::kPlain, first, rest...);
  }
  template <class... A>
  void Printf(const Format& format, const A&... args) const {
    formatted(Level::kInfo, format, args...);
  }
  template <class... A>
  void Println(const Located& first, const A&... rest) const {
    listed(Level::kInfo, MessageForm::kLine, first, rest...);
  }
  template <class... A>
  void Warn(const Located& first, const A&... rest) const {
    listed(Level::kWarning, MessageForm::kPlain, first, rest...);
  }
  template <class... A>
  void Warnf(const Format& format, const A&... args) const {
    formatted(Level::kWarning, format, args...);
  }
  template <class... A>
  void Warnln(const Located& first, const A&... rest) const {
    listed(Level::kWarning, MessageForm::kLine, first, rest...);
  }

  // With no error, a logger equal to this one; otherwise one whose entries
  // also carry "error" with the error's text.
  std::shared_ptr<const ContextLogger> WithError(std::nullopt_t) const {
    return withError(std::nullopt);
  }
  template <ErrorLike E>
  std::shared_ptr<const ContextLogger> WithError(const E& error) const {
    return withError(errorText(error));
  }
  template <ErrorLike E>
  std::shared_ptr<const ContextLogger> WithError(const std::optional<E>& error) const {
    return error ? withError(errorText(*error)) : withError(std::nullopt);
  }

  // A logger whose entries also carry `value` under the key lower-cased and
  // trimmed of white space; with nothing left of the key, a logger equal to
  // this one. An error value is kept as its text.
  template <class T>
  std::shared_ptr<const ContextLogger> WithField(std::string_view key, const T& value) const {
    return withField(key, toFieldValue(value));
  }

 protected:
  template <class... A>
  void listed(Level level, MessageForm form, const Located& first, const A&... rest) const {
    const std::array<Arg, 1 + sizeof...(A)> args{first.arg, Arg(rest)...};
    write(level, Message(form, {}, args), first.where);
  }
  template <class... A>
  void formatted(Level level, const Format& format, const A&... args) const {
    const std::array<Arg, sizeof...(A)> list{Arg(args)...};
    write(level, Message(MessageForm::kFormatted, format.text, list), format.where);
  }

  // Writes one entry at `level`, or at fatal and panic level does what those
  // levels do afterwards. `caller` is where the facade was called.
  virtual void write(Level level, const Message& message, SourceLocation caller) const = 0;
  virtual std::shared_ptr<const ContextLogger> withField(std::string_view key,
                                                         FieldValue value) const = 0;
  virtual std::shared_ptr<const ContextLogger> withError(
      std::optional<std::string> errorText) const = 0;
};

}  // namespace kestrel::log
