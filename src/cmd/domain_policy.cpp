#include "cmd/domain_policy.h"

#include <algorithm>

#include "cmd/parse_token.h"
#include "cmd/program.h"
#include "cmd/token_cache_file.h"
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

std::string bracketed(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += platform::text::visibleText(words[i]);
  }
  return out + "]";
}

}  // namespace

void rootDomains::init(const std::string& userName, const std::vector<std::string>& scopes) {
  adminEmail = userName;
  adminDomain = domainAfterLastAt(userName);
  domainSet.clear();
  if (!adminDomain.empty()) domainSet.insert(adminDomain);
  for (const std::string& scope : scopes) {
    std::smatch match;
    if (!std::regex_match(scope, match, *scopePattern_)) continue;
    std::string domain = match[1].str();
    std::replace(domain.begin(), domain.end(), '@', '.');
    const std::size_t firstDot = domain.find('.');
    if (firstDot != std::string::npos && firstDot > 0) domainSet.insert(std::move(domain));
  }
}

bool rootDomains::validate(const std::string& domain) const {
  if (domainSet.contains(domain)) return true;
  return std::any_of(domainSet.begin(), domainSet.end(), [&domain](const std::string& member) {
    return domain.ends_with("." + member);
  });
}

std::vector<std::string> rootDomains::domainList() const {
  // std::set orders std::string by unsigned byte values already.
  return {domainSet.begin(), domainSet.end()};
}

void rootDomains::printErrors(platform::console::Console& console) const {
  if (adminDomain.empty()) {
    console.out("Could not extract domain from zone admin's email: " +
                platform::text::visibleText(adminEmail) + "\n");
  }
  console.out(
      "Email domain for the machine user must match or be a subdomain of your zone admin email "
      "domain, or explicitly enabled by Support. Allowed root domains: " +
      bracketed(domainList()) + "\n");
}

DomainPolicy domainPolicyOf(Program& program) {
  DomainPolicy policy;
  policy.console = program.services.console;
  policy.scopePattern = &program.services.scopePattern;
  policy.readUserCredentials = [&program] {
    return readUserCredentials(*program.services.console, program.services.env);
  };
  policy.parseToken = [&program](const std::string& token) {
    return parseToken(program.services, program.state.loginHost, token);
  };
  return policy;
}

platform::text::Result<rootDomains> newRootDomains(const DomainPolicy& policy,
                                                   const std::string& token) {
  auto identity = policy.parseToken(token);
  if (!identity) return identity.error();
  rootDomains domains(*policy.scopePattern);
  domains.init(identity->userName, identity->scopes);
  return domains;
}

bool domainMatchesZoneAdmin(const DomainPolicy& policy, const std::string& domain) {
  const std::string token = policy.readUserCredentials();
  auto domains = newRootDomains(policy, token);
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
