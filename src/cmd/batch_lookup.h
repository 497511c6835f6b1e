// Delete and reset with --file find their users a chunk of lines at a time:
// one lookup names the next lines' users together, so a line costs its
// record reads and its change only. The chunk is asked for when its first
// line needs it, so the first results come early and a long file holds a
// chunk or two at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cmd/batch_file.h"
#include "cmd/checked_exchange.h"
#include "records/user_response_item.h"

namespace kestrel::cmd {

inline constexpr std::size_t kLookupChunkLines = 100;

// The answer to a lookup of `names` together, split by name: each name's
// candidates of origin "uaa", in the answer's order, under the name's case
// folding (as the file's check for a user named twice folds). Nothing when
// any such candidate's "email" is none of the names under that folding: the
// server then matched otherwise than this side can tell, and only one name
// at a time can say whom it answered for.
std::optional<std::unordered_map<std::string, records::userResponse>> assignCandidates(
    const std::vector<std::string>& names, const records::userResponse& answer);

// Shared by the run's threads. The first line of a chunk to ask fetches the
// chunk's answer; the others ask the same chunk meanwhile wait for it.
class BatchLookup {
 public:
  using Fetch =
      std::function<Checked<records::userResponse>(const std::vector<std::string>& names)>;

  // `lines` must outlive this and be in the file's order.
  BatchLookup(const std::vector<BatchLine>& lines, Fetch fetch,
              std::size_t chunkLines = kLookupChunkLines);

  // The candidates the chunk's answer gave `line`'s user. Nothing when the
  // line must be looked up alone: the chunk's lookup failed (whatever the
  // failure: the line's own lookup meets it again and reports it as the
  // single command would), its answer could not be split by name, or it
  // named no candidate for this user (whether the user is missing is the
  // single lookup's to say). Each line asks once; a chunk is dropped once
  // each of its lines asked.
  std::optional<records::userResponse> candidatesFor(const BatchLine& line);

 private:
  struct Chunk {
    bool fetched = false;
    // Set once fetched: nothing when its lines are looked up alone.
    std::optional<std::unordered_map<std::string, records::userResponse>> byName;
    std::size_t linesLeft = 0;
  };

  const std::vector<BatchLine>& lines_;
  Fetch fetch_;
  std::size_t chunkLines_;
  std::mutex mutex_;
  std::condition_variable fetched_;
  std::map<std::size_t, Chunk> chunks_;
};

}  // namespace kestrel::cmd
