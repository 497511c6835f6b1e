// The delete command through the real binary against the sandbox: the id
// lookup's answers, the UUID forms it accepts, the deletion's outcomes.
#include <gtest/gtest.h>

#include <algorithm>

#include "ascii.h"
#include "machine_user_runs.h"

namespace kestrel::e2e {
namespace {

// The id given to the machine user added in the shared-address test, so that the path of the
// deletion tells which of two users of one name was removed.
const std::string kSharedId = "7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f99";

// The tests check a deletion from two sides: hasUser and userNames read the zone's users,
// deletions reads the requests logged at alpha's UAA server. Output alone would not show which
// user went.
class Delete : public MachineUserTest {
 protected:
  // The comparison is byte for byte, so the name must be given in its stored spelling, whatever
  // case was typed on the command line. An expected absence checked in another spelling would hold
  // even with the user still there.
  bool hasUser(const std::string& name) {
    const auto names = userNames("alpha");
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // What a run signed in as ada prints up to the command's own heading. The tests append the
  // outcome to it and mostly compare the whole output, so a stray or missing newline fails them.
  std::string start() const { return adaPreamble() + "Delete User\n"; }
  std::vector<sandbox::LoggedRequest> deletions() {
    std::vector<sandbox::LoggedRequest> out;
    // The same path prefix also brings in the GET that reads the candidate's record, hence the
    // filter on the method.
    for (const auto& r : requestsTo(kAlphaUAA, "/Users/")) {
      if (r.method == "DELETE") out.push_back(r);
    }
    return out;
  }
};

TEST_F(Delete, ByFlagWithTheNameAsTyped) {
  signedInAs(kAda);
  // The name is typed partly in capitals while the stored one is lower case. The output and the
  // lookup's body must keep the typed form, yet the lower-case user is the one that goes.
  const RunResult r = kestrel({"delete", "-z", "alpha", "-u", "BUILD-BOT@acme.example"});
  EXPECT_EQ(r.out, start() + "Deleted machine user BUILD-BOT@acme.example\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(hasUser("build-bot@acme.example"));
  const auto lookups = requestsTo(kAlphaUAA, "/v2/ids/Users/emails");
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].body, R"(["BUILD-BOT@acme.example"])");
  // The candidate's record was read before anything was changed.
  const auto calls = requestsTo(kAlphaUAA, "/Users/");
  // Exactly two calls, in this order: the record is read, then deleted. The size is asserted first
  // because the lines below index into the list.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "GET");
  EXPECT_EQ(calls[0].path, "/Users/" + kBuildBotId);
  EXPECT_EQ(calls[1].method, "DELETE");
  EXPECT_EQ(calls[1].path, "/Users/" + kBuildBotId);
}

TEST_F(Delete, ByPrompt) {
  signedInAs(kAda);
  // The second argument is the run's standard input, which answers the username prompt in place of
  // the -u flag.
  const RunResult r = kestrel({"delete", "-z", "alpha"}, "deploy-bot@acme.example\n");
  EXPECT_EQ(r.out, start() + "Enter the username for the machine user\nUsername: \n" +
                       "Deleted machine user deploy-bot@acme.example\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(hasUser("Deploy-Bot@Acme.example"));
}

TEST_F(Delete, LookupFailuresSendNoDeletion) {
  // An empty list, null, or a list without an entry of origin uaa (an entry with no origin at all
  // counts as such) means no user. An entry of origin uaa whose id is empty or plainly no UUID is
  // an invalid one. Status500 carries a body that would decode as an empty list, so its outcome
  // shows that the status is judged before the body.
  struct Case {
    const char* name;
    int status;        // of the lookup's answer; 0: the sandbox's own
    std::string body;  // of that answer
    std::string outcome;
  } cases[] = {
      {"UnknownUser", 0, "", "User not found\n"},
      {"EmptyList", 200, "[]", "User not found\n"},
      {"Null", 200, "null", "User not found\n"},
      {"EmptyId", 200, R"([{"origin":"uaa","id":""}])", "Invalid User\n"},
      {"NotAUuid", 200, R"([{"origin":"uaa","id":"build-bot"}])", "Invalid User\n"},
      {"BracesWrongLength", 200,
       R"([{"origin":"uaa","id":"{7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f01"}])", "Invalid User\n"},
      {"NoneOfOriginUaa", 200,
       R"([{"origin":"ldap","id":"7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f04"},{"id":"7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f01"}])",
       "User not found\n"},
      {"Status500", 500, "[]", "Could not get UUID for user. Status code from UAA 500"},
  };
  signedInAs(kAda);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Answers set for one case must not reach the next, and the log must hold this run's requests
    // alone for the check that it is empty.
    sandbox().clearFaults();
    sandbox().clearRequests();
    if (c.status != 0) answer("POST", "/v2/ids/Users/emails", c.status, c.body);
    const RunResult r = kestrel({"delete", "-z", "alpha", "-u", "nobody@acme.example"});
    EXPECT_EQ(r.out, start() + c.outcome);
    EXPECT_EQ(r.status, 1);
    // Neither method may appear: a failed lookup stops the run before the record is read, not just
    // before the deletion.
    EXPECT_TRUE(requestsTo(kAlphaUAA, "/Users/").empty());
  }
}

TEST_F(Delete, NotAListFailsTheDecoding) {
  signedInAs(kAda);
  answer("POST", "/v2/ids/Users/emails", 200, R"({"id":"x"})");
  const RunResult r = kestrel({"delete", "-z", "alpha", "-u", "bot@acme.example"});
  // rfind with position 0 is a test for a prefix. The decoder's own words after it are left open;
  // the next check asks just for the closing newline.
  EXPECT_EQ(r.out.rfind(start() + "failed to unmarshal response: ", 0), 0u) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n"));
  EXPECT_EQ(r.status, 1);
}

TEST_F(Delete, OnlyTheUserOfOriginUaaWithTheAddressIsDeleted) {
  // A directory's human user and a machine user share an address; the
  // lookup answers the directory's one first.
  json::value seed = sandbox().state();
  // The seed is a copy of the current state with one user added to alpha; nothing changes in the
  // sandbox until reset is given the copy.
  for (auto& zone : seed.at("zones").as_array()) {
    if (textOf(zone, "zoneId") != "alpha") continue;
    zone.at("users").as_array().push_back(json::object{{"id", kSharedId},
                                                       {"userName", "jane.doe@acme.example"},
                                                       {"password", "jane-bot-password"},
                                                       {"emails", {"jane.doe@acme.example"}}});
  }
  ASSERT_EQ(sandbox().reset(seed), "");
  signedInAs(kAda);
  const RunResult r = kestrel({"delete", "-z", "alpha", "-u", "jane.doe@acme.example"});
  EXPECT_EQ(r.out, start() + "Deleted machine user jane.doe@acme.example\n");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(deletions().size(), 1u);
  EXPECT_EQ(deletions()[0].path, "/Users/" + kSharedId);
  // The directory's user is still there.
  const auto names = userNames("alpha");
  // Two users had this name before the run, so the count must be exactly 1. hasUser would answer
  // true for one left or for two.
  EXPECT_EQ(std::count(names.begin(), names.end(), "jane.doe@acme.example"), 1);
  // With the machine user gone, the directory's user is the one left with this name, and it must
  // not be taken in its place.
  const RunResult again = kestrel({"delete", "-z", "alpha", "-u", "jane.doe@acme.example"});
  EXPECT_EQ(again.out, start() + "User not found\n");
  EXPECT_EQ(again.status, 1);
}

// The id lookup answers every user that lists the address among its
// e-mails; only the user of that name is deleted.
TEST_F(Delete, TheNamedUserNotAnotherListingItsAddress) {
  // The argument true is the case where bob-bot exists beside alice-bot, who lists his address;
  // the next test passes false for the case where he does not.
  seedAliceListingBob(true);
  signedInAs(kAda);
  const RunResult r = kestrel({"delete", "-z", "alpha", "-u", "bob-bot@acme.example"});
  EXPECT_EQ(r.out, start() + "Deleted machine user bob-bot@acme.example\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(hasUser("alice-bot@acme.example"));
  EXPECT_FALSE(hasUser("bob-bot@acme.example"));
  ASSERT_EQ(deletions().size(), 1u);
  EXPECT_EQ(deletions()[0].path, "/Users/" + kBobBotId);
}

TEST_F(Delete, NobodyOfThatNameNothingDeleted) {
  // In both cases the address belongs to somebody's e-mails but is nobody's name. Taking the
  // lookup's answer at its word would delete the user in listedBy.
  struct Case {
    const char* name;
    bool aliceListingBob;  // else the demo seed alone
    std::string username;
    std::string listedBy;  // the user whose e-mails hold the address
  } cases[] = {
      {"AliceListsBobsAddress", true, "bob-bot@acme.example", "alice-bot@acme.example"},
      {"MetricsListsOtherAddress", false, "other@acme.example", "metrics@ci.acme.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(sandbox().reset(), "");
    if (c.aliceListingBob) seedAliceListingBob(false);
    signedInAs(kAda);
    // Cleared after the setup, so that changes() below speaks of this run alone.
    sandbox().clearRequests();
    const std::vector<std::string> before = userNames("alpha");
    const RunResult r = kestrel({"delete", "-z", "alpha", "-u", c.username});
    EXPECT_EQ(r.out, start() + "User not found\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(hasUser(c.listedBy));
    // The whole list is compared, so the loss of a user other than listedBy would show as well.
    EXPECT_EQ(userNames("alpha"), before);
    EXPECT_TRUE(changes().empty());
  }
}

TEST_F(Delete, NameMatchedButForAsciiCase) {
  // metrics@ci.acme.example lists its own address in capitals.
  signedInAs(kAda);
  // The typed name equals the listed e-mail byte for byte but differs in case from the stored
  // name, so this passes only if names are matched without regard to ASCII case.
  const RunResult r = kestrel({"delete", "-z", "alpha", "-u", "METRICS@CI.ACME.EXAMPLE"});
  EXPECT_EQ(r.out, start() + "Deleted machine user METRICS@CI.ACME.EXAMPLE\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(hasUser("metrics@ci.acme.example"));
  ASSERT_EQ(deletions().size(), 1u);
  EXPECT_EQ(deletions()[0].path, "/Users/" + kMetricsId);
}

// Only the user named byte for byte, else but for ASCII case, is deleted.
TEST_F(Delete, TheUserNamedExactlyFirst) {
  // Each case's users join the demo seed's; reset() alone would go back to
  // the last seed given.
  const json::value demo = sandbox().state();
  // An empty changedId marks a case that must be refused with the text in refusal; otherwise it is
  // the id of the one user to be deleted.
  for (const NamedUserCase& c : namedUserCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(sandbox().reset(demo), "");
    addUsers("alpha", c.users);
    signedInAs(kAda);
    sandbox().clearRequests();
    // The expected remainder, taken before the run: id to password. A successful case erases
    // changedId from it, so with ids A, B, C and B deleted, A and C must remain with their
    // passwords untouched.
    std::map<std::string, std::string> left = passwordsById("alpha");
    const RunResult r = kestrel({"delete", "-z", "alpha", "-u", c.username});
    if (c.changedId.empty()) {
      EXPECT_EQ(r.out, start() + c.refusal);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(changes().empty());
    } else {
      EXPECT_EQ(r.out, start() + "Deleted machine user " + c.username + "\n");
      EXPECT_EQ(r.status, 0);
      ASSERT_EQ(deletions().size(), 1u);
      EXPECT_EQ(deletions()[0].path, "/Users/" + c.changedId);
      left.erase(c.changedId);
    }
    EXPECT_EQ(passwordsById("alpha"), left);
  }
}

TEST_F(Delete, RecordReadFailuresSendNoDeletion) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string outcome;
  } cases[] = {
      {"Status500", 500, "{}", "Could not get user. Status code from UAA 500\n"},
      {"NotAnObject", 200, "[]",
       "Could not get user. Error could not unmarshal user record from UAA: json: cannot decode "
       "array into value of type object\n"},
      // A record the server does not know is not the user.
      {"NotFound", 404, "{}", "User not found\n"},
      // Nor is a record of another id, whatever its name.
      {"RecordOfAnotherId", 200,
       R"({"id":")" + kDeployBotId + R"(","userName":"build-bot@acme.example"})",
       "User not found\n"},
  };
  signedInAs(kAda);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox().clearFaults();
    sandbox().clearRequests();
    // The lookup is left to the sandbox and finds the real user; just the GET of the record is
    // replaced, for whatever id is asked.
    answer("GET", "/Users/*", c.status, c.body);
    const RunResult r = kestrel({"delete", "-z", "alpha", "-u", "build-bot@acme.example"});
    EXPECT_EQ(r.out, start() + c.outcome);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(changes().empty());
  }
  // DELETE has no set answer here, so a deletion wrongly sent in one of the cases would have
  // reached the sandbox and removed the user for good.
  EXPECT_TRUE(hasUser("build-bot@acme.example"));
}

TEST_F(Delete, AnUnknownHugeNumberInTheLookupIsIgnored) {
  signedInAs(kAda);
  // Both numbers are beyond the range of a double (about 1.8e308), one directly in the entry and
  // one nested deeper. They sit in fields the command has no use for, so they must not fail the
  // decoding.
  answer("POST", "/v2/ids/Users/emails", 200,
         R"([{"origin":"uaa","id":")" + kBuildBotId + R"(","x":1e999,"y":{"z":[1e400]}}])");
  const RunResult r = kestrel({"delete", "-z", "alpha", "-u", "build-bot@acme.example"});
  EXPECT_EQ(r.out, start() + "Deleted machine user build-bot@acme.example\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(hasUser("build-bot@acme.example"));
}

TEST_F(Delete, AcceptedUuidFormsReachTheUrlAsOnePathSegment) {
  // The id goes into the path in the spelling the lookup gave, upper case included, with reserved
  // characters percent-encoded. A leading slash becomes %2F and a trailing question mark %3F, so
  // neither can open a new segment or start a query.
  struct Case {
    std::string id;
    std::string path;
  } cases[] = {
      {kBuildBotId, "/Users/" + kBuildBotId},
      {"7D0E9A58-2F7C-4B8E-A1D3-5C6B7A8E9F01", "/Users/7D0E9A58-2F7C-4B8E-A1D3-5C6B7A8E9F01"},
      {"urn:uuid:" + kBuildBotId, "/Users/urn%3Auuid%3A" + kBuildBotId},
      {"URN:UUID:" + kBuildBotId, "/Users/URN%3AUUID%3A" + kBuildBotId},
      {"{" + kBuildBotId + "}", "/Users/%7B" + kBuildBotId + "%7D"},
      {"/" + kBuildBotId + "?", "/Users/%2F" + kBuildBotId + "%3F"},
      {"7d0e9a582f7c4b8ea1d35c6b7a8e9f01", "/Users/7d0e9a582f7c4b8ea1d35c6b7a8e9f01"},
  };
  signedInAs(kAda);
  // Set once for all cases: the deletion succeeds whatever form the id has, without the sandbox
  // having to know a user by that form.
  answer("DELETE", "/Users/*", 200, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    sandbox().clearRequests();
    sandbox::Fault lookup;
    lookup.host = kAlphaUAA;
    lookup.method = "POST";
    lookup.path = "/v2/ids/Users/emails";
    lookup.status = 200;
    lookup.body = R"([{"origin":"uaa","id":")" + c.id + R"("}])";
    // The record read carries the id as it was asked for.
    sandbox::Fault record = lookup;
    // Host and status 200 carry over from the copied lookup answer; method, path and body are what
    // differ.
    record.method = "GET";
    record.path = "/Users/*";
    record.body = R"({"id":")" + c.id + R"(","userName":"build-bot@acme.example"})";
    const int ids[] = {sandbox().addFault(lookup), sandbox().addFault(record)};
    const RunResult r = kestrel({"delete", "-z", "alpha", "-u", "build-bot@acme.example"});
    // Removed by their ids, because clearing all faults would also take away the DELETE answer set
    // before the loop.
    for (const int id : ids) sandbox().removeFault(id);
    EXPECT_EQ(r.out, start() + "Deleted machine user build-bot@acme.example\n");
    const auto calls = requestsTo(kAlphaUAA, "/Users/");
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
      EXPECT_EQ(call.path, c.path) << call.method;
      // An unescaped question mark from the id would leave the path short and show up here, in the
      // GET or in the DELETE.
      EXPECT_EQ(call.query, "") << call.method;
    }
  }
}

TEST_F(Delete, DeletionOutcomes) {
  // answer is the server's status for the DELETE, status the exit code of the run. A 202 counts as
  // a failure: it does not say that the user is gone.
  struct Case {
    const char* name;
    int answer;
    std::string outcome;
    int status;
  } cases[] = {
      // Standard SCIM servers answer a deletion with 204 and no body.
      {"NoContent", 204, "Deleted machine user build-bot@acme.example\n", 0},
      {"NotFound", 404, "Could not Delete User. Status code from UAA 404", 1},
      {"Accepted", 202, "Could not Delete User. Status code from UAA 202", 1},
  };
  signedInAs(kAda);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox().clearFaults();
    answer("DELETE", "/Users/*", c.answer, "");
    const RunResult r = kestrel({"delete", "-z", "alpha", "-u", "build-bot@acme.example"});
    EXPECT_EQ(r.out, start() + c.outcome);
    EXPECT_EQ(r.status, c.status);
  }
  // The set answers stand in for the deletion, so the user survives even the case reported as
  // deleted, and each case finds the same user to look up.
  EXPECT_TRUE(hasUser("build-bot@acme.example"));
}

TEST_F(Delete, DeletionHeaders) {
  signedInAs(kAda);
  const RunResult r = kestrel({"delete", "-z", "alpha", "-u", "build-bot@acme.example"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Kept in a variable because deletions() builds a new vector at each call and the lambda below
  // refers to its first element.
  const auto deleted = deletions();
  ASSERT_EQ(deleted.size(), 1u);
  // Header names are case-insensitive in HTTP, so the logged name is lowered before comparing; the
  // name passed in must already be lower case. The placeholder sets a missing header apart from
  // one sent empty.
  auto header = [&](const std::string& name) {
    for (const auto& [n, v] : deleted[0].headers) {
      if (sandbox::asciiLower(n) == name) return v;
    }
    return std::string("<none>");
  };
  EXPECT_EQ(header("if-match"), "0");
  EXPECT_EQ(header("accept"), "application/json");
  EXPECT_EQ(header("content-type"), "application/json");
  // The scheme is checked but not the token that follows it.
  EXPECT_EQ(header("authorization").rfind("Bearer ", 0), 0u);
  EXPECT_EQ(deleted[0].body, "");
}

}  // namespace
}  // namespace kestrel::e2e
