// What a caught exception says, as an Error: for code that must let none
// pass (a thread's function, a loop that hands each failure on) and reports
// it as the failure of what it was doing.
#pragma once

#include <exception>
#include <new>

#include "platform/result.h"

namespace kestrel::platform {

// "out of memory" for bad_alloc, what() for another exception, else
// "unexpected error". Call it inside a catch block or with one caught.
inline Error errorOfThrown(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    return Error("out of memory");
  } catch (const std::exception& e) {
    return Error(e.what());
  } catch (...) {
    return Error("unexpected error");
  }
}

}  // namespace kestrel::platform
