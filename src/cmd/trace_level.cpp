/*
 * Turns the text of KESTREL_LOG into a trace level, comparing whole words after folding ASCII
 * case; a value that matches none gives level off plus a complaint line.
 */
#include "cmd/trace_level.h"

#include "platform/text/ascii.h"
#include "platform/text/quote.h"

namespace kestrel::cmd {
namespace {

// A mistyped value is short; anything longer is not worth repeating whole.
constexpr std::size_t kShownValueLimit = 64;

}  // namespace

TraceSetting traceSettingFrom(const std::optional<std::string>& value) {
  if (!value || value->empty()) return {};
  const std::string lower = platform::text::asciiLower(*value);
  if (lower == "off") return {};
  if (lower == "info") return {TraceLevel::kInfo, std::nullopt};
  if (lower == "debug") return {TraceLevel::kDebug, std::nullopt};
  std::string shown(platform::text::cutText(*value, kShownValueLimit));
  // A shorter result means bytes were dropped: 100 letters become 64 and the mark, 64 stay as they
  // are.
  if (shown.size() < value->size()) shown += platform::text::cutMark(kShownValueLimit);
  return {TraceLevel::kOff, "kestrel: KESTREL_LOG=" + platform::text::quote(shown) +
                                " is not one of off, info, debug; running without a trace\n"};
}

}  // namespace kestrel::cmd
