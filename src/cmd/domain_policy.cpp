/*
 * Decides whether a domain may be used for a new machine user. An address is cut down to its
 * domain, the administrator's identity is taken from the policy, and a set of root domains is
 * built from that identity's user name and scopes. The domain passes when it equals a root or lies
 * below one; otherwise the reason is printed. The set is rebuilt for each check, but the verified
 * identity behind it is kept by the policy and shared among its copies.
 */
#include "cmd/domain_policy.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "cmd/parse_token.h"
#include "platform/text/quote.h"

namespace kestrel::cmd {
namespace {

// The text after the last "@", when that "@" is neither the first nor the
// last character; "" otherwise.
std::string domainAfterLastAt(const std::string& address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 == address.size()) return "";
  return address.substr(at + 1);
}

// A domain name has at most 253 characters, so a longer scope cannot grant
// one. Such a scope is not even matched: the pattern's matcher recurses once
// per character and would run out of stack on a long enough one.
constexpr std::size_t kMaxDomainLength = 253;
// 15 + 253 + 6 = 274 characters, so a scope of 275 is skipped.
constexpr std::size_t kMaxGrantingScopeLength = std::string_view("machine_users.@").size() +
                                                kMaxDomainLength +
                                                std::string_view(".admin").size();

std::string bracketed(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += platform::text::visibleText(words[i]);
  }
  return out + "]";
}

}  // namespace

rootDomains::rootDomains(const std::regex& scopePattern, const std::string& userName,
                         const std::vector<std::string>& scopes) {
  init(scopePattern, userName, scopes);
}

void rootDomains::init(const std::regex& scopePattern, const std::string& userName,
                       const std::vector<std::string>& scopes) {
  adminEmail_ = userName;
  adminDomain_ = domainAfterLastAt(userName);
  domainSet_.clear();
  // An empty member must stay out of the set: validate would look for "." plus nothing and accept
  // every domain that ends with a dot.
  if (!adminDomain_.empty()) domainSet_.insert(adminDomain_);
  for (const std::string& scope : scopes) {
    if (scope.size() > kMaxGrantingScopeLength) continue;
    std::smatch match;
    // The whole scope has to match; text before or after the form rules it out.
    if (!std::regex_match(scope, match, scopePattern)) continue;
    std::string domain = match[1].str();
    std::replace(domain.begin(), domain.end(), '@', '.');
    const std::size_t firstDot = domain.find('.');
    // A captured "acme@example" is by now "acme.example" and is added, while "example" and
    // ".example" are dropped. A domain that is already a member stays a single entry.
    if (firstDot != std::string::npos && firstDot > 0) domainSet_.insert(std::move(domain));
  }
}

bool rootDomains::validate(const std::string& domain) const {
  if (domainSet_.contains(domain)) return true;
  // The added dot keeps the match on a label boundary: with the member "acme.example",
  // "dev.acme.example" passes and "badacme.example" does not.
  return std::any_of(domainSet_.begin(), domainSet_.end(), [&domain](const std::string& member) {
    return domain.ends_with("." + member);
  });
}

std::vector<std::string> rootDomains::domainList() const {
  // std::set orders std::string by unsigned byte values already.
  return {domainSet_.begin(), domainSet_.end()};
}

void rootDomains::printErrors(platform::console::Console& console) const {
  if (adminDomain_.empty()) {
    console.out("Could not extract domain from zone admin's email: " +
                platform::text::visibleText(adminEmail_) + "\n");
  }
  console.out(
      "Email domain for the machine user must match or be a subdomain of your zone admin email "
      "domain, or explicitly enabled by Support. Allowed root domains: " +
      bracketed(domainList()) + "\n");
}

// The policy's functions refer to services and state, so both must outlive the policy and its
// copies.
DomainPolicy domainPolicyOf(Services& services, const RunState& state) {
  DomainPolicy policy;
  policy.console = services.console;
  policy.scopePattern = [&services]() -> const std::regex& { return services.scopePattern(); };
  using Identity = platform::Result<token_verification::TokenIdentity>;
  // Copying a std::function copies its captures, so the outcome sits behind a shared pointer; a
  // plain optional would let every copy verify for itself.
  auto verified = std::make_shared<std::optional<Identity>>();
  policy.adminIdentity = [&services, &state, verified]() -> Identity {
    // An error is stored like a success, so a failed verification is not tried again either. The
    // token is read on the first call, not when the policy is built.
    if (!*verified) *verified = parseToken(services, state.loginHost, state.userToken);
    return **verified;
  };
  return policy;
}

platform::Result<rootDomains> newRootDomains(const DomainPolicy& policy) {
  auto identity = policy.adminIdentity();
  // Returning here also spares compiling the scope pattern when there is no identity to check.
  if (!identity) return identity.error();
  return rootDomains(policy.scopePattern(), identity->userName, identity->scopes);
}

bool domainMatchesZoneAdmin(const DomainPolicy& policy, const std::string& domain) {
  auto domains = newRootDomains(policy);
  if (!domains) {
    policy.console->out(platform::text::visibleText(domains.error().text()) + "\n");
    return false;
  }
  if (domains->validate(domain)) return true;
  domains->printErrors(*policy.console);
  return false;
}

bool validateEmail(const DomainPolicy& policy, const std::string& address) {
  const std::string domain = domainAfterLastAt(address);
  if (domain.empty()) return false;
  return domainMatchesZoneAdmin(policy, domain);
}

}  // namespace kestrel::cmd
