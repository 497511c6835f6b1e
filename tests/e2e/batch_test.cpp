// create, delete and reset with --file through the real binary against the
// sandbox: many users in one run, checked whole before the first change,
// reported line by line in the file's order.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <csignal>
#include <fstream>
#include <regex>
#include <set>

#include "machine_user_runs.h"

namespace kestrel::e2e {
namespace {

// Made passwords have 32 characters: a letter or digit first, then 31 that may also be dot,
// underscore or hyphen.
const std::string kPasswordPattern = "[A-Za-z0-9][A-Za-z0-9._-]{31}";

std::string botName(int n) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", n);
  return "bot" + std::string(digits) + "@acme.example";
}

// A file of users bot<from>..bot<to>: bare names, or JSON lines with a
// password each.
std::string botLines(int from, int to, bool withPasswords) {
  std::string text;
  for (int n = from; n <= to; ++n) {
    if (withPasswords) {
      text +=
          R"({"userName": ")" + botName(n) + R"(", "password": "pw-)" + std::to_string(n) + "\"}\n";
    } else {
      text += botName(n) + "\n";
    }
  }
  return text;
}

// The output for users created with passwords from the file. Those passwords are not shown; only
// made ones get a "Password: " line.
std::string createdLines(int from, int to) {
  std::string text;
  for (int n = from; n <= to; ++n) text += "Created machine user " + botName(n) + "\n";
  return text;
}

// Runs the program with files of users and compares its output with what the sandbox then holds.
class Batch : public MachineUserTest {
 protected:
  // Writes `text` to a file in the run's home and gives its path.
  std::string usersFile(const std::string& text, const std::string& name = "users.txt") {
    // A second call with the same name overwrites the first file, so a test that needs both must
    // name them apart. Binary mode keeps "\n" as written on every platform, and the temporary
    // stream is closed at the end of the statement, before the program reads the file.
    const std::string path = home() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // As a set, so that whole states can be compared whatever order the sandbox lists them in.
  std::set<std::string> alphaNames() {
    const std::vector<std::string> names = userNames("alpha");
    return {names.begin(), names.end()};
  }

  // What a create run prints before its first outcome. It goes to standard output in text mode and
  // to standard error with "-o json".
  std::string createPreamble() const { return adaPreamble() + "Create a Machine User\n"; }
};

// Two runs fill one zone: 150 users with made passwords, then 100 with given ones. The listing at
// the end must show all 250.
TEST_F(Batch, CreatesFromFilesThenListShowsThemAll) {
  signedInAs(kAda);
  // Bare names whose passwords the run makes, among comments and blank lines.
  const std::string bare = "# the first fleet\n\n" + botLines(1, 150, false) + "   \n# done\n";
  const RunResult made =
      kestrel({"create", "-z", "alpha", "--generate-password", "-f", usersFile(bare)});
  EXPECT_EQ(made.status, 0) << made.err;
  // 150 lines, though the file has more: comments, the empty line and the line of blanks are not
  // counted.
  EXPECT_EQ(made.err, "150 lines: 150 created, 0 exists, 0 failed\n");
  // Stops the test if the output is too short, since the cut after the preamble below would throw.
  ASSERT_EQ(made.out.substr(0, createPreamble().size()), createPreamble());
  std::string expected;
  const std::regex passwordLine("Password: (" + kPasswordPattern + ")\n");
  std::string rest = made.out.substr(createPreamble().size());
  // Eats the output from the front, one "Created" line and its password line per user, which
  // proves the order and that nothing stands between them.
  for (int n = 1; n <= 150; ++n) {
    const std::string created = "Created machine user " + botName(n) + "\n";
    ASSERT_EQ(rest.substr(0, created.size()), created) << n;
    rest.erase(0, created.size());
    std::smatch match;
    ASSERT_TRUE(
        std::regex_search(rest, match, passwordLine, std::regex_constants::match_continuous))
        << n;
    // The password shown is the one the user was given.
    EXPECT_EQ(passwordOf(botName(n)), match[1].str()) << n;
    // The match points into `rest`, so its text must be used before this erase changes the string.
    rest.erase(0, match.length(0));
  }
  // Nothing follows the last user's password.
  EXPECT_EQ(rest, "");

  // JSON lines with their own passwords.
  const std::string json = "# the second fleet\n" + botLines(151, 250, true) + "\n";
  const RunResult given = kestrel({"create", "-z", "alpha", "--file", usersFile(json, "b.json")});
  EXPECT_EQ(given.out, createPreamble() + createdLines(151, 250));
  EXPECT_EQ(given.err, "100 lines: 100 created, 0 exists, 0 failed\n");
  EXPECT_EQ(given.status, 0);
  EXPECT_EQ(passwordOf(botName(151)), "pw-151");
  EXPECT_EQ(passwordOf(botName(250)), "pw-250");

  const RunResult listed = kestrel({"list", "-z", "alpha"});
  EXPECT_EQ(listed.status, 0);
  for (int n = 1; n <= 250; ++n) {
    EXPECT_NE(listed.out.find(botName(n) + "\n"), std::string::npos) << n;
  }
}

// A file is checked as a whole: one run reports all its bad lines, in file order, and the 97 good
// ones are not created either.
TEST_F(Batch, ThreeBadLinesAmongAHundredChangeNothing) {
  signedInAs(kAda);
  std::string text = botLines(1, 100, true);
  // Replaces a line counted from 1. It steps over number - 1 line ends and swaps the text up to
  // the next one, so the later lines keep their numbers.
  const auto replaceLine = [&text](int number, const std::string& line) {
    std::size_t at = 0;
    for (int n = 1; n < number; ++n) at = text.find('\n', at) + 1;
    text.replace(at, text.find('\n', at) - at, line);
  };
  replaceLine(10, R"({"userName": "bot010@elsewhere.example", "password": "pw"})");
  replaceLine(50, R"({"userName": "bot050@acme.example"})");
  replaceLine(77, R"({"userName": "BOT003@acme.example", "password": "pw"})");
  const auto before = alphaNames();
  // Keeps the check at the end to the requests of this run.
  sandbox().clearRequests();
  const RunResult r = kestrel({"create", "-z", "alpha", "-f", usersFile(text)});
  // The domain policy tells why it refused, as it does for one user.
  EXPECT_EQ(r.out, createPreamble() +
                       "Email domain for the machine user must match or be a subdomain of your "
                       "zone admin email domain, or explicitly enabled by Support. Allowed root "
                       "domains: [acme.example]\n");
  EXPECT_EQ(r.err,
            "line 10: Invalid email address: \"bot010@elsewhere.example\". Please specify a valid "
            "email address.\n"
            "line 50: no password: give one as {\"userName\": ..., \"password\": ...}, or run "
            "with --generate-password\n"
            "line 77: the user \"BOT003@acme.example\" is named on line 3 already, as "
            "\"bot003@acme.example\"\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(alphaNames(), before);
  // Not even the zone administrator token was asked for.
  EXPECT_TRUE(requestsTo(kAlphaUAA).empty());
}

// A server error on one creation does not stop the run: the users before and after it are created,
// and the failed line stands at its own place in the output.
TEST_F(Batch, AFaultOnTheFortiethUsersCreationFailsThatLineAlone) {
  signedInAs(kAda);
  sandbox::Fault fault;
  fault.host = kAlphaUAA;
  fault.method = "POST";
  fault.path = "/Users";
  // The quotes make the name match only as a whole JSON text.
  fault.bodyContains = "\"" + botName(40) + "\"";
  fault.status = 500;
  fault.body = "{}";
  sandbox().addFault(fault);
  const RunResult r = kestrel({"create", "-z", "alpha", "-f", usersFile(botLines(1, 100, true))});
  EXPECT_EQ(r.out, createPreamble() + createdLines(1, 39) +
                       "line 40: Could not create user. status code from UAA 500\n" +
                       createdLines(41, 100));
  EXPECT_EQ(r.err, "100 lines: 99 created, 0 exists, 1 failed\n");
  EXPECT_EQ(r.status, 1);
  const auto names = alphaNames();
  // The neighbours are checked as well, to show that the failure touched one user only.
  EXPECT_EQ(names.count(botName(40)), 0u);
  EXPECT_EQ(names.count(botName(39)), 1u);
  EXPECT_EQ(names.count(botName(41)), 1u);
}

TEST_F(Batch, AnExpiredZoneAdministratorTokenIsRenewedOnce) {
  signedInAs(kAda);
  // The server turns the token away from the 21st creation on, as once it
  // expired; the renewed one it takes.
  sandbox::Fault fault;
  fault.host = kAlphaUAA;
  fault.method = "POST";
  fault.path = "/Users";
  // Lets 20 creations through, then refuses a single one, because `times` is 1.
  fault.after = 20;
  fault.times = 1;
  fault.status = 401;
  fault.body = R"({"error":"invalid_token"})";
  sandbox().addFault(fault);
  const RunResult r = kestrel({"create", "-z", "alpha", "-f", usersFile(botLines(1, 50, true))});
  // The refused creation is tried again with the new token, so user 21 appears as created and in
  // its place.
  EXPECT_EQ(r.out, createPreamble() + createdLines(1, 50));
  EXPECT_EQ(r.err, "50 lines: 50 created, 0 exists, 0 failed\n");
  EXPECT_EQ(r.status, 0);
  // One request for the first token and one for its renewal.
  EXPECT_EQ(requestsTo(kAlphaUAA, "/oauth/token").size(), 2u);
  // 50 users and the one creation that was sent twice.
  EXPECT_EQ(requestsTo(kAlphaUAA, "/Users").size(), 51u);
}

// Here the refusal does not end, so the renewed token is turned away too. The run must give up
// instead of renewing for each user.
TEST_F(Batch, ATokenRefusedAfterItsRenewalStopsTheRun) {
  signedInAs(kAda);
  answer("POST", "/Users", 401, R"({"error":"invalid_token"})");
  const RunResult r = kestrel({"create", "-z", "alpha", "-f", usersFile(botLines(1, 30, true))});
  EXPECT_EQ(r.status, 1);
  // The first token and a single renewal, however many lines are left.
  EXPECT_EQ(requestsTo(kAlphaUAA, "/oauth/token").size(), 2u);
  // Every line has its outcome, none of them a creation.
  EXPECT_EQ(r.out.find("Created machine user"), std::string::npos) << r.out;
  for (int n = 1; n <= 30; ++n) {
    EXPECT_NE(r.out.find("line " + std::to_string(n) + ": "), std::string::npos) << n;
  }
  // How the 30 lines divide into failed and not attempted is left open; the test asks only that
  // none was created and some were not attempted.
  EXPECT_NE(r.err.find("30 lines: 0 created, 0 exists, "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" not attempted\n"), std::string::npos) << r.err;
}

// The same file can be run again: with --skip-existing, users already there count as "exists" and
// the status stays 0.
TEST_F(Batch, SkipExistingTwiceEndsWellBothTimes) {
  signedInAs(kAda);
  const std::string path = usersFile(botLines(1, 20, true));
  const RunResult first = kestrel({"create", "-z", "alpha", "--skip-existing", "-f", path});
  EXPECT_EQ(first.out, createPreamble() + createdLines(1, 20));
  EXPECT_EQ(first.err, "20 lines: 20 created, 0 exists, 0 failed\n");
  EXPECT_EQ(first.status, 0);
  const RunResult second = kestrel({"create", "-z", "alpha", "--skip-existing", "-f", path});
  std::string exists;
  for (int n = 1; n <= 20; ++n) exists += "Machine user " + botName(n) + " exists already\n";
  EXPECT_EQ(second.out, createPreamble() + exists);
  EXPECT_EQ(second.err, "20 lines: 0 created, 20 exists, 0 failed\n");
  EXPECT_EQ(second.status, 0);
  // Without the flag, a user that exists is a failure.
  const RunResult third = kestrel({"create", "-z", "alpha", "-f", path});
  EXPECT_EQ(third.status, 1);
  // The same 20 users now count as failed, not as existing.
  EXPECT_EQ(third.err, "20 lines: 0 created, 0 exists, 20 failed\n");
}

// The lookup goes by address and can answer more users than were named, so the run must delete
// only those whose user name is the one in the file.
TEST_F(Batch, DeleteRemovesOnlyTheUsersNamed) {
  signedInAs(kAda);
  const std::string names = botLines(1, 30, false);
  ASSERT_EQ(
      kestrel({"create", "-z", "alpha", "--generate-password", "-f", usersFile(names)}).status, 0);
  // Another user lists bot007's address as its second one: the lookup of
  // bot007 answers it too, and it must stay.
  addUsers("alpha", {seededUser(kAliceBotId, "alice-bot@acme.example",
                                {"alice-bot@acme.example", botName(7)})});
  // Taken after the extra user is added, so the expected state below includes it.
  const auto before = alphaNames();
  const RunResult r = kestrel({"delete", "-z", "alpha", "-f", usersFile(names)});
  std::string deleted;
  for (int n = 1; n <= 30; ++n) deleted += "Deleted machine user " + botName(n) + "\n";
  EXPECT_EQ(r.out, adaPreamble() + "Delete User\n" + deleted);
  EXPECT_EQ(r.err, "30 lines: 30 deleted, 0 missing, 0 failed\n");
  EXPECT_EQ(r.status, 0);
  // The state before less the 30 named users. Comparing whole sets also catches a deletion too
  // many, which looking for the named users would miss.
  auto expected = before;
  for (int n = 1; n <= 30; ++n) expected.erase(botName(n));
  EXPECT_EQ(alphaNames(), expected);
  EXPECT_EQ(alphaNames().count("alice-bot@acme.example"), 1u);

  // Again: every user is missing now, which --skip-missing accepts.
  const RunResult again =
      kestrel({"delete", "-z", "alpha", "--skip-missing", "-f", usersFile(names)});
  std::string missing;
  for (int n = 1; n <= 30; ++n) {
    missing += "No machine user " + botName(n) + "; nothing to delete\n";
  }
  EXPECT_EQ(again.out, adaPreamble() + "Delete User\n" + missing);
  EXPECT_EQ(again.err, "30 lines: 0 deleted, 30 missing, 0 failed\n");
  EXPECT_EQ(again.status, 0);
}

// Counts the requests of a large deletion: lookups go out in groups, while each user is still read
// and deleted on its own.
TEST_F(Batch, DeleteLooksUsersUpAHundredAtATime) {
  signedInAs(kAda);
  const std::string names = botLines(1, 250, false);
  ASSERT_EQ(
      kestrel({"create", "-z", "alpha", "--generate-password", "-f", usersFile(names)}).status, 0);
  // Drops the requests of the creation above, which would otherwise be counted with those of the
  // deletion.
  sandbox().clearRequests();
  const RunResult r = kestrel({"delete", "-z", "alpha", "-f", usersFile(names)});
  std::string deleted;
  for (int n = 1; n <= 250; ++n) deleted += "Deleted machine user " + botName(n) + "\n";
  EXPECT_EQ(r.out, adaPreamble() + "Delete User\n" + deleted);
  EXPECT_EQ(r.err, "250 lines: 250 deleted, 0 missing, 0 failed\n");
  EXPECT_EQ(r.status, 0);
  int lookups = 0, reads = 0, deletions = 0;
  std::size_t mostNamed = 0;
  for (const auto& request : sandbox().requests()) {
    // Requests to other hosts, such as the login service, do not belong to the count.
    if (request.host != kAlphaUAA) continue;
    if (request.method == "POST" && request.path.ends_with("/v2/ids/Users/emails")) {
      ++lookups;
      const auto body = json::parse(request.body);
      // The lookup's body is an array of addresses; its largest size shows the group limit.
      mostNamed = std::max(mostNamed, body.as_array().size());
    } else if (request.method == "GET" && request.path.find("/Users/") != std::string::npos) {
      ++reads;
    } else if (request.method == "DELETE") {
      ++deletions;
    }
  }
  // 250 names make groups of 100, 100 and 50.
  EXPECT_EQ(lookups, 3);
  EXPECT_EQ(mostNamed, 100u);
  EXPECT_EQ(reads, 250);
  EXPECT_EQ(deletions, 250);
  const auto left = alphaNames();
  for (int n = 1; n <= 250; ++n) EXPECT_EQ(left.count(botName(n)), 0u) << n;
}

// Users start with "pw-N" and are reset to "new-N", so a password left unchanged would show. The
// last line names a user that does not exist.
TEST_F(Batch, ResetGivesEachUserItsPassword) {
  signedInAs(kAda);
  ASSERT_EQ(kestrel({"create", "-z", "alpha", "-f", usersFile(botLines(1, 10, true))}).status, 0);
  std::string text;
  for (int n = 1; n <= 10; ++n) {
    text +=
        R"({"userName": ")" + botName(n) + R"(", "password": "new-)" + std::to_string(n) + "\"}\n";
  }
  text += R"({"userName": "nobody@acme.example", "password": "x"})"
          "\n";
  const RunResult r = kestrel({"reset", "-z", "alpha", "-f", usersFile(text)});
  std::string reset;
  for (int n = 1; n <= 10; ++n) reset += "Reset password for machine user " + botName(n) + "\n";
  EXPECT_EQ(r.out, adaPreamble() + "Reset User Password\n" + reset + "line 11: User not found\n");
  // Without --skip-missing, an unknown user counts as failed, not as missing, and makes the status
  // 1.
  EXPECT_EQ(r.err, "11 lines: 10 reset, 0 missing, 1 failed\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(passwordOf(botName(4)), "new-4");
}

// An interrupted run still accounts for the whole file, and its report must agree with what the
// server holds.
TEST_F(Batch, InterruptedRunReportsEveryLine) {
  if (underWine()) GTEST_SKIP() << "a POSIX signal to wine is not the console's Ctrl+C";
  signedInAs(kAda);
  // Each creation takes a while, so that the interruption comes mid-run.
  sandbox::Fault slow;
  // Only a delay is given and no error status, so the creations are slow but succeed.
  slow.host = kAlphaUAA;
  slow.method = "POST";
  slow.path = "/Users";
  slow.times = 0;
  slow.delay = std::chrono::milliseconds(200);
  sandbox().addFault(slow);
  RunOptions options =
      kestrelOptions({"create", "-z", "alpha", "-f", usersFile(botLines(1, 60, true))});
  // The signal waits for this line of output, so at least five users are reported before it
  // arrives.
  options.signalWhen = "Created machine user " + botName(5) + "\n";
  options.signal = SIGINT;
  const RunResult r = runProgram(options);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.status, 1);
  // Every line has its outcome, in order: some created, then the rest not
  // attempted.
  std::size_t created = 0;
  std::string rest = r.out.substr(createPreamble().size());
  for (int n = 1; n <= 60; ++n) {
    const std::string line = "Created machine user " + botName(n) + "\n";
    // The first line that is not the next creation ends the count; what is left must be the lines
    // not attempted.
    if (rest.compare(0, line.size(), line) != 0) break;
    rest.erase(0, line.size());
    ++created;
  }
  // Five are certain from the moment of the signal. All 60 would mean that it came too late to
  // interrupt anything.
  ASSERT_GE(created, 5u);
  ASSERT_LT(created, 60u);
  std::string notAttempted;
  for (std::size_t n = created + 1; n <= 60; ++n) {
    notAttempted += "line " + std::to_string(n) + ": not attempted: interrupted\n";
  }
  EXPECT_EQ(rest, notAttempted);
  EXPECT_EQ(r.err, "60 lines: " + std::to_string(created) + " created, 0 exists, 0 failed, " +
                       std::to_string(60 - created) + " not attempted\n");
  // The users reported created are those the sandbox holds.
  const auto names = alphaNames();
  // Checks both directions: each user reported is there, and no user was created without being
  // reported.
  for (std::size_t n = 1; n <= 60; ++n) {
    EXPECT_EQ(names.count(botName(static_cast<int>(n))), n <= created ? 1u : 0u) << n;
  }
}

// "-" as the file name stands for standard input, which is the second argument here.
TEST_F(Batch, UsersFromAPipe) {
  signedInAs(kAda);
  const RunResult r = kestrel({"create", "-z", "alpha", "-f", "-"}, botLines(1, 5, true));
  EXPECT_EQ(r.out, createPreamble() + createdLines(1, 5));
  EXPECT_EQ(r.err, "5 lines: 5 created, 0 exists, 0 failed\n");
  EXPECT_EQ(r.status, 0);
}

// With the users on standard input, a question for the zone would read them as its answer. The run
// lists the zones, says what to add and stops before it contacts the zone's server.
TEST_F(Batch, UsersFromAPipeAndNoZoneAsksNothing) {
  signedInAs(kAda);
  const RunResult r = kestrel({"create", "-f", "-"}, botLines(1, 5, true));
  EXPECT_EQ(r.out, fileLine() + "User zones:\nAlpha\nalpha\nbeta\n" +
                       "The zone's name cannot be asked for: standard input holds the users "
                       "(--file -); give it with --zone\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(requestsTo(kAlphaUAA).empty());
}

// Nobody is signed in here on purpose. The input holds users, so the run must not take credentials
// from it, and no token is asked for.
TEST_F(Batch, NotSignedInWithUsersFromAPipeAsksNothing) {
  const RunResult r = kestrel({"create", "-z", "alpha", "-f", "-"}, botLines(1, 5, true));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Not signed in, and standard input is not a terminal"), std::string::npos)
      << r.out;
  EXPECT_TRUE(requestsTo(sandbox::Sandbox::loginHost(false), "/oauth/token").empty());
}

// There is no sign-in here either, yet the file's error is the one reported: the file is read
// before anything else is done.
TEST_F(Batch, AFileThatCannotBeReadFailsBeforeAnything) {
  if (underWine()) GTEST_SKIP() << "the system's reason is worded by Windows there";
  const RunResult r = kestrel({"create", "-z", "alpha", "-f", home() + "/none.txt"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Could not read the users from the file \"" + shownPath(home() + "/none.txt") +
                       "\": no such file or directory\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(sandbox().requests().empty());
}

TEST_F(Batch, FlagsThatDoNotGoTogether) {
  struct Case {
    // The arguments as typed. The cases mix long, short and "--file=x" forms and the order of the
    // flags.
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"create", "-f", "x", "-u", "a@acme.example"},
       "--file and --username cannot be given together"},
      {{"create", "-f", "x", "-p", "pw"}, "--file and --password cannot be given together"},
      {{"reset", "-p", "pw", "--file", "x"}, "--file and --password cannot be given together"},
      {{"delete", "--file=x", "--username", "a"}, "--file and --username cannot be given together"},
      {{"create", "--skip-existing"}, "--skip-existing cannot be given without --file"},
      {{"delete", "--skip-missing", "-u", "a"}, "--skip-missing cannot be given without --file"},
      {{"reset", "--skip-missing"}, "--skip-missing cannot be given without --file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const RunResult r = kestrel(c.words);
    // Only the first line of the error output is compared; what follows it is not checked.
    EXPECT_EQ(r.err.substr(0, ("Error: " + c.error + "\n").size()), "Error: " + c.error + "\n");
    EXPECT_EQ(r.status, 1);
    // Nothing clears the requests between cases, so this holds for all the runs so far.
    EXPECT_TRUE(sandbox().requests().empty());
  }
}

// With "-o json" each user gives one JSON object on a line of its own, so a reader can take the
// output line by line. Ten users are created and the eleventh is refused, to show both shapes.
TEST_F(Batch, JsonLinesParseOneByOne) {
  signedInAs(kAda);
  std::string text = botLines(1, 10, false);
  text += "build-bot@acme.example\n";
  const RunResult r = kestrel(
      {"create", "-z", "alpha", "-o", "json", "--generate-password", "-f", usersFile(text)});
  EXPECT_EQ(r.status, 1);
  std::size_t at = 0;
  int line = 0;
  while (at < r.out.size()) {
    const std::size_t end = r.out.find('\n', at);
    // Each object must end with a line end, the last one included.
    ASSERT_NE(end, std::string::npos);
    const auto value = sandbox::parseJson(r.out.substr(at, end - at));
    ASSERT_TRUE(value) << r.out.substr(at, end - at);
    ++line;
    const json::object& o = value->as_object();
    // Both outcomes have the same six members: line, userName, result, error, password and id. One
    // that does not apply is null, not left out.
    EXPECT_EQ(o.size(), 6u);
    EXPECT_EQ(o.at("line").to_number<int>(), line);
    if (line <= 10) {
      EXPECT_EQ(textOf(*value, "userName"), botName(line));
      EXPECT_EQ(o.at("result"), "created");
      EXPECT_TRUE(o.at("error").is_null());
      // The made password is given in the object and must be the one the user has.
      EXPECT_EQ(passwordOf(botName(line)), o.at("password").as_string().c_str());
      EXPECT_TRUE(o.at("id").is_string());
    } else {
      EXPECT_EQ(o.at("userName"), "build-bot@acme.example");
      EXPECT_EQ(o.at("result"), "failed");
      EXPECT_EQ(o.at("error"), "Could not create user. status code from UAA 409");
      EXPECT_TRUE(o.at("password").is_null());
    }
    at = end + 1;
  }
  // Guards against too few objects, which the loop alone would accept.
  EXPECT_EQ(line, 11);
  // The preamble and the summary go to standard error, so standard output holds nothing but JSON.
  EXPECT_EQ(r.err, adaPreamble() + "Create a Machine User\n" +
                       "11 lines: 10 created, 0 exists, 1 failed\n");
}

TEST_F(Batch, AgainstAnHttp2ServerTheRequestsShareOneConnection) {
  signedInAs(kAda);
  sandbox::HostSettings h2only;
  // The server offers no other protocol, so the run cannot fall back to HTTP/1.1.
  h2only.protocols = sandbox::HostSettings::Protocols::kHttp2Only;
  sandbox().setHostSettings(kAlphaUAA, h2only);
  const RunResult r = kestrel({"create", "-z", "alpha", "-f", usersFile(botLines(1, 40, true))});
  EXPECT_EQ(r.out, createPreamble() + createdLines(1, 40));
  EXPECT_EQ(r.status, 0);
  const sandbox::HostCounters counted = sandbox().counters()[kAlphaUAA];
  // The token's request and the 40 creations, all streams of one
  // connection (besides one opened ahead that may carry none).
  std::vector<std::uint64_t> used;
  // One entry per connection, holding its number of streams. Those without any are left out.
  for (std::uint64_t streams : counted.http2Streams) {
    if (streams > 0) used.push_back(streams);
  }
  // A single entry of 41 is 1 token request and 40 creations. Were the requests spread over two
  // connections, there would be two entries, and the comparison would fail even if they added up
  // to 41.
  EXPECT_EQ(used, std::vector<std::uint64_t>{41}) << ::testing::PrintToString(counted.http2Streams);
}

}  // namespace
}  // namespace kestrel::e2e
