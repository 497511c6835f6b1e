/*
 * Runs single lines of a batch through runBatchLine in-process and checks both the outcome and the
 * requests sent. Answers are queued on the rig's fake transport in the order the code will ask for
 * them, so a script also fixes the sequence of exchanges: one more or one fewer request shifts
 * what later requests receive. LineRig keeps the shared token and the count of unanswered lines
 * between runs, which lets a test follow several lines of one batch. The cases cover create and
 * delete, token renewal after a 401, the candidate lookup shared by a chunk, and the loss of the
 * connection.
 */
#include "cmd/batch_command.h"

#include <gtest/gtest.h>

#include "cmd/cmd_test_rig.h"
#include "cmd/user_id.h"
#include "cmd/zone_admin_token.h"

namespace kestrel::cmd {
namespace {

using testing::CmdRig;

// A renewal makes two requests, and these are their answers in order: first the client's id and
// secret, then the token grant. A script that expects a renewal must queue them in this order,
// right after the 401 that sets it off.
constexpr char kSecretAnswer[] = R"({"clientId":"useradmin","clientSecret":"s"})";
constexpr char kTokenAnswer[] = R"({"access_token":"renewed-token"})";
constexpr char kId[] = "7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f01";

// Gives an empty string when the header is absent, so a request sent without a token fails the
// comparison with "Bearer ..." instead of passing unnoticed.
std::string authorization(const platform::http::Request& request) {
  for (const auto& h : request.headers) {
    if (h.name == "Authorization") return h.value;
  }
  return "";
}

// One line run in-process against scripted answers.
struct LineRig {
  CmdRig rig;
  // The callback captures `this` and reads the rig's selected zone when it is called, so a LineRig
  // must stay where it was built: in a copy, the callback would still point at the old object.
  SharedZoneToken token{"first-token", [this] {
                          return fetchZoneToken(rig.services, rig.state, *rig.state.selectedZone);
                        }};
  // Held here and not in run(), because the scope takes it by reference and the count has to last
  // from one line to the next.
  std::atomic<int> unanswered = 0;

  // The one `skip` argument sets both flags, as a create heeds only skipExisting and a delete only
  // skipMissing. The scope is built anew for each call, while the token and the counter it refers
  // to carry over.
  BatchOutcome run(BatchCommand command, const BatchLine& line, bool skip = false,
                   BatchLookup* lookup = nullptr) {
    const BatchTaskScope scope{.services = rig.services,
                               .state = rig.state,
                               .command = command,
                               .token = token,
                               .skipExisting = skip,
                               .skipMissing = skip,
                               .unansweredInARow = unanswered,
                               .lookup = lookup};
    return runBatchLine(scope, line);
  }
};

TEST(BatchLineTest, CreateOutcomes) {
  struct Case {
    const char* name;
    bool skipExisting;
    // Queues the case's answers before the line runs.
    std::function<void(kestrel::testing::FakeTransport&)> answers;
    BatchResult result;
    std::string text;
    bool concernsAll;
    int tokenFetches;  // grants asked for at the zone's server
  } cases[] = {
      {"created", false, [](auto& t) { t.reply(201, std::string(R"({"id":")") + kId + "\"}"); },
       BatchResult::kCreated, "Created machine user bot@acme.example", false, 0},
      {"exists, skipped", true, [](auto& t) { t.reply(409, "{}"); }, BatchResult::kExists,
       "Could not create user. status code from UAA 409", false, 0},
      {"exists, not skipped", false, [](auto& t) { t.reply(409, "{}"); }, BatchResult::kFailed,
       "Could not create user. status code from UAA 409", false, 0},
      {"no answer", false, [](auto& t) { t.fail("connection reset"); }, BatchResult::kFailed,
       "Could not create user. Error Post \"https://alpha.uaa.example/Users\": connection reset",
       false, 0},
      {"token expired, renewed", false,
       [](auto& t) {
         // Four exchanges: the create is refused, two requests renew the token, and the create is
         // sent again. Only the second of the renewal's requests counts as a grant, hence 1.
         t.reply(401, "{}");
         t.reply(200, kSecretAnswer);
         t.reply(200, kTokenAnswer);
         t.reply(201, "{}");
       },
       BatchResult::kCreated, "Created machine user bot@acme.example", false, 1},
      {"refused again after renewal", false,
       [](auto& t) {
         t.reply(401, "{}");
         t.reply(200, kSecretAnswer);
         t.reply(200, kTokenAnswer);
         // A 401 for the repeated create ends the line without a second renewal, so the grants
         // stay at 1. A fresh token being refused would befall the other lines too, which is why
         // concernsAll is set.
         t.reply(401, "{}");
       },
       BatchResult::kFailed, "Could not create user. status code from UAA 401", true, 1},
      {"renewal fails", false,
       [](auto& t) {
         t.reply(401, "{}");
         t.reply(200, kSecretAnswer);
         // This answers the grant itself. The request was sent, so it counts as 1 although no
         // token came of it.
         t.reply(500, "{}");
       },
       BatchResult::kFailed, "Could not get client token: Non 200 response to get client token",
       true, 1},
      {"409 after a failed renewal is no skip", true,
       [](auto& t) {
         t.reply(401, "{}");
         // This answers the first of the renewal's requests, so the grant is never asked for and
         // the count is 0. Even with skipExisting set, the outcome is a failure that concerns all.
         t.reply(500, "{}");
       },
       BatchResult::kFailed,
       "Could not get zones for user. Error non 200 response: status code 500", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, so no renewed token, unanswered count or recorded request leaks
    // into the next.
    LineRig r;
    c.answers(*r.rig.transport);
    const BatchOutcome outcome =
        r.run(BatchCommand::kCreate,
              {.number = 3, .userName = "bot@acme.example", .password = "pw"}, c.skipExisting);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(outcome.concernsAll, c.concernsAll);
    // A skipped user still has its text, "Could not create user. status code from UAA 409", but no
    // error: only kFailed carries one.
    EXPECT_EQ(outcome.error.has_value(), c.result == BatchResult::kFailed);
    int grants = 0;
    for (const auto& request : r.rig.transport->requests) {
      if (request.url.ends_with("/oauth/token")) ++grants;
    }
    EXPECT_EQ(grants, c.tokenFetches);
    // A request repeated after the renewal carries the new token.
    const auto& last = r.rig.transport->requests.back();
    // When the renewal fails, the last request is the grant and not a create, so there is no
    // repeated request to check.
    if (c.tokenFetches == 1 && last.url.ends_with("/Users")) {
      EXPECT_EQ(authorization(last), "Bearer renewed-token");
    }
    EXPECT_EQ(authorization(r.rig.transport->requests.front()), "Bearer first-token");
  }
}

TEST(BatchLineTest, AMissingUserIsSkippedOnlyWhenAsked) {
  for (const bool skip : {true, false}) {
    SCOPED_TRACE(skip);
    LineRig r;
    // An empty candidate list settles the matter: the single recorded request shows that neither a
    // confirming GET nor a DELETE follows.
    r.rig.transport->reply(200, "[]");
    const BatchOutcome outcome =
        r.run(BatchCommand::kDelete,
              {.number = 1, .userName = "gone@acme.example", .password = std::nullopt}, skip);
    EXPECT_EQ(outcome.result, skip ? BatchResult::kMissing : BatchResult::kFailed);
    EXPECT_EQ(outcome.text, "User not found");
    ASSERT_EQ(r.rig.transport->requests.size(), 1u);
  }
}

TEST(BatchLineTest, DeleteConfirmsTheUserThenDeletesItsId) {
  LineRig r;
  auto& t = *r.rig.transport;
  // The lookup only yields a candidate id. The second answer, the user read by that id, confirms
  // the name, and only then is the DELETE sent, as request index 2.
  t.reply(200, std::string(R"([{"origin":"uaa","id":")") + kId + "\"}]");
  t.reply(200, std::string(R"({"id":")") + kId + R"(","userName":"bot@acme.example"})");
  t.reply(204);
  const BatchOutcome outcome =
      r.run(BatchCommand::kDelete,
            {.number = 1, .userName = "bot@acme.example", .password = std::nullopt});
  EXPECT_EQ(outcome.result, BatchResult::kDeleted);
  EXPECT_EQ(outcome.id, kId);
  EXPECT_EQ(outcome.text, "Deleted machine user bot@acme.example");
  ASSERT_EQ(t.requests.size(), 3u);
  EXPECT_EQ(t.requests[2].method, "DELETE");
  EXPECT_TRUE(t.requests[2].url.ends_with(std::string("/Users/") + kId));
}

TEST(BatchLineTest, LinesOfAChunkTakeTheirCandidatesFromItsOneLookup) {
  constexpr char kOtherId[] = "11111111-2f7c-4b8e-a1d3-5c6b7a8e9f01";
  const std::vector<BatchLine> lines{
      {.number = 1, .userName = "a@acme.example", .password = std::nullopt},
      {.number = 2, .userName = "B@acme.example", .password = std::nullopt},
      {.number = 3, .userName = "gone@acme.example", .password = std::nullopt}};
  LineRig r;
  auto& t = *r.rig.transport;
  BatchLookup lookup(lines, [&r](const std::vector<std::string>& names) {
    return lookUpCandidates(r.rig.uaa("first-token"), names);
  });
  // Another user lists a's address: a candidate, and not a's user.
  t.reply(200, std::string(R"([{"origin":"uaa","id":")") + kId +
                   R"(","email":"a@acme.example"},{"origin":"uaa","id":")" + kOtherId +
                   R"(","email":"b@acme.example"},{"origin":"uaa","id":")" + kOtherId +
                   R"(","email":"a@acme.example"}])");
  t.reply(200, std::string(R"({"id":")") + kId + R"(","userName":"a@acme.example"})");
  t.reply(200, std::string(R"({"id":")") + kOtherId + R"(","userName":"b@acme.example"})");
  t.reply(204);
  const BatchOutcome a = r.run(BatchCommand::kDelete, lines[0], false, &lookup);
  EXPECT_EQ(a.result, BatchResult::kDeleted);
  EXPECT_EQ(a.id, kId);
  // One lookup, a GET for each of a's two candidates, and the DELETE make 4. Both candidates are
  // read although the first already matches by name.
  ASSERT_EQ(t.requests.size(), 4u);
  EXPECT_EQ(t.requests[0].method, "POST");
  EXPECT_EQ(t.requests[0].body, R"(["a@acme.example","B@acme.example","gone@acme.example"])");
  EXPECT_TRUE(t.requests[1].url.ends_with(std::string("/Users/") + kId));
  EXPECT_TRUE(t.requests[2].url.ends_with(std::string("/Users/") + kOtherId));
  EXPECT_EQ(t.requests[3].method, "DELETE");

  // B's user is named so but for case: no lookup of its own.
  t.reply(200, std::string(R"({"id":")") + kOtherId + R"(","userName":"b@acme.example"})");
  t.reply(204);
  const BatchOutcome b = r.run(BatchCommand::kDelete, lines[1], false, &lookup);
  EXPECT_EQ(b.result, BatchResult::kDeleted);
  EXPECT_EQ(b.id, kOtherId);
  // Two more requests, the confirming GET and the DELETE, bring 4 to 6. Index 4 being a GET proves
  // that no second lookup was posted.
  ASSERT_EQ(t.requests.size(), 6u);
  EXPECT_EQ(t.requests[4].method, "GET");

  // No candidate in the chunk's answer: the single lookup says it is missing.
  t.reply(200, "[]");
  const BatchOutcome gone = r.run(BatchCommand::kDelete, lines[2], true, &lookup);
  EXPECT_EQ(gone.result, BatchResult::kMissing);
  EXPECT_EQ(gone.text, "User not found");
  ASSERT_EQ(t.requests.size(), 7u);
  EXPECT_EQ(t.requests[6].body, R"(["gone@acme.example"])");
}

TEST(BatchLineTest, ARefusedChunkLookupLeavesTheRenewalToTheLine) {
  const std::vector<BatchLine> lines{
      {.number = 1, .userName = "bot@acme.example", .password = std::nullopt}};
  LineRig r;
  auto& t = *r.rig.transport;
  BatchLookup lookup(lines, [&r](const std::vector<std::string>& names) {
    // Reads the token at the time of the call, not when the lookup is built.
    return lookUpCandidates(r.rig.uaa(r.token.current().token), names);
  });
  t.reply(401, "{}");  // the chunk's lookup
  t.reply(401, "{}");  // the line's own
  t.reply(200, kSecretAnswer);
  t.reply(200, kTokenAnswer);
  t.reply(200, std::string(R"([{"origin":"uaa","id":")") + kId + "\"}]");
  t.reply(200, std::string(R"({"id":")") + kId + R"(","userName":"bot@acme.example"})");
  t.reply(204);
  const BatchOutcome outcome = r.run(BatchCommand::kDelete, lines[0], false, &lookup);
  EXPECT_EQ(outcome.result, BatchResult::kDeleted) << outcome.text;
  EXPECT_FALSE(outcome.concernsAll);
  // Two refused lookups, two requests of the renewal, then the lookup again, the GET and the
  // DELETE: 7 in all. Index 4 is the repeated lookup, the first request to carry the new token.
  ASSERT_EQ(t.requests.size(), 7u);
  EXPECT_EQ(authorization(t.requests[4]), "Bearer renewed-token");
}

TEST(BatchLineTest, LinesWithoutAnswerInARowLoseTheConnectionForGood) {
  LineRig r;
  std::vector<bool> concernsAll;
  for (int i = 0; i < kUnansweredLinesInARow; ++i) r.rig.transport->fail("connection refused");
  for (int i = 0; i < kUnansweredLinesInARow; ++i) {
    concernsAll.push_back(
        r.run(BatchCommand::kCreate, {.number = 1, .userName = "a@acme.example", .password = "p"})
            .concernsAll);
  }
  std::vector<bool> expected(kUnansweredLinesInARow, false);
  // With a limit of 3 the expected flags are false, false, true: only the line that reaches the
  // limit reports the loss.
  expected.back() = true;
  EXPECT_EQ(concernsAll, expected);

  // An answer in between starts the count again.
  LineRig again;
  // The count goes 1, back to 0 at the 409, then 1 and 2, so it never reaches 3. A refusal is
  // still an answer, even though its line fails.
  again.rig.transport->fail("connection refused");
  again.rig.transport->reply(409, "{}");
  again.rig.transport->fail("connection refused");
  again.rig.transport->fail("connection refused");
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(again
                     .run(BatchCommand::kCreate,
                          {.number = 1, .userName = "a@acme.example", .password = "p"})
                     .concernsAll)
        << i;
  }
}

}  // namespace
}  // namespace kestrel::cmd
