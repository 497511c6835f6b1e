// Which e-mail addresses may name a new machine user: those under a domain
// the signed-in administrator owns. The allowed root domains come from the
// administrator's own access token: the domain of its user name, and every
// domain that a scope of the machine-user form grants.
#pragma once

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "apis/parse_jwt.h"
#include "platform/console/console.h"
#include "platform/text/result.h"

namespace kestrel::cmd {

struct Program;

// The allowed root domains of one administrator, built afresh for each check
// (see newRootDomains).
struct rootDomains {
  // The scope pattern compiled at start-up; a matching scope's captured text
  // is a domain with every "." written as "@".
  explicit rootDomains(const std::regex& scopePattern) : scopePattern_(&scopePattern) {}

  // Fills the fields from the "user_name" claim and the scopes. The admin's
  // domain is the text after the last "@" when that "@" is neither first nor
  // last, taken as it is (no case change, no demand for a dot). A scope adds
  // its captured text, "@" turned into ".", when the first "." stands after
  // the first character; other scopes are ignored silently.
  void init(const std::string& userName, const std::vector<std::string>& scopes);

  // The domain is a member, or ends with "." and a member. Bytes compared
  // exactly: letter case counts.
  bool validate(const std::string& domain) const;

  // The members in ascending byte order.
  std::vector<std::string> domainList() const;

  // The refusal lines: the admin's domain could not be derived (only then),
  // and the list of allowed root domains.
  void printErrors(platform::console::Console& console) const;

  std::string adminEmail;
  std::string adminDomain;  // empty when none could be derived
  std::set<std::string> domainSet;

 private:
  const std::regex* scopePattern_;
};

// What the policy stands on: the console for its lines, the scope pattern,
// the token cache file and the token verification of the sign-in.
struct DomainPolicy {
  platform::console::Console* console = nullptr;
  const std::regex* scopePattern = nullptr;
  // The token cache file's content, "" when unreadable; prints its own line.
  std::function<std::string()> readUserCredentials;
  // Verifies a token against the login service (the run's cached key).
  std::function<platform::text::Result<apis::TokenIdentity>(const std::string& token)> parseToken;
};

// The policy over the run's services: the token cache file under the run's
// HOME and parseToken against the run's login service, whose key the sign-in
// left in publicKeyCache (so no second key request).
DomainPolicy domainPolicyOf(Program& program);

// The allowed root domains of the token's user, or the verification's error
// unchanged.
platform::text::Result<rootDomains> newRootDomains(const DomainPolicy& policy,
                                                   const std::string& token);

// Whether the domain is allowed for the administrator whose token the cache
// file holds. The file is read and the token verified on every call; a
// verification error is printed as one line, a refused domain with
// printErrors.
bool domainMatchesZoneAdmin(const DomainPolicy& policy, const std::string& domain);

// Whether the address may name a new machine user: its domain is the text
// after its last "@". Without an "@" that is neither first nor last it is
// refused at once, silently and without reading the token file. Never prints
// the caller's "Invalid email address" line.
bool validateEmail(const DomainPolicy& policy, const std::string& address);

}  // namespace kestrel::cmd
