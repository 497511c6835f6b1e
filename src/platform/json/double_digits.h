// The decimal digits a double is written with: those of Loitsch's Grisu2
// (64-bit significands, cached powers of ten eight apart), which read back
// as the same double and are the shortest such digits for nearly every
// value. The writer's output has been made of these digits all along, so
// they stay, rather than the always-shortest ones of std::to_chars, which
// differ for some doubles (1e23 among them: Grisu2 gives 9999999999999999
// with exponent 7).
#pragma once

namespace kestrel::platform::json {

struct DoubleDigits {
  char digits[18];  // no sign, no point, no leading or trailing zeros required
  int length;       // 1 to 17
  int exponent;     // value = digits × 10^exponent
};

// `value` must be finite and greater than zero.
DoubleDigits doubleDigits(double value);

}  // namespace kestrel::platform::json
