// A property a fuzz target checks on every input: when it does not hold, the
// input is a finding, so the run stops with a message and an abort that
// libFuzzer records as a crash and saves the input of.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kestrel::fuzz {

inline void check(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline std::string_view asText(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace kestrel::fuzz
