// GCC 12 optimising at -O3 warns that a string literal put before a new
// std::string ("k" + std::to_string(i)) is copied over itself: the inlined
// std::string::insert makes it see an overlap that cannot happen (GCC bug
// 105651). Statements that build strings so are put between these two marks,
// which silence that warning there alone and nowhere else.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define KESTREL_GCC_RESTRICT_FALSE_POSITIVE_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define KESTREL_GCC_RESTRICT_FALSE_POSITIVE_END _Pragma("GCC diagnostic pop")
#else
#define KESTREL_GCC_RESTRICT_FALSE_POSITIVE_BEGIN
#define KESTREL_GCC_RESTRICT_FALSE_POSITIVE_END
#endif
