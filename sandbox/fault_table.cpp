/*
 * Holds the requested faults in the order they were added and picks the one that applies to a
 * request, a TLS handshake or a CONNECT. The three lookups share one pattern under the mutex: pass
 * over faults of another kind or with a selector that does not match, then let due() count the
 * rest. A lookup therefore changes the table and belongs to one event, or the counts run ahead.
 * Results are copies, so they outlast a removal.
 */
#include "fault_table.h"

#include "ascii.h"

namespace kestrel::sandbox {
namespace {

// Faults that act on the connection, before any request is read.
bool actsOnConnection(const Fault& f) {
  return f.certificate != Fault::Certificate::kNormal || f.refuseConnect;
}

bool pathMatches(const std::string& pattern, const std::string& path) {
  if (pattern.empty()) return true;
  // The star is cut off and the rest must begin the path: "/Users*" fits "/Users" and "/Users/7",
  // and a lone "*" fits any path.
  if (pattern.back() == '*') return path.starts_with(pattern.substr(0, pattern.size() - 1));
  return pattern == path;
}

}  // namespace

int FaultTable::add(Fault fault) {
  std::lock_guard lock(mutex_);
  // The lookups compare hosts exactly, so the name is stored in lower case and callers must pass
  // theirs that way.
  fault.host = asciiLower(fault.host);
  entries_.push_back({nextId_, std::move(fault)});
  return nextId_++;
}

void FaultTable::remove(int id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

void FaultTable::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::vector<std::pair<int, Fault>> FaultTable::list() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<int, Fault>> out;
  for (const Entry& e : entries_) out.emplace_back(e.id, e.fault);
  return out;
}

bool FaultTable::due(Entry& entry) {
  ++entry.seen;
  const Fault& f = entry.fault;
  // With after = 1 and times = 2 the second and third matches are due; times = 0 sets no end.
  return entry.seen > f.after && (f.times == 0 || entry.seen <= f.after + f.times);
}

std::optional<Fault> FaultTable::forRequest(const std::string& host, const std::string& method,
                                            const std::string& path, const std::string& query,
                                            const std::string& body) {
  std::lock_guard lock(mutex_);
  std::optional<Fault> chosen;
  for (Entry& e : entries_) {
    const Fault& f = e.fault;
    if (actsOnConnection(f)) continue;
    if (!f.host.empty() && f.host != host) continue;
    if (!f.method.empty() && !asciiEqualsIgnoringCase(f.method, method)) continue;
    if (!pathMatches(f.path, path)) continue;
    if (!f.query.empty() && f.query != query) continue;
    if (!f.bodyContains.empty() && body.find(f.bodyContains) == std::string::npos) continue;
    // due() stands first so that a fault counts the request even when an earlier one has already
    // won.
    if (due(e) && !chosen) chosen = f;
  }
  return chosen;
}

Fault::Certificate FaultTable::forHandshake(const std::string& host) {
  std::lock_guard lock(mutex_);
  Fault::Certificate chosen = Fault::Certificate::kNormal;
  for (Entry& e : entries_) {
    const Fault& f = e.fault;
    if (f.certificate == Fault::Certificate::kNormal || f.refuseConnect) continue;
    if (!f.host.empty() && f.host != host) continue;
    if (due(e) && chosen == Fault::Certificate::kNormal) chosen = f.certificate;
  }
  return chosen;
}

bool FaultTable::forConnect(const std::string& host) {
  std::lock_guard lock(mutex_);
  bool refused = false;
  for (Entry& e : entries_) {
    const Fault& f = e.fault;
    if (!f.refuseConnect) continue;
    if (!f.host.empty() && f.host != host) continue;
    if (due(e)) refused = true;
  }
  return refused;
}

}  // namespace kestrel::sandbox
