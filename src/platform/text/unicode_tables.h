// The generated Unicode tables (unicode_tables.cpp). Both are sorted by their
// first member so they can be searched by bisection.
#pragma once

#include <cstddef>

namespace kestrel::platform::text::tables {

struct CodePointPair {
  char32_t first;
  char32_t second;
};

// (code point, its simple case folding)
extern const CodePointPair kSimpleFolding[];
extern const std::size_t kSimpleFoldingSize;

// (lowest, highest) of each run of printable code points
extern const CodePointPair kPrintableRanges[];
extern const std::size_t kPrintableRangesSize;

}  // namespace kestrel::platform::text::tables
