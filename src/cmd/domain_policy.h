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

#include "cmd/run_state.h"
#include "cmd/services.h"
#include "platform/console/console.h"
#include "platform/result.h"
#include "token_verification/parse_jwt.h"

namespace kestrel::cmd {

// The allowed root domains of one administrator, built afresh for each check
// (see newRootDomains).
class rootDomains {
 public:
  // From the "user_name" claim and the scopes (see init). `scopePattern` is
  // the one compiled at start-up: a matching scope's captured text is a
  // domain with every "." written as "@".
  rootDomains(const std::regex& scopePattern, const std::string& userName,
              const std::vector<std::string>& scopes);

  // The domain is a member, or ends with "." and a member. Bytes compared
  // exactly: letter case counts.
  bool validate(const std::string& domain) const;

  // The members in ascending byte order.
  std::vector<std::string> domainList() const;

  // The refusal lines: the admin's domain could not be derived (only then),
  // and the list of allowed root domains.
  void printErrors(platform::console::Console& console) const;

  const std::string& adminEmail() const { return adminEmail_; }
  // Empty when none could be derived.
  const std::string& adminDomain() const { return adminDomain_; }

 private:
  // Fills the fields. The admin's domain is the text after the last "@" when
  // that "@" is neither first nor last, taken as it is (no case change, no
  // demand for a dot). A scope adds its captured text, "@" turned into ".",
  // when the first "." stands after the first character; other scopes, and
  // those too long to name a domain (over 253 characters), are ignored
  // silently.
  void init(const std::regex& scopePattern, const std::string& userName,
            const std::vector<std::string>& scopes);

  std::string adminEmail_;
  std::string adminDomain_;
  std::set<std::string> domainSet_;
};

// What the policy stands on: the console for its lines, the scope pattern
// and the administrator the run signed in as.
struct DomainPolicy {
  platform::console::Console* console = nullptr;
  // Compiled on first use: most runs never check a domain.
  std::function<const std::regex&()> scopePattern;
  // The claims of the run's own token, or why it does not verify.
  std::function<platform::Result<token_verification::TokenIdentity>()> adminIdentity;
};

// The policy of one run: adminIdentity verifies state.userToken (as the
// sign-in left it) against the run's login service, whose key the sign-in
// left in publicKeyCache (so no second key request), on its first call;
// later calls, of this policy or of a copy, give the same outcome without
// verifying again. The token cache file is never read: by the time a domain
// is checked it may hold no token (a save that failed) or another
// administrator's (another run signed in meanwhile).
DomainPolicy domainPolicyOf(Services& services, const RunState& state);

// The allowed root domains of the run's administrator, or the verification's
// error unchanged.
platform::Result<rootDomains> newRootDomains(const DomainPolicy& policy);

// Whether the domain is allowed for the run's administrator. A verification
// error is printed as one line, a refused domain with printErrors.
bool domainMatchesZoneAdmin(const DomainPolicy& policy, const std::string& domain);

// Whether the address may name a new machine user: its domain is the text
// after its last "@". Without an "@" that is neither first nor last it is
// refused at once, silently and without verifying anything. Never prints the
// caller's "Invalid email address" line.
bool validateEmail(const DomainPolicy& policy, const std::string& address);

}  // namespace kestrel::cmd
