/*
 * Runs getUserID against a scripted transport and checks the id given back, the text printed and
 * the status the run ends with. The first table varies the answer to the address lookup while the
 * records behind it always fit; the second keeps the lookup at status 200 and varies the records.
 * Replies are queued in the order the requests are made, the lookup first and then one per
 * distinct candidate, so a change in the order of requests pairs them with the wrong replies.
 * Separate tests pin the headers and bodies sent, and the case where no request can be made.
 */
#include "cmd/user_id.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/cmd_test_rig.h"
#include "platform/json/record.h"

namespace kestrel::cmd {
namespace {

using testing::CmdRig;
using testing::kLoginURL;

// A well-formed UUID in lower case hex. The cases below alter it one feature at a time (letter
// case, prefix, surrounding characters, hyphens, length) to pin what parseUuid accepts.
constexpr char kId[] = "7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f01";

// A lookup answer with a single candidate of origin "uaa". The id is pasted in as JSON text, so it
// must be one that needs no escaping, or be escaped by the caller.
std::string answerWithId(const std::string& id) {
  return R"([{"origin":"uaa","id":")" + id +
         R"(","email":"bot@acme.example","identity_zone_id":"alpha"}])";
}

// One row of the first table: the scripted answer to the lookup and what the run must make of it.
// Rows are filled in by position, so a new field belongs at the end with a default, as cut has, or
// the existing rows shift.
struct LookupCase {
  // Becomes the last part of the test's name, so GoogleTest needs it unique within the table and
  // made of letters, digits or underscores.
  const char* name;
  int status;                 // of the answer; 0: the exchange fails
  std::string body;           // or the cause of the failure
  std::string out;            // printed
  int endStatus;              // -1: returned
  // The id exactly as the server wrote it: rows with upper case hex, a urn prefix or braces expect
  // those back unchanged.
  std::string id;             // given back when returned
  const char* cut = nullptr;  // set: the body breaks off after `body`, for this cause
};

// The id a record read asks for: the URL's last segment, unescaped.
std::string askedId(const std::string& url) {
  // An id that itself holds a slash, such as "/<uuid>?", has it escaped in the URL, so the last
  // slash there is still the one in front of the id.
  const std::string segment = url.substr(url.rfind('/') + 1);
  std::string id;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    // Decodes only when two characters follow the percent sign: for "%7B" at i = 0 the test is 2 <
    // 3, and "7B" read in base 16 is 123, the opening brace. A percent sign closer to the end is
    // kept as it stands.
    if (segment[i] == '%' && i + 2 < segment.size()) {
      id += static_cast<char>(std::stoi(segment.substr(i + 1, 2), nullptr, 16));
      // Together with the loop's own step this moves on by three, past the percent sign and both
      // digits.
      i += 2;
    } else {
      id += segment[i];
    }
  }
  return id;
}

// Every user record the rig's server is asked for carries the id asked for
// and is named as the lookup was asked, so these cases turn on the lookup's
// answer alone.
void answerRecordsAsBot(CmdRig& rig) {
  // Serves the record reads, for which no reply is queued: the tests that call this script the
  // lookup alone. The lambda captures nothing, so it can outlive this function.
  rig.transport->fallback = [](const platform::http::Request& request) {
    // For the id x the encoded list is ["x"], five characters long; substr(1, 3) then keeps "x"
    // with its quotes, ready to stand as a JSON value.
    const std::string body = platform::json::encode(std::vector<std::string>{askedId(request.url)});
    // ["<id>"] written by the tool's own writer, so that any id is escaped.
    const std::string id = body.substr(1, body.size() - 2);
    // Echoing the id passes the check that the record belongs to the id asked for, and the name
    // equals the username the table asks with, so any candidate that gets this far is an exact
    // match.
    return platform::Result<platform::http::Response>(
        platform::http::Response{200, {}, R"({"id":)" + id + R"(,"userName":"bot@acme.example"})"});
  };
}

// GoogleTest puts the table's tests under Answers/GetUserIDTest. The plain TEST cases further down
// use the bare suite name GetUserIDTest with another fixture, and the prefix keeps the two from
// clashing.
class GetUserIDTest : public ::testing::TestWithParam<LookupCase> {};

// Queues one reply, for the lookup, and leaves the record reads to answerRecordsAsBot. A row
// therefore describes a single answer, whether or not the run gets as far as a record.
TEST_P(GetUserIDTest, GivesTheFirstIdOrEndsTheRun) {
  const LookupCase& c = GetParam();
  CmdRig rig;
  answerRecordsAsBot(rig);
  // Status 0 is no HTTP status, so it can mark an exchange that fails outright, with body as the
  // cause. It is tested first; otherwise the row would be queued as an answer.
  if (c.status == 0) {
    rig.transport->fail(c.body);
  } else if (c.cut != nullptr) {
    // Delivers the status and the part of the body given, then breaks off for the cause in cut.
    // This lets a row tell a short body that still decodes from one that does not.
    rig.transport->replyCut(c.status, c.body, c.cut);
  } else {
    rig.transport->reply(c.status, c.body);
  }
  // Stays empty when the run ends inside getUserID, because the assignment in the lambda is then
  // never reached. Rows with an end status of 1 thus expect "".
  std::string id;
  const int status =
      rig.run([&] { id = getUserID(rig.console, rig.uaa("zone-token"), "bot@acme.example"); });
  EXPECT_EQ(status, c.endStatus);
  EXPECT_EQ(rig.console.outText(), c.out);
  EXPECT_EQ(id, c.id);
}

// Origin is compared exactly and before the id is looked at, so "UAA" or a missing origin is
// skipped, not refused. A missing id reads as empty and fails as Invalid User. Status is judged
// before the body: CutWithABadStatus reports 500 and not the break. With status 200 a cut body
// counts as long as the list decodes. CutMidList holds 27 bytes, so the decoder meets the end of
// input at byte 28. In the 38-character form, 36 plus one at either end, the outer two may be
// other characters than braces.
INSTANTIATE_TEST_SUITE_P(
    Answers, GetUserIDTest,
    ::testing::Values(
        LookupCase{"Found", 200, answerWithId(kId), "", -1, kId},
        LookupCase{"EmptyList", 200, "[]", "User not found\n", 1, ""},
        LookupCase{"Null", 200, "null", "User not found\n", 1, ""},
        LookupCase{"OnlyOriginUaaTaken", 200,
                   R"([{"origin":"ldap","id":"00000000-0000-0000-0000-000000000002"},)"
                   R"({"origin":"uaa","id":"00000000-0000-0000-0000-000000000003"}])",
                   "", -1, "00000000-0000-0000-0000-000000000003"},
        LookupCase{"NoneOfOriginUaa", 200,
                   R"([{"origin":"ldap","id":"00000000-0000-0000-0000-000000000002"},)"
                   R"({"origin":"UAA","id":"00000000-0000-0000-0000-000000000003"},)"
                   R"({"id":"00000000-0000-0000-0000-000000000004"}])",
                   "User not found\n", 1, ""},
        LookupCase{"KeysInAnyCase", 200, R"([{"ORIGIN":"uaa","ID":")" + std::string(kId) + R"("}])",
                   "", -1, kId},
        LookupCase{"EmptyId", 200, answerWithId(""), "Invalid User\n", 1, ""},
        LookupCase{"IdMissing", 200, R"([{"origin":"uaa"}])", "Invalid User\n", 1, ""},
        LookupCase{"NotAUuid", 200, answerWithId("bot"), "Invalid User\n", 1, ""},
        LookupCase{"UpperCaseHex", 200, answerWithId("7D0E9A58-2F7C-4B8E-A1D3-5C6B7A8E9F01"), "",
                   -1, "7D0E9A58-2F7C-4B8E-A1D3-5C6B7A8E9F01"},
        LookupCase{"UrnPrefix", 200, answerWithId("urn:uuid:" + std::string(kId)), "", -1,
                   "urn:uuid:" + std::string(kId)},
        LookupCase{"UrnPrefixAnyCase", 200, answerWithId("URN:Uuid:" + std::string(kId)), "", -1,
                   "URN:Uuid:" + std::string(kId)},
        LookupCase{"Braces", 200, answerWithId("{" + std::string(kId) + "}"), "", -1,
                   "{" + std::string(kId) + "}"},
        LookupCase{"AnyCharactersAroundTheDigits", 200, answerWithId("/" + std::string(kId) + "?"),
                   "", -1, "/" + std::string(kId) + "?"},
        LookupCase{"HexOnly", 200, answerWithId("7d0e9a582f7c4b8ea1d35c6b7a8e9f01"), "", -1,
                   "7d0e9a582f7c4b8ea1d35c6b7a8e9f01"},
        LookupCase{"HyphenMisplaced", 200, answerWithId("7d0e9a582-f7c-4b8e-a1d3-5c6b7a8e9f01"),
                   "Invalid User\n", 1, ""},
        LookupCase{"OtherPrefix", 200, answerWithId("uri:uuid:" + std::string(kId)),
                   "Invalid User\n", 1, ""},
        LookupCase{"NotHex", 200, answerWithId("7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f0g"),
                   "Invalid User\n", 1, ""},
        LookupCase{"OneCharacterShort", 200, answerWithId("7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f0"),
                   "Invalid User\n", 1, ""},
        LookupCase{"Status500", 500, "[]", "Could not get UUID for user. Status code from UAA 500",
                   1, ""},
        LookupCase{"Status201", 201, answerWithId(kId),
                   "Could not get UUID for user. Status code from UAA 201", 1, ""},
        LookupCase{"ExchangeFails", 0, "connection refused",
                   "Could not get user. Error Post \"https://alpha.uaa.example/v2/ids/Users/"
                   "emails\": connection refused",
                   1, ""},
        LookupCase{"CutAfterAWholeList", 200, answerWithId(kId), "", -1, kId, "connection reset"},
        LookupCase{"CutMidList", 200, R"([{"origin":"uaa","id":"7d0e)",
                   "failed to unmarshal response: json: syntax error at byte 28: unexpected end "
                   "of input\n",
                   1, "", "connection reset"},
        LookupCase{"CutWithABadStatus", 500, "",
                   "Could not get UUID for user. Status code from UAA 500", 1, "",
                   "connection reset"},
        LookupCase{"NotAList", 200, "{}",
                   "failed to unmarshal response: json: cannot decode object into value of type "
                   "list of object\n",
                   1, ""}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

// Pins the lookup request itself: method, URL, headers, and a body that is a JSON list even for
// one address, as the same call can carry many.
TEST(GetUserIDTest, SendsTheAddressAsAOneElementList) {
  CmdRig rig;
  // Only the lookup gets a reply. What becomes of the record read after it has no bearing on this
  // test, so the status of the run is discarded.
  rig.transport->reply(200, answerWithId(kId));
  (void)rig.run([&] { getUserID(rig.console, rig.uaa("zone-token"), "a<b>&c@acme.example"); });
  // ASSERT and not EXPECT, since the next line indexes the vector and must not run when it is
  // empty. The bound is a minimum because a record read follows the lookup.
  ASSERT_GE(rig.transport->requests.size(), 1u);
  const auto& request = rig.transport->requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://alpha.uaa.example/v2/ids/Users/emails");
  EXPECT_EQ(request.body, R"(["a\u003cb\u003e\u0026c@acme.example"])");
  // The exact count shows that the lookup sends no Accept header, unlike the record read. The
  // headers are compared by position, so their order is pinned as well.
  ASSERT_EQ(request.headers.size(), 2u);
  EXPECT_EQ(request.headers[0].name, "Authorization");
  EXPECT_EQ(request.headers[0].value, "Bearer zone-token");
  EXPECT_EQ(request.headers[1].name, "Content-Type");
  EXPECT_EQ(request.headers[1].value, "application/json");
}

// The answers to the record reads, in the order they are asked for.
struct RecordAnswer {
  int status;  // 0: the exchange fails with `body` as its cause
  std::string body;
  const char* cut = nullptr;  // set: the body breaks off after `body`, for this cause
};

// One row of the second table: a lookup that succeeds, the records behind its candidates, and the
// outcome. Besides the result it states which records are read, so a lookup that finds the right
// user through extra or missing reads still fails.
struct CandidateCase {
  const char* name;
  std::string lookup;  // the lookup's answer, status 200
  // One for each read expected, in the answer's order once other origins and repeated ids are
  // dropped. Empty when the run ends before a record is asked for.
  std::vector<RecordAnswer> records;
  std::string out;
  int endStatus;  // -1: returned
  std::string id;
  // Written as they stand in the URL, so already escaped: an id in braces appears here as
  // %7B<uuid>%7D, while the id field above holds the braces themselves.
  std::vector<std::string> asked;  // the ids whose records were read, in order
  // Last and with a default, so that only rows about the spelling of the name need to give it. The
  // default matches the address that element and named write.
  std::string username = "bot@acme.example";
};

std::string element(const std::string& origin, const std::string& id) {
  return R"({"origin":")" + origin + R"(","id":")" + id + R"(","email":"bot@acme.example"})";
}

std::string list(const std::vector<std::string>& elements) {
  std::string out = "[";
  // Before the first element out is just the bracket, one character, so no comma is written; from
  // the second on it is longer. Elements a and b give [a,b], and no elements give [].
  for (const auto& e : elements) out += (out.size() > 1 ? "," : "") + e;
  return out + "]";
}

// A SCIM record with this id and user name (JSON text: "\u212a" and the
// like may stand in either).
std::string named(const std::string& id, const std::string& userName) {
  return R"({"id":")" + id + R"(","userName":")" + userName +
         R"(","emails":[{"value":"bot@acme.example"}]})";
}

// This and kThird must read as UUIDs, since one candidate id of origin "uaa" that does not would
// end the run before any record is read.
constexpr char kOther[] = "00000000-0000-0000-0000-000000000002";
constexpr char kThird[] = "00000000-0000-0000-0000-000000000003";

// A fixture type of its own, because a parameterized suite takes one row type and these rows are
// CandidateCase.
class CandidateTest : public ::testing::TestWithParam<CandidateCase> {};

// Queues the lookup's answer and then the row's records in the order getUserID asks for them.
// After the run it checks the outcome first and then the requests made.
TEST_P(CandidateTest, TakesTheUserNamedAsAsked) {
  const CandidateCase& c = GetParam();
  CmdRig rig;
  rig.transport->reply(200, c.lookup);
  for (const RecordAnswer& r : c.records) {
    // The same convention as in the first table: status 0 makes the exchange fail with body as its
    // cause, and cut breaks the body off after the part given.
    if (r.status == 0) {
      rig.transport->fail(r.body);
    } else if (r.cut != nullptr) {
      rig.transport->replyCut(r.status, r.body, r.cut);
    } else {
      rig.transport->reply(r.status, r.body);
    }
  }
  std::string id;
  const int status =
      rig.run([&] { id = getUserID(rig.console, rig.uaa("zone-token"), c.username); });
  EXPECT_EQ(rig.console.outText(), c.out);
  EXPECT_EQ(status, c.endStatus);
  EXPECT_EQ(id, c.id);
  std::vector<std::string> asked;
  // Starts at 1 to pass over request 0, the lookup. All later requests must be record reads, so
  // each has to be a GET without a body.
  for (std::size_t i = 1; i < rig.transport->requests.size(); ++i) {
    const auto& request = rig.transport->requests[i];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.body, "");
    // Removes the base URL and keeps the path still escaped, so a slash or brace that went out
    // unescaped would show up in the comparison.
    asked.push_back(request.url.substr(std::string(kLoginURL).size()));
  }
  std::vector<std::string> want;
  for (const auto& a : c.asked) want.push_back("/Users/" + a);
  // Comparing whole lists catches a read too many, one missing and a wrong order alike. The row
  // CandidateNotAUuidBeforeAnyRead relies on this with an empty list.
  EXPECT_EQ(asked, want);
}

// The ids come in the order of the lookup's answer, not sorted, so this text fits only rows that
// list kOther before kId.
const std::string kBoth =
    std::string("More than one user answers to bot@acme.example: ") + kOther + ", " + kId + "\n";

// All candidates are read before one is chosen, since a later record may match exactly: with one
// exact name and two in other ASCII case, the exact one wins and the two are no conflict. A 404,
// or a record with another id, moves on to the next candidate; any other failed read ends the run,
// so RecordExchangeFails lists two ids but asks for one. In TwoShownAsTextFromElsewhere the second
// id is a UUID between two control characters, sent as %1B and %07 but printed as \x1b and \a.
// RecordIdComparedExactly refuses even the same UUID in upper case.
INSTANTIATE_TEST_SUITE_P(
    Candidates, CandidateTest,
    ::testing::Values(
        CandidateCase{"OnlyCandidateNamedAsAsked",
                      list({element("uaa", kId)}),
                      {{200, named(kId, "bot@acme.example")}},
                      "",
                      -1,
                      kId,
                      {kId}},
        CandidateCase{"AsciiCaseWhenNoneIsExact",
                      list({element("uaa", kId)}),
                      {{200, named(kId, "BOT@Acme.EXAMPLE")}},
                      "",
                      -1,
                      kId,
                      {kId}},
        CandidateCase{
            "ExactBeforeAsciiCaseWhateverTheOrder",
            list({element("uaa", kOther), element("uaa", kId)}),
            {{200, named(kOther, "Bot@acme.example")}, {200, named(kId, "bot@acme.example")}},
            "",
            -1,
            kId,
            {kOther, kId}},
        CandidateCase{"OneExactOutranksTwoInAsciiCase",
                      list({element("uaa", kOther), element("uaa", kId), element("uaa", kThird)}),
                      {{200, named(kOther, "BOT@acme.example")},
                       {200, named(kId, "bot@acme.example")},
                       {200, named(kThird, "Bot@acme.example")}},
                      "",
                      -1,
                      kId,
                      {kOther, kId, kThird}},
        // The Kelvin sign folds to k and the long s to s under Unicode case
        // folding; neither is the letter typed.
        CandidateCase{"KelvinSignTwinPassedOver",
                      list({element("uaa", kOther), element("uaa", kId)}),
                      {{200, named(kOther, "\\u212abot@acme.example")},
                       {200, named(kId, "kbot@acme.example")}},
                      "",
                      -1,
                      kId,
                      {kOther, kId},
                      "kbot@acme.example"},
        CandidateCase{"KelvinSignTwinAloneIsNotTheUser",
                      list({element("uaa", kOther)}),
                      {{200, named(kOther, "\\u212abot@acme.example")}},
                      "User not found\n",
                      1,
                      "",
                      {kOther},
                      "Kbot@acme.example"},
        CandidateCase{"LongSTwinAloneIsNotTheUser",
                      list({element("uaa", kOther)}),
                      {{200, named(kOther, "\\u017fbot@acme.example")}},
                      "User not found\n",
                      1,
                      "",
                      {kOther},
                      "sbot@acme.example"},
        CandidateCase{"KelvinSignNamedByItself",
                      list({element("uaa", kOther), element("uaa", kId)}),
                      {{200, named(kOther, "\\u212abot@acme.example")},
                       {200, named(kId, "kbot@acme.example")}},
                      "",
                      -1,
                      kOther,
                      {kOther, kId},
                      "\u212abot@acme.example"},
        CandidateCase{"SigmaFormsAreNotOneName",
                      list({element("uaa", kId)}),
                      {{200, named(kId, "\\u03a3-bot@acme.example")}},
                      "User not found\n",
                      1,
                      "",
                      {kId},
                      "\u03c2-bot@acme.example"},
        CandidateCase{"NonAsciiLettersKeepTheirCase",
                      list({element("uaa", kId)}),
                      {{200, named(kId, "\\u00c9t\\u00e9-bot@acme.example")}},
                      "User not found\n",
                      1,
                      "",
                      {kId},
                      "\u00e9t\u00e9-bot@acme.example"},
        CandidateCase{"WholeNameCompared",
                      list({element("uaa", kId)}),
                      {{200, named(kId, "bot@acme.example.org")}},
                      "User not found\n",
                      1,
                      "",
                      {kId}},
        CandidateCase{
            "TwoNamedExactlyChangeNothing",
            list({element("uaa", kOther), element("uaa", kId)}),
            {{200, named(kOther, "bot@acme.example")}, {200, named(kId, "bot@acme.example")}},
            kBoth,
            1,
            "",
            {kOther, kId}},
        CandidateCase{
            "TwoInAsciiCaseChangeNothing",
            list({element("uaa", kOther), element("uaa", kId)}),
            {{200, named(kOther, "BOT@acme.example")}, {200, named(kId, "Bot@acme.example")}},
            kBoth,
            1,
            "",
            {kOther, kId}},
        CandidateCase{
            "TwoShownAsTextFromElsewhere",
            list({element("uaa", kOther),
                  element("uaa", "\\u001b" + std::string(kId) + "\\u0007")}),
            {{200, named(kOther, "b\\u001bot@acme.example")},
             {200, named("\\u001b" + std::string(kId) + "\\u0007", "b\\u001bot@acme.example")}},
            "More than one user answers to b\\x1bot@acme.example: " + std::string(kOther) +
                ", \\x1b" + kId + "\\a\n",
            1,
            "",
            {kOther, "%1B" + std::string(kId) + "%07"},
            "b\x1bot@acme.example"},
        CandidateCase{"SameIdListedTwiceReadOnce",
                      list({element("uaa", kId), element("uaa", kId)}),
                      {{200, named(kId, "bot@acme.example")}},
                      "",
                      -1,
                      kId,
                      {kId}},
        // Another user lists the address among its e-mails and comes first.
        CandidateCase{
            "OtherUserListingTheAddressSkipped",
            list({element("uaa", kOther), element("uaa", kId)}),
            {{200, named(kOther, "alice-bot@acme.example")}, {200, named(kId, "bot@acme.example")}},
            "",
            -1,
            kId,
            {kOther, kId}},
        CandidateCase{"OnlyAnotherUserListsTheAddress",
                      list({element("uaa", kOther)}),
                      {{200, named(kOther, "alice-bot@acme.example")}},
                      "User not found\n",
                      1,
                      "",
                      {kOther}},
        CandidateCase{"OtherOriginsNeverRead",
                      list({element("ldap", kOther), element("UAA", kThird), element("uaa", kId)}),
                      {{200, named(kId, "bot@acme.example")}},
                      "",
                      -1,
                      kId,
                      {kId}},
        CandidateCase{"UnknownCandidateIsNotTheUser",
                      list({element("uaa", kOther), element("uaa", kId)}),
                      {{404, R"({"error":"scim_resource_not_found"})"},
                       {200, named(kId, "bot@acme.example")}},
                      "",
                      -1,
                      kId,
                      {kOther, kId}},
        CandidateCase{"EveryCandidateUnknown",
                      list({element("uaa", kOther)}),
                      {{404, ""}},
                      "User not found\n",
                      1,
                      "",
                      {kOther}},
        // The record read must be the record of the id asked for.
        CandidateCase{"RecordOfAnotherIdIsNotTheUser",
                      list({element("uaa", kId)}),
                      {{200, named(kOther, "bot@acme.example")}},
                      "User not found\n",
                      1,
                      "",
                      {kId}},
        CandidateCase{
            "RecordOfAnotherIdDoesNotCount",
            list({element("uaa", kOther), element("uaa", kId)}),
            {{200, named(kId, "bot@acme.example")}, {200, named(kId, "bot@acme.example")}},
            "",
            -1,
            kId,
            {kOther, kId}},
        CandidateCase{"RecordIdComparedExactly",
                      list({element("uaa", kId)}),
                      {{200, named("7D0E9A58-2F7C-4B8E-A1D3-5C6B7A8E9F01", "bot@acme.example")}},
                      "User not found\n",
                      1,
                      "",
                      {kId}},
        CandidateCase{"RecordWithoutId",
                      list({element("uaa", kId)}),
                      {{200, R"({"userName":"bot@acme.example"})"}},
                      "User not found\n",
                      1,
                      "",
                      {kId}},
        CandidateCase{"RecordWithoutName",
                      list({element("uaa", kId)}),
                      {{200, R"({"id":")" + std::string(kId) + R"("})"}},
                      "User not found\n",
                      1,
                      "",
                      {kId}},
        CandidateCase{"IdEscapedAsOnePathSegment",
                      list({element("uaa", "{" + std::string(kId) + "}")}),
                      {{200, named("{" + std::string(kId) + "}", "bot@acme.example")}},
                      "",
                      -1,
                      "{" + std::string(kId) + "}",
                      {"%7B" + std::string(kId) + "%7D"}},
        CandidateCase{"CandidateNotAUuidBeforeAnyRead",
                      list({element("uaa", kId), element("uaa", "bot")}),
                      {},
                      "Invalid User\n",
                      1,
                      "",
                      {}},
        CandidateCase{"RecordExchangeFails",
                      list({element("uaa", kId), element("uaa", kOther)}),
                      {{0, "connection refused"}},
                      "Could not get user. Error Get \"https://alpha.uaa.example/Users/" +
                          std::string(kId) + "\": connection refused\n",
                      1,
                      "",
                      {kId}},
        CandidateCase{"RecordStatusNeither200Nor404",
                      list({element("uaa", kId), element("uaa", kOther)}),
                      {{500, named(kId, "bot@acme.example")}},
                      "Could not get user. Status code from UAA 500\n",
                      1,
                      "",
                      {kId}},
        CandidateCase{"RecordCutShort",
                      list({element("uaa", kId)}),
                      {{200, R"({"id":")" + std::string(kId) + R"(","userName":"bot@acme.example")",
                        "connection reset"}},
                      "Could not get user. Error Get \"https://alpha.uaa.example/Users/" +
                          std::string(kId) + "\": connection reset\n",
                      1,
                      "",
                      {kId}},
        CandidateCase{"RecordNotAnObject",
                      list({element("uaa", kId)}),
                      {{200, "[]"}},
                      "Could not get user. Error could not unmarshal user record from UAA: json: "
                      "cannot decode array into value of type object\n",
                      1,
                      "",
                      {kId}},
        CandidateCase{"RecordNameOfWrongType",
                      list({element("uaa", kId)}),
                      {{200, R"({"userName":5})"}},
                      "Could not get user. Error could not unmarshal user record from UAA: json: "
                      "cannot decode number 5 into field \"userName\" of type string\n",
                      1,
                      "",
                      {kId}}),
    [](const ::testing::TestParamInfo<CandidateCase>& info) { return info.param.name; });

// Follows a whole successful run, with both replies queued, to look at the second request. The
// record read carries the same bearer token as the lookup.
TEST(GetUserIDTest, RecordIsReadWithTheBearerAndAcceptHeaders) {
  CmdRig rig;
  rig.transport->reply(200, answerWithId(kId));
  rig.transport->reply(200, named(kId, "bot@acme.example"));
  // -1 means that getUserID returned; an end status here would mean the record was refused, and
  // the checks below would describe a failed run.
  EXPECT_EQ(rig.run([&] { getUserID(rig.console, rig.uaa("zone-token"), "bot@acme.example"); }),
            -1);
  // Exactly two: the lookup and one record read. This also guards the index on the next line.
  ASSERT_EQ(rig.transport->requests.size(), 2u);
  const auto& request = rig.transport->requests[1];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, std::string(kLoginURL) + "/Users/" + kId);
  // Two headers again, but Accept stands where the lookup has Content-Type: the read has no body
  // to describe and asks for JSON in return.
  ASSERT_EQ(request.headers.size(), 2u);
  EXPECT_EQ(request.headers[0].name, "Authorization");
  EXPECT_EQ(request.headers[0].value, "Bearer zone-token");
  EXPECT_EQ(request.headers[1].name, "Accept");
  EXPECT_EQ(request.headers[1].value, "application/json");
}

// Covers the failure that comes before any exchange, when the zone's login URL cannot be made into
// a request.
TEST(GetUserIDTest, UnusableLoginURLSendsNothing) {
  CmdRig rig;
  // The space in the host is what makes the URL unusable. It is set before the lambda asks the rig
  // for its client.
  rig.state.selectedZone->LoginURL = "https://alpha uaa.example";
  EXPECT_EQ(rig.run([&] { getUserID(rig.console, rig.uaa("t"), "bot@acme.example"); }), 1);
  // This message names no cause and ends its line, unlike a failed lookup exchange, whose text
  // stops right after the cause.
  EXPECT_EQ(rig.console.outText(), "Could not create request\n");
  // An empty request list shows that the URL is refused before the transport is reached, so the
  // token is not sent anywhere.
  EXPECT_TRUE(rig.transport->requests.empty());
}

}  // namespace
}  // namespace kestrel::cmd
