/*
 * Finds the users of many lines with one lookup per chunk. candidatesFor maps a line to its chunk,
 * and the first thread to ask fetches the answer with the mutex released while the others wait on
 * fetched_. assignCandidates splits the answer by folded name, and each caller takes its own part.
 */
#include "cmd/batch_lookup.h"

#include <algorithm>
#include <utility>

#include "platform/text/unicode.h"

namespace kestrel::cmd {

std::optional<std::unordered_map<std::string, records::userResponse>> assignCandidates(
    const std::vector<std::string>& names, const records::userResponse& answer) {
  std::unordered_map<std::string, records::userResponse> byName;
  // Every name gets an entry up front, so a candidate without one is known to match no name.
  for (const std::string& name : names) byName.try_emplace(platform::text::foldCase(name));
  for (const records::userResponseItem& candidate : answer) {
    // Users of other origins are never candidates, whatever they matched.
    if (candidate.Origin != "uaa") continue;
    const auto named = byName.find(platform::text::foldCase(candidate.Email));
    if (named == byName.end()) return std::nullopt;
    named->second.push_back(candidate);
  }
  return byName;
}

// A chunk size of 0 is raised to 1, since candidatesFor divides by it.
BatchLookup::BatchLookup(const std::vector<BatchLine>& lines, Fetch fetch, std::size_t chunkLines)
    : lines_(lines), fetch_(std::move(fetch)), chunkLines_(std::max<std::size_t>(chunkLines, 1)) {}

std::optional<records::userResponse> BatchLookup::candidatesFor(const BatchLine& line) {
  // The binary search relies on ascending line numbers.
  const auto at =
      std::lower_bound(lines_.begin(), lines_.end(), line.number,
                       [](const BatchLine& l, std::size_t number) { return l.number < number; });
  if (at == lines_.end() || at->number != line.number) return std::nullopt;
  const std::size_t index = static_cast<std::size_t>(at - lines_.begin());
  // With chunks of 100, index 234 gives key 2 and the range 200 to 299, cut at the last line.
  const std::size_t key = index / chunkLines_;
  const std::size_t first = key * chunkLines_;
  const std::size_t end = std::min(first + chunkLines_, lines_.size());

  std::unique_lock lock(mutex_);
  auto [found, isNew] = chunks_.try_emplace(key);
  // Stays valid while unlocked: std::map doesn't move its entries when others come or go.
  Chunk* chunk = &found->second;
  if (isNew) {
    chunk->linesLeft = end - first;
    std::vector<std::string> names;
    names.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) names.push_back(lines_[i].userName);
    // The exchange is made unlocked: lines of other chunks go on meanwhile.
    lock.unlock();
    std::optional<std::unordered_map<std::string, records::userResponse>> byName;
    try {
      auto answer = fetch_(names);
      if (answer.ok()) byName = assignCandidates(names, *answer.value);
    } catch (...) {
      lock.lock();
      // Marked even on failure, or the waiting threads would never wake.
      chunk->fetched = true;
      fetched_.notify_all();
      throw;
    }
    lock.lock();
    chunk->byName = std::move(byName);
    chunk->fetched = true;
    fetched_.notify_all();
  } else {
    fetched_.wait(lock, [chunk] { return chunk->fetched; });
  }

  std::optional<records::userResponse> candidates;
  if (chunk->byName) {
    const auto named = chunk->byName->find(platform::text::foldCase(line.userName));
    if (named != chunk->byName->end() && !named->second.empty()) candidates = named->second;
  }
  // The candidates were copied above, so the chunk can go.
  if (--chunk->linesLeft == 0) chunks_.erase(key);
  return candidates;
}

}  // namespace kestrel::cmd
