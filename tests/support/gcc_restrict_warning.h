// GCC 12 optimising at -O3 warns that a string is copied over itself where
// no overlap can happen: when a string literal is put before a new
// std::string ("k" + std::to_string(i), GCC bug 105651) and when a
// one-character literal is assigned to a string (s = "j", GCC bug 105329);
// what it sees is the inlined std::string::_M_replace. Statements that build
// strings so are put between these two marks, which silence that warning
// there alone and nowhere else.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define KESTREL_GCC_RESTRICT_FALSE_POSITIVE_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define KESTREL_GCC_RESTRICT_FALSE_POSITIVE_END _Pragma("GCC diagnostic pop")
#else
#define KESTREL_GCC_RESTRICT_FALSE_POSITIVE_BEGIN
#define KESTREL_GCC_RESTRICT_FALSE_POSITIVE_END
#endif
