/*
 * Checks how a joint answer is split by name and how BatchLookup shares one fetch among the lines
 * of a chunk. The first test calls assignCandidates directly with made-up answers. The others give
 * BatchLookup a fetch that records or counts its calls, so they can tell how often and with which
 * names it was asked, as well as what each line got back.
 */
#include "cmd/batch_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestrel::cmd {
namespace {

using Names = std::vector<std::string>;
using Assigned = std::unordered_map<std::string, std::vector<std::string>>;  // name: ids

records::userResponseItem uaa(std::string id, std::string email) {
  return {.Origin = "uaa", .ID = std::move(id), .Email = std::move(email), .IdentityZoneID = "z"};
}

TEST(AssignCandidatesTest, EachCandidateGoesToTheNameItsAddressFoldsTo) {
  struct Case {
    const char* name;
    Names names;
    records::userResponse answer;
    std::optional<Assigned> assigned;  // keyed by the folded name; nothing: the chunk falls back
  } cases[] = {
      {"exact, in the answer's order",
       {"a@x.example", "b@x.example"},
       {uaa("1", "b@x.example"), uaa("2", "a@x.example"), uaa("3", "b@x.example")},
       Assigned{{"a@x.example", {"2"}}, {"b@x.example", {"1", "3"}}}},
      {"letter case of the address",
       {"Bot@X.example"},
       {uaa("1", "bot@x.EXAMPLE")},
       Assigned{{"bot@x.example", {"1"}}}},
      {"folded as the file's check folds: the Kelvin sign",
       {"k@x.example"},
       {uaa("1", "\u212A@x.example")},
       Assigned{{"k@x.example", {"1"}}}},
      {"names without candidates stay empty",
       {"a@x.example", "b@x.example"},
       {},
       Assigned{{"a@x.example", {}}, {"b@x.example", {}}}},
      {"the same user twice is kept twice (one user, decided later)",
       {"a@x.example"},
       {uaa("1", "a@x.example"), uaa("1", "a@x.example")},
       Assigned{{"a@x.example", {"1", "1"}}}},
      {"names the same but for case share their candidates",
       {"a@x.example", "A@x.example"},
       {uaa("1", "a@x.example"), uaa("1", "A@x.example")},
       Assigned{{"a@x.example", {"1", "1"}}}},
      {"other origins are ignored, whatever they matched",
       {"a@x.example"},
       {{.Origin = "ldap", .ID = "9", .Email = "elsewhere@x.example", .IdentityZoneID = "z"},
        {.Origin = "UAA", .ID = "8", .Email = "a@x.example", .IdentityZoneID = "z"},
        uaa("1", "a@x.example")},
       Assigned{{"a@x.example", {"1"}}}},
      {"an address matching no name: the whole chunk falls back",
       {"a@x.example", "b@x.example"},
       {uaa("1", "a@x.example"), uaa("2", "c@x.example")},
       std::nullopt},
      {"folded otherwise by the server: falls back",
       {"strasse@x.example"},
       {uaa("1", "stra\u00DFe@x.example")},
       std::nullopt},
      {"no address given: falls back",
       {"a@x.example"},
       {uaa("1", "a@x.example"), uaa("2", "")},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A single stray address costs the whole chunk its answer, even where another candidate
    // matched well. A stray of another origin does not, because origins are sorted out first, and
    // by exact spelling: "UAA" is not "uaa".
    const auto assigned = assignCandidates(c.names, c.answer);
    ASSERT_EQ(assigned.has_value(), c.assigned.has_value());
    // Both sides are known to agree by now, so nothing here means that nothing was expected, and
    // there is no map to compare.
    if (!assigned) continue;
    Assigned ids;
    for (const auto& [name, candidates] : *assigned) {
      for (const auto& candidate : candidates) {
        EXPECT_EQ(candidate.Origin, "uaa");
        ids[name].push_back(candidate.ID);
      }
      ids.try_emplace(name);
    }
    EXPECT_EQ(ids, *c.assigned);
  }
}

std::vector<BatchLine> numberedLines(int count) {
  std::vector<BatchLine> lines;
  // Line numbers as a file with a comment line every tenth would give.
  for (int i = 0; i < count; ++i) {
    lines.push_back({.number = static_cast<std::size_t>(i + 1 + i / 10),
                     .userName = "u" + std::to_string(i) + "@x.example",
                     .password = std::nullopt});
  }
  return lines;
}

// An answer naming one user for every name but those in `absent`.
Checked<records::userResponse> everyoneBut(const Names& names, const std::string& absent = "") {
  records::userResponse answer;
  for (const std::string& name : names) {
    if (name != absent) answer.push_back(uaa("id-" + name, name));
  }
  return {answer};
}

// 25 lines in chunks of 10 make three lookups, of 10, 10 and 5 names. The user u3 is left out of
// the answer, which must affect that line alone: the rest of its chunk still gets candidates, and
// no second lookup is made.
TEST(BatchLookupTest, OneLookupPerChunkAskedByItsFirstLine) {
  const std::vector<BatchLine> lines = numberedLines(25);
  // A plain vector is enough here, since all lines ask from this one thread and the fetch runs
  // inside their calls.
  std::vector<Names> asked;
  BatchLookup lookup(
      lines,
      [&](const Names& names) {
        asked.push_back(names);
        return everyoneBut(names, "u3@x.example");
      },
      10);
  for (const BatchLine& line : lines) {
    const auto candidates = lookup.candidatesFor(line);
    if (line.userName == "u3@x.example") {
      EXPECT_FALSE(candidates) << "left to the single lookup";
      continue;
    }
    ASSERT_TRUE(candidates) << line.userName;
    ASSERT_EQ(candidates->size(), 1u);
    EXPECT_EQ(candidates->front().ID, "id-" + line.userName);
  }
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].front(), "u0@x.example");
  EXPECT_EQ(asked[0].size(), 10u);
  EXPECT_EQ(asked[2], (Names{"u20@x.example", "u21@x.example", "u22@x.example", "u23@x.example",
                             "u24@x.example"}));
}

// Covers a lookup without an answer, one refused with a status, and one that succeeds but can't be
// split by name. All three must look the same to a line: no candidates.
TEST(BatchLookupTest, AChunkWhoseLookupFailsLeavesEachLineToItself) {
  const std::vector<BatchLine> lines = numberedLines(6);
  struct Case {
    const char* name;
    Checked<records::userResponse> answer;
  } cases[] = {
      {"exchange failed",
       Checked<records::userResponse>::failed(
           {ExchangeFailure::Kind::kNoAnswer, 0, "Could not get user. Error x"})},
      {"refused",
       Checked<records::userResponse>::failed({ExchangeFailure::Kind::kStatus, 401, ""})},
      {"an address matching no name", {records::userResponse{uaa("1", "someone@x.example")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fetches = 0;
    BatchLookup lookup(
        lines,
        [&](const Names&) {
          ++fetches;
          return c.answer;
        },
        3);
    for (const BatchLine& line : lines) EXPECT_FALSE(lookup.candidatesFor(line)) << line.number;
    EXPECT_EQ(fetches, 2) << "one per chunk, failed or not";
  }
}

TEST(BatchLookupTest, ALineNotOfTheFileIsLeftToItself) {
  const std::vector<BatchLine> lines = numberedLines(3);
  int fetches = 0;
  BatchLookup lookup(lines, [&](const Names& names) {
    ++fetches;
    return everyoneBut(names);
  });
  EXPECT_FALSE(
      lookup.candidatesFor({.number = 99, .userName = "u0@x.example", .password = std::nullopt}));
  EXPECT_EQ(fetches, 0);
}

TEST(BatchLookupTest, LinesAskingAtOnceWaitForTheOneLookup) {
  const std::vector<BatchLine> lines = numberedLines(16);
  // Atomic because the fetch is called without the lookup's lock held, so nothing else would order
  // calls that overlapped by mistake.
  std::atomic<int> fetches = 0;
  // The default chunk size exceeds the 16 lines, so they form one chunk and a single fetch must
  // serve every thread.
  BatchLookup lookup(lines, [&](const Names& names) {
    ++fetches;
    // Long enough that the other threads ask while it is under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return everyoneBut(names);
  });
  std::atomic<int> answered = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Thread t asks for lines t and t + 8, so each line asks exactly once, as the chunk's
      // countdown expects.
      for (int i = t; i < 16; i += 8) {
        if (lookup.candidatesFor(lines[static_cast<std::size_t>(i)])) ++answered;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(fetches.load(), 1);
  EXPECT_EQ(answered.load(), 16);
}

}  // namespace
}  // namespace kestrel::cmd
