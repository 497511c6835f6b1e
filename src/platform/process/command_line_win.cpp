/*
 * Splits the wide command line and converts each word to UTF-8, falling back to argv when the
 * split fails.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>

#include "platform/process/command_line.h"
#include "platform/text/utf16.h"

namespace kestrel::platform::process {

std::vector<std::string> commandLineWords(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    if (argc <= 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> words;
  // Starts at 1 because the first word is the program name.
  for (int i = 1; i < count; ++i) words.push_back(text::wideToUtf8(wide[i]));
  // The array and its strings are one block, so a single LocalFree releases both.
  LocalFree(wide);
  return words;
}

}  // namespace kestrel::platform::process
