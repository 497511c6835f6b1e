// The console of a Windows program: the console API when a handle is a
// console, plain file I/O when it is a file or a pipe.

#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // GetFileInformationByHandleEx
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the CRT headers below rely on it under mingw.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/escape_translator.h"
#include "platform/console/hidden_answer.h"
#include "platform/console/long_answer.h"
#include "platform/console/standard_console.h"
#include "platform/console/terminal_pipe_name.h"
#include "platform/process/process.h"
#include "platform/text/unicode.h"
#include "platform/text/utf16.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace kestrel::platform::console {
namespace {

constexpr wchar_t kCtrlZ = 0x1A;

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// A Cygwin or MSYS terminal hands the program a named pipe, not a console.
bool isTerminalPipe(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_PIPE) return false;
  std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(WCHAR));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!GetFileInformationByHandleEx(h, FileNameInfo, info, static_cast<DWORD>(buffer.size()))) {
    return false;
  }
  return isTerminalPipeName(
      std::wstring_view(info->FileName, info->FileNameLength / sizeof(WCHAR)));
}

// Writes everything, across partial writes; false when the stream takes no
// more.
bool writeBytes(HANDLE h, std::string_view text) {
  while (!text.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(h, text.data(), chunk, &written, nullptr) || written == 0) return false;
    text.remove_prefix(written);
  }
  return true;
}

// The length of a UTF-8 sequence cut off at the end of `text` (0 if none),
// held back until the rest of the character arrives.
std::size_t incompleteTail(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t need = (c & 0xE0) == 0xC0   ? 2
                             : (c & 0xF0) == 0xE0 ? 3
                             : (c & 0xF8) == 0xF0 ? 4
                                                  : 1;
    return need > back ? back : 0;
  }
  return 0;
}

// Output to a console goes as UTF-16 through WriteConsoleW, which shows
// every character whatever the console's code page; files and pipes get the
// bytes unchanged.
class Sink {
 public:
  explicit Sink(HANDLE h) : h_(h), console_(isConsole(h)) {}

  // Output that cannot be written ends the run with status 1 at once: a
  // script must not take a cut listing for success.
  void write(std::string_view text) {
    if (!console_) {
      if (!writeBytes(h_, text)) process::endRun(1);
      return;
    }
    held_.append(text);
    const std::size_t tail = incompleteTail(held_);
    const std::wstring wide =
        text::utf8ToWide(std::string_view(held_).substr(0, held_.size() - tail));
    held_.erase(0, held_.size() - tail);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 14));
      if (!WriteConsoleW(h_, rest.data(), chunk, &written, nullptr) || written == 0) {
        process::endRun(1);
      }
      rest.remove_prefix(written);
    }
  }

 private:
  HANDLE h_;
  bool console_;
  std::string held_;  // the start of a character whose other bytes are still to come
};

// The console's input mode with echo and line editing off for the length of
// a scope; Ctrl+C keeps its usual effect.
class EchoOff {
 public:
  explicit EchoOff(HANDLE in) : in_(in) {
    if (!GetConsoleMode(in_, &saved_)) return;
    const DWORD quiet = (saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT)) |
                        ENABLE_PROCESSED_INPUT;
    active_ = SetConsoleMode(in_, quiet) != 0;
  }
  ~EchoOff() {
    if (active_) SetConsoleMode(in_, saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  HANDLE in_;
  DWORD saved_ = 0;
  bool active_ = false;
};

class WindowsConsole final : public Console {
 public:
  WindowsConsole()
      : in_(GetStdHandle(STD_INPUT_HANDLE)),
        out_(GetStdHandle(STD_OUTPUT_HANDLE)),
        err_(GetStdHandle(STD_ERROR_HANDLE)),
        outSink_(out_),
        errSink_(err_),
        inputConsole_(isConsole(in_)),
        outputConsole_(isConsole(out_)),
        outputTerminalPipe_(!outputConsole_ && isTerminalPipe(out_)) {
    // Nothing in the program should see "\n" turned into "\r\n".
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (outputConsole_ || isConsole(err_)) {
      savedOutputCodePage_ = GetConsoleOutputCP();
      SetConsoleOutputCP(CP_UTF8);
    }
    if (outputConsole_) setUpColours();
  }

  ~WindowsConsole() override {
    if (translator_) SetConsoleTextAttribute(out_, initialAttributes_);
    if (savedOutputMode_) SetConsoleMode(out_, *savedOutputMode_);
    if (savedOutputCodePage_ != 0) SetConsoleOutputCP(savedOutputCodePage_);
  }

  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  void out(std::string_view text) override {
    if (!translator_) {
      outSink_.write(text);
      return;
    }
    translator_->feed(
        text, [this](std::string_view plain) { outSink_.write(plain); },
        [this](int code) { applyCode(code); });
  }

  void err(std::string_view text) override { errSink_.write(text); }

  void flush() override {}

  int readByte() override {
    if (next_ == pending_.size()) {
      pending_.clear();
      next_ = 0;
      if (!fillPending()) return -1;
    }
    return static_cast<unsigned char>(pending_[next_++]);
  }

  bool inputIsTerminal() override { return inputConsole_; }
  bool outputIsTerminal() override { return outputConsole_ || outputTerminalPipe_; }

  std::string readNoEcho() override {
    const auto nextByte = [this] { return readByte(); };
    std::optional<std::string> answer;
    if (!inputConsole_) {
      answer = readPipedAnswer(nextByte);
    } else {
      EchoOff echoOff(in_);
      answer = collectHiddenAnswer(nextByte, kWindowsEnter);
    }
    // Said once the console shows what is typed again.
    if (!answer) refuseLongAnswer(*this);
    return std::move(*answer);
  }

 private:
  // Escape sequences go to the console when it understands them; otherwise
  // they are translated into colour attributes.
  void setUpColours() {
    DWORD mode = 0;
    if (!GetConsoleMode(out_, &mode)) return;
    if (SetConsoleMode(out_, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      savedOutputMode_ = mode;
      return;
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out_, &info)) return;
    initialAttributes_ = info.wAttributes;
    translator_.emplace();
  }

  void applyCode(int code) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out_, &info)) return;
    SetConsoleTextAttribute(out_, attributesForCode(code, info.wAttributes, initialAttributes_));
  }

  // Reads more input into pending_ as UTF-8. From a console that is one
  // UTF-16 character (two for a surrogate pair), so only bytes of a
  // character already begun are held here; from a file or pipe, a block,
  // which waits here for the questions that follow.
  bool fillPending() {
    if (!inputConsole_) {
      char block[4096];
      DWORD n = 0;
      if (!ReadFile(in_, block, sizeof block, &n, nullptr) || n == 0) return false;
      pending_.append(block, n);
      return true;
    }
    std::optional<wchar_t> unit = readConsoleUnit();
    // Ctrl+Z typed at the console is its end-of-input key.
    if (!unit || *unit == kCtrlZ) return false;
    char32_t cp = *unit;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const std::optional<wchar_t> low = readConsoleUnit();
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(*low) - 0xDC00);
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    text::appendUtf8(pending_, cp);
    return true;
  }

  std::optional<wchar_t> readConsoleUnit() {
    wchar_t unit = 0;
    DWORD n = 0;
    if (!ReadConsoleW(in_, &unit, 1, &n, nullptr) || n == 0) return std::nullopt;
    return unit;
  }

  HANDLE in_;
  HANDLE out_;
  HANDLE err_;
  Sink outSink_;
  Sink errSink_;
  bool inputConsole_;
  bool outputConsole_;
  bool outputTerminalPipe_;
  UINT savedOutputCodePage_ = 0;
  std::optional<DWORD> savedOutputMode_;
  std::optional<EscapeTranslator> translator_;
  WORD initialAttributes_ = 0;
  std::string pending_;   // bytes read and not all handed out yet
  std::size_t next_ = 0;  // the next byte of pending_ to hand out
};

}  // namespace

std::unique_ptr<Console> makeStandardConsole() { return std::make_unique<WindowsConsole>(); }

}  // namespace kestrel::platform::console
