// The faults tests have asked for, and which request gets which.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sandbox.h"

namespace kestrel::sandbox {

class FaultTable {
 public:
  int add(Fault fault);
  void remove(int id);
  void clear();
  std::vector<std::pair<int, Fault>> list() const;

  // The fault for this request, if one is due. Every matching fault counts the
  // request; the earliest added one that is due wins. Certificate and
  // connection faults never match requests.
  std::optional<Fault> forRequest(const std::string& host, const std::string& method,
                                  const std::string& path, const std::string& query = "",
                                  const std::string& body = "");
  // The certificate to present for a handshake with `host`.
  Fault::Certificate forHandshake(const std::string& host);
  // Whether a CONNECT to `host` is to be refused.
  bool forConnect(const std::string& host);

 private:
  struct Entry {
    int id;
    Fault fault;
    int seen = 0;
  };
  static bool due(Entry& entry);

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  int nextId_ = 1;
};

}  // namespace kestrel::sandbox
