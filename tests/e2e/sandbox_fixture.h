// The fixture of the end-to-end tests: the sandbox started in-process with
// the demo seed, a fresh home directory per test, and the real kestrel binary
// run against both through the sandbox's proxy.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json_value.h"
#include "process_runner.h"
#include "sandbox.h"

namespace kestrel::e2e {

namespace json = boost::json;
using sandbox::textOf;

// Demo seed administrators used across the tests.
struct Admin {
  std::string userName;
  std::string password;
  std::string mfaCode;
};
inline const Admin kAda{"ada@acme.example", "ada-password", ""};
inline const Admin kGrace{"grace@globex.example", "grace-password", "246810"};

// The program the tests run as kestrel: the one named by KESTREL_E2E_PROGRAM
// in the tests' environment, else the one this build made. A Windows program
// (a name ending in ".exe") runs under wine through scripts/wine-kestrel, in
// the wine prefix named by the tests' WINEPREFIX.
struct KestrelProgram {
  std::string path;
  bool windows = false;
};
const KestrelProgram& kestrelProgram();

// Options that run the program under test with these words and environment,
// through wine where it is the Windows program.
RunOptions programOptions(std::vector<std::string> words, std::map<std::string, std::string> env);

// The program's text in what a terminal showed of its standard output:
// unchanged, or for the Windows program with wine's console redrawing undone.
std::string screenText(const std::string& screen);

// A path of this machine as the program under test shows it in its messages:
// unchanged, or for the Windows program as wine shows it, on drive Z: with
// backslashes.
std::string shownPath(const std::string& path);

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  sandbox::Sandbox& sandbox() { return *sandbox_; }
  const std::string& home() const { return home_; }
  std::string cacheDir() const { return home_ + "/.tarvex-cli"; }
  std::string credentialsPath() const { return cacheDir() + "/credentials"; }
  // Whether the program under test is the Windows one, run under wine; a
  // test that cannot mean anything there skips with GTEST_SKIP() and why.
  static bool underWine() { return kestrelProgram().windows; }

  // The child's environment: PATH, HOME, HTTPS_PROXY, SSL_CERT_FILE. Tests
  // add or change variables in `env_` before running.
  std::map<std::string, std::string> env_;

  // Options to run kestrel with these words and the fixture's environment.
  RunOptions kestrelOptions(std::vector<std::string> words) const;
  // Runs kestrel with standard input from a pipe holding `input`.
  RunResult kestrel(std::vector<std::string> words, std::string input = "") const;

  // A token from the sandbox's login service by the password grant, as
  // kestrel would get it; fails the test when none comes.
  std::string loginToken(const Admin& admin, bool e2eProfile = false);
  // Writes the token cache file as a successful sign-in leaves it.
  void cacheToken(const std::string& token);
  // Both: the run finds a valid cached token and signs in without a prompt.
  void signedInAs(const Admin& admin) { cacheToken(loginToken(admin)); }
  // The token cache file's bytes, or "<missing>".
  std::string cachedToken() const;

  // Every later request to this route gets this status and body instead of
  // the route's own answer.
  void answerRoute(const std::string& host, const std::string& method, const std::string& path,
                   int status, const std::string& body) {
    sandbox::Fault fault;
    fault.host = host;
    fault.method = method;
    fault.path = path;
    fault.times = 0;
    fault.status = status;
    fault.body = body;
    sandbox().addFault(fault);
  }

  // Requests the sandbox saw for a host (lower case) and path prefix.
  std::vector<sandbox::LoggedRequest> requestsTo(const std::string& host,
                                                 const std::string& pathPrefix = "") const;

 private:
  std::unique_ptr<sandbox::Sandbox> sandbox_;
  std::string home_;
};

}  // namespace kestrel::e2e
