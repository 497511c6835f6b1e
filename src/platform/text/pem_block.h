// The first PEM block of a text ("-----BEGIN label-----", base64 lines,
// "-----END label-----"), decoded. For platforms whose cryptography reads
// only DER.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrel::platform::text {

struct PemBlock {
  std::string label;
  std::string bytes;  // the decoded body
};

// Nothing when the text holds no block, the first block has no matching end
// line, or its body is not base64. Text around the block is ignored, and so
// are encapsulated headers ("Proc-Type: ...") at the start of the body.
std::optional<PemBlock> firstPemBlock(std::string_view text);

}  // namespace kestrel::platform::text
