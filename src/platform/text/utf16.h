// UTF-8 and UTF-16 texts converted into each other, for the system calls of
// platforms whose native text is UTF-16. Malformed input never fails: each
// broken sequence becomes U+FFFD, so a path or message always comes through.
#pragma once

#include <string>
#include <string_view>

namespace kestrel::platform::text {

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

#ifdef _WIN32
// The same for the system's wchar_t texts, which are UTF-16 on Windows.
inline std::wstring utf8ToWide(std::string_view utf8) {
  const std::u16string u = utf8ToUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}
inline std::string wideToUtf8(std::wstring_view wide) {
  return utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}
#endif

}  // namespace kestrel::platform::text
