// Text from a server through the real binary against the sandbox: user names,
// e-mail addresses, zone names, error descriptions and error bodies that hold
// escape sequences, line breaks or bidi controls reach the terminal as
// visible escapes, never as what would drive it.
#include <gtest/gtest.h>

#include "machine_user_runs.h"

namespace kestrel::e2e {
namespace {

const std::string kLoginHost = sandbox::Sandbox::loginHost(false);
const std::string kZoneHost = sandbox::Sandbox::zoneServiceHost(false);

const std::string kSignInPrompt =
    "Enter your Tarvex credentials\n"
    "Username: Password: \n"
    "If your user is opted with MFA, enter MFA code. Otherwise press enter to skip.\n"
    "MFA: \n";

class HostileText : public MachineUserTest {
 protected:
  // The bare kestrel at a pseudo-terminal, ada answering the three questions.
  RunResult signInAtTerminal() const {
    RunOptions o = kestrelOptions({});
    o.inputTerminal = true;
    o.steps = {{"Username: ", kAda.userName + "\n"},
               {"Password: ", kAda.password + "\n", true},
               {"MFA: ", "\n"}};
    return runProgram(o);
  }
  std::string noFile() const {
    return "No user credentials cached at " + shownPath(credentialsPath()) + "\n";
  }
};

TEST_F(HostileText, ListedUserNamesAndAddresses) {
  struct Case {
    const char* name;
    std::string user;  // one member of the page's resources
    std::string line;  // what the listing shows of it
  } cases[] = {
      {"screen clear", R"({"userName":"evil\u001b[2J\u001b[H@acme.example","origin":"uaa"})",
       R"(evil\x1b[2J\x1b[H@acme.example)"},
      {"window title in the e-mail",
       R"({"userName":"\u001b]0;owned\u0007x@acme.example","origin":"uaa",)"
       R"("emails":[{"value":"\u001b]0;OWNED\u0007X@acme.example"}]})",
       R"(\x1b]0;OWNED\aX@acme.example)"},
      {"clipboard",
       R"({"userName":"\u001b]52;c;cm0gLXJmIH4=\u0007clip@acme.example","origin":"uaa"})",
       R"(\x1b]52;c;cm0gLXJmIH4=\aclip@acme.example)"},
      {"fake line", R"({"userName":"ok@acme.example\r\nroot@acme.example","origin":"uaa"})",
       R"(ok@acme.example\r\nroot@acme.example)"},
      {"8-bit CSI and DEL", R"({"userName":"c1\u009b2J\u007f@acme.example","origin":"uaa"})",
       R"(c1\u009b2J\x7f@acme.example)"},
      {"bidi override", R"({"userName":"bot\u202egnp.exe@acme.example","origin":"uaa"})",
       R"(bot\u202egnp.exe@acme.example)"},
      {"bidi isolate and mark",
       R"({"userName":"a\u2066b\u2069\u200f@acme.example","origin":"uaa"})",
       R"(a\u2066b\u2069\u200f@acme.example)"},
      {"ordinary text", R"({"userName":"jürgen \"j\" \\ o'brien\t€@acme.example","origin":"uaa"})",
       "jürgen \"j\" \\ o'brien\t€@acme.example"},
      // Two names that differ only by a character of no width look alike.
      {"zero width space", R"({"userName":"build\u200b-bot@acme.example","origin":"uaa"})",
       R"(build\u200b-bot@acme.example)"},
      {"joiners, word joiner and byte-order mark",
       R"({"userName":"a\u200cb\u200dc\u2060d\ufeff@acme.example","origin":"uaa"})",
       R"(a\u200cb\u200dc\u2060d\ufeff@acme.example)"},
      {"line and paragraph separators",
       R"({"userName":"ok@acme.example\u2028root@acme.example\u2029","origin":"uaa"})",
       R"(ok@acme.example\u2028root@acme.example\u2029)"},
  };
  signedInAs(kAda);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox().clearFaults();
    answer("GET", "/Users", 200,
           std::string(R"({"resources":[)") + c.user + R"(],"startIndex":1,"totalResults":1})");
    const RunResult r = kestrel({"list", "-z", "alpha"});
    EXPECT_EQ(r.out, adaPreamble() + "Machine users in the zone:\n" + c.line + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(HostileText, ZoneNamesInThePrintout) {
  signedInAs(kAda);
  answerRoute(kZoneHost, "GET", "/v1/orlan/zones", 200,
              R"({"zones":[)"
              R"({"id":"0a8c6f2e-5b1d-4c3a-9e7f-1d2b3c4d5e01","subdomain":"alpha",)"
              R"("loginURL":"https://alpha.uaa.tarvex.example"},)"
              R"({"id":"z2","subdomain":"fake\r\nZone selected with flag: beta","name":"x"},)"
              R"({"id":"z3","subdomain":"a\u202enoz","name":"\u001b]0;owned\u0007"},)"
              R"({"id":"z4","subdomain":"\u001b[2J\u001b[Hwiped"},)"
              R"({"id":"z5","subdomain":"\u009b31mred\u001b\\"}]})");
  const RunResult r = kestrel({"list", "--zone", "alpha"});
  // Sorted by the bytes as received: ESC, then "alpha" ('l' before the
  // override's lead byte), then "f", then the C1 control's lead byte.
  EXPECT_EQ(r.out, fileLine() + "User zones:\n" + R"(\x1b[2J\x1b[Hwiped)" + "\nalpha\n" +
                       R"(a\u202enoz)" + "\n" + R"(fake\r\nZone selected with flag: beta)" + "\n" +
                       R"(\u009b31mred\x1b\)" + "\n" +
                       "Zone selected with flag: alpha\n"
                       "Machine users in the zone:\n"
                       "build-bot@acme.example\n"
                       "deploy-bot@acme.example\n"
                       "METRICS@CI.ACME.EXAMPLE\n"
                       "no-mail-bot@acme.example\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(HostileText, TheLoginServicesWords) {
  const std::string url = "https://" + kLoginHost + "/oauth/token?mfa_token=";
  const std::string response = "url: " + url + ", Status: 500 and Response: ";
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;  // after "Could not fetch token from Tarvex, "
  } cases[] = {
      {"error description", 401,
       R"({"error":"invalid_grant","error_description":)"
       R"("Bad credentials\u001b[2J\r\nSigned in as root\u202e"})",
       R"(Bad credentials\x1b[2J\r\nSigned in as root\u202e)"},
      {"error body", 500, "boom\x1b]0;owned\x07\r\nfake line\xff\xc2\x9b",
       response + R"(boom\x1b]0;owned\a\r\nfake line\xff\u009b)"},
      // The line shows 4096 bytes of the error, the service's words in it.
      {"long error body", 500, "\x1b[2J" + std::string(5000, 'x'),
       response + R"(\x1b[2J)" + std::string(4096 - response.size() - 7, 'x') +
           "… (cut at 4096 bytes)"},
      // The cut does not split the two bytes of "é".
      {"cut before a sequence", 500, std::string(4095 - response.size(), 'y') + "é and more",
       response + std::string(4095 - response.size(), 'y') + "… (cut at 4096 bytes)"},
      {"long error description", 401,
       R"({"error":"invalid_grant","error_description":")" + std::string(1 << 20, 'd') + R"("})",
       std::string(4096, 'd') + "… (cut at 4096 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox().clearFaults();
    answerRoute(kLoginHost, "POST", "/oauth/token", c.status, c.body);
    const RunResult r = signInAtTerminal();
    EXPECT_EQ(r.out,
              noFile() + kSignInPrompt + "Could not fetch token from Tarvex, " + c.error + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(cachedToken(), "<missing>");
  }
}

// Whatever a page holds, a line shows at most 4096 bytes of it: a name, or
// the cause of a failure with the value the decoder could not take.
TEST_F(HostileText, LongTextsOfAPageAreCut) {
  // The first 4096 bytes of an ASCII text, then the mark.
  const auto cut = [](const std::string& text) {
    return text.substr(0, 4096) + "… (cut at 4096 bytes)";
  };
  const std::string failed = "Could not list machine users. ";
  const std::string cause = "Error could not unmarshal response from UAA: json: cannot decode ";
  struct Case {
    const char* name;
    std::string page;
    std::string lines;  // after the header
    int status;
  } cases[] = {
      {"long name",
       R"({"resources":[{"userName":")" + std::string(1 << 16, 'n') +
           R"(@acme.example","origin":"uaa"}],"startIndex":1,"totalResults":1})",
       cut(std::string(5000, 'n')) + "\n", 0},
      {"long number",
       R"({"resources":[],"startIndex":1,"totalResults":1)" + std::string(1 << 20, '0') + "}",
       failed + cut(cause + "number 1" + std::string(5000, '0')) + "\n", 1},
      {"long date-time",
       R"({"resources":[{"userName":"a@acme.example","meta":{"created":")" +
           std::string(1 << 20, '2') + R"("}}],"startIndex":1,"totalResults":1})",
       failed + cut(cause + "\"" + std::string(5000, '2')) + "\n", 1},
  };
  signedInAs(kAda);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox().clearFaults();
    answer("GET", "/Users", 200, c.page);
    const RunResult r = kestrel({"list", "-z", "alpha"});
    EXPECT_EQ(r.out, adaPreamble() + "Machine users in the zone:\n" + c.lines);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST_F(HostileText, ARedirectsLocation) {
  signedInAs(kAda);
  sandbox::Fault fault;
  fault.host = kZoneHost;
  fault.path = "/v1/orlan/zones";
  fault.times = 0;
  fault.redirectTo = "https://evil.example/\x1b]0;owned\x07";
  sandbox().addFault(fault);
  const RunResult r = kestrel({"list", "--zone", "alpha"});
  EXPECT_EQ(r.out,
            fileLine() +
                "Could not get zones for user. Could not make request to get zones. "
                "Error: Get \"https://" +
                kZoneHost + "/v1/orlan/zones\": failed to parse Location header " +
                R"("https://evil.example/\x1b]0;owned\a": invalid control character in URL)");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace kestrel::e2e
