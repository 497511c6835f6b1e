// The fixture of the end-to-end tests: the sandbox started in-process with
// the demo seed, a fresh home directory per test, and the real kestrel binary
// run against both through the sandbox's proxy.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process_runner.h"
#include "sandbox.h"

namespace kestrel::e2e {

// Demo seed administrators used across the tests.
struct Admin {
  std::string userName;
  std::string password;
  std::string mfaCode;
};
inline const Admin kAda{"ada@acme.example", "ada-password", ""};
inline const Admin kGrace{"grace@globex.example", "grace-password", "246810"};

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  sandbox::Sandbox& sandbox() { return *sandbox_; }
  const std::string& home() const { return home_; }
  std::string cacheDir() const { return home_ + "/.tarvex-cli"; }
  std::string credentialsPath() const { return cacheDir() + "/credentials"; }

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

  // Requests the sandbox saw for a host (lower case) and path prefix.
  std::vector<sandbox::LoggedRequest> requestsTo(const std::string& host,
                                                 const std::string& pathPrefix = "") const;

 private:
  std::unique_ptr<sandbox::Sandbox> sandbox_;
  std::string home_;
};

}  // namespace kestrel::e2e
