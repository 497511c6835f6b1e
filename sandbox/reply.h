// A peer's answer to one request as the connection is to deliver it: the
// response, and the faults in its delivery (a wait first, a connection or
// stream dropped, a body cut, stalled or trickled).
#pragma once

#include <chrono>

#include "http_exchange.h"
#include "sandbox.h"

namespace kestrel::sandbox {

struct Reply {
  HttpResponse response;
  std::chrono::milliseconds delay{0};
  Fault::Drop drop = Fault::Drop::kNone;
  bool truncateBody = false;
  std::chrono::milliseconds stallAfterHeaders{0};
  std::chrono::milliseconds trickleEvery{0};
  // With trickleEvery: the bytes of each piece (at least 1).
  std::size_t trickleBytes = 1;
};

}  // namespace kestrel::sandbox
