/*
 * Judges which mail domains a machine user may have, given an administrator's address and the
 * scopes held. Two tables drive rootDomains directly, one asking validate about single domains and
 * one comparing the whole list. The printErrors tests fix the text shown on a refusal. The last
 * group goes through validateEmail, with PolicyRig standing in for the console and the identity
 * lookup and counting the lookups. The groups share scopePattern and the opening of the refusal
 * text, so a change to either shows up in several of them.
 */
#include "cmd/domain_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_console.h"

namespace kestrel::cmd {
namespace {

using Scopes = std::vector<std::string>;

// Compiles the expression once, on the first call, and returns the same object from then on, so
// the reference stays good for the rest of the run.
const std::regex& scopePattern() {
  static const std::regex pattern(R"(^machine_users\.@([^.]+)\.admin$)");
  return pattern;
}

// One question to validate: the administrator and scopes that make the roots, the domain asked
// about, and the verdict. The name becomes part of the test's name, so it must be unique in the
// table and hold no blanks or punctuation.
struct DomainCase {
  const char* name;
  std::string adminEmail;
  Scopes scopes;
  std::string domain;
  bool allowed;
};

class ValidateTest : public ::testing::TestWithParam<DomainCase> {};

TEST_P(ValidateTest, JudgesTheDomain) {
  const DomainCase& c = GetParam();
  rootDomains domains(scopePattern(), c.adminEmail, c.scopes);
  EXPECT_EQ(domains.validate(c.domain), c.allowed);
}

// Rows that use this leave the administrator's address as the sole source of a root domain.
const Scopes kNone;

// A scope granting a domain of `length` characters: letters, then ".example".
std::string scopeForDomainOf(std::size_t length) {
  // The 8 is the length of "@example", which turns into ".example". A length of 253 gives 245
  // letters plus 8. The length must be at least 8, since the subtraction is unsigned and would
  // wrap to a huge count.
  return "machine_users.@" + std::string(length - 8, 'x') + "@example.admin";
}
// Must spell the same domain as scopeForDomainOf for the same length; otherwise the 254 row would
// be refused for a mismatch and not for its length.
std::string domainOf(std::size_t length) { return std::string(length - 8, 'x') + ".example"; }

// A root covers itself and names that end in a dot plus the root: "ci.acme.example" passes, while
// "evilacme.example" fails although it ends in the same letters. The admin's domain starts after
// the last "@" and needs text on both sides, so "operator", "ada@" and "@acme.example" give none.
// A scope's capture needs an "@" that is not its first character. Letter case counts throughout.
// At 253 characters a scope's domain is still granted, at 254 no longer. A scope that is skipped
// leaves the later ones in force.
INSTANTIATE_TEST_SUITE_P(
    Policy, ValidateTest,
    ::testing::Values(
        DomainCase{"OwnDomain", "ada@acme.example", kNone, "acme.example", true},
        DomainCase{"Subdomain", "ada@acme.example", kNone, "ci.acme.example", true},
        DomainCase{"DeepSubdomain", "ada@acme.example", kNone, "a.b.acme.example", true},
        DomainCase{"LookAlikeSuffix", "ada@acme.example", kNone, "evilacme.example", false},
        DomainCase{"FurtherLabel", "ada@acme.example", kNone, "acme.example.org", false},
        DomainCase{"OtherLetterCase", "ada@acme.example", kNone, "ACME.example", false},
        DomainCase{"AdminDomainKeptAsWritten", "ada@Acme.Example", kNone, "Acme.Example", true},
        DomainCase{"AdminDomainWithoutDot", "ada@localhost", kNone, "localhost", true},
        DomainCase{"LastAtOfAdminName", "a@b@acme.example", kNone, "acme.example", true},
        DomainCase{"AdminNameWithoutAt", "operator", kNone, "operator", false},
        DomainCase{"AdminNameEndsWithAt", "ada@", kNone, "", false},
        DomainCase{"AdminNameStartsWithAt", "@acme.example", kNone, "acme.example", false},
        DomainCase{"EmptyDomainRefused", "ada@acme.example", kNone, "", false},
        DomainCase{"DotAloneRefused", "ada@acme.example", kNone, ".", false},
        DomainCase{"ScopeGrantsDomain", "ada@acme.example",
                   Scopes{"machine_users.@partner@example.admin"}, "partner.example", true},
        DomainCase{"ScopeGrantsSubdomains", "ada@acme.example",
                   Scopes{"machine_users.@partner@example.admin"}, "x.partner.example", true},
        DomainCase{"ScopeWithSeveralAts", "ada@acme.example",
                   Scopes{"machine_users.@robots@partner@example.admin"}, "robots.partner.example",
                   true},
        DomainCase{"ScopeForAdminWithoutAt", "operator",
                   Scopes{"machine_users.@initech@example.admin"}, "initech.example", true},
        DomainCase{"ScopeWithoutAtInCapture", "ada@acme.example",
                   Scopes{"machine_users.@partner.admin"}, "partner", false},
        DomainCase{"ScopeCaptureStartsWithAt", "ada@acme.example",
                   Scopes{"machine_users.@@partner@example.admin"}, ".partner.example", false},
        DomainCase{"ScopeCaptureStartsWithAtSubdomain", "ada@acme.example",
                   Scopes{"machine_users.@@partner@example.admin"}, "x.partner.example", false},
        DomainCase{"ScopeWithDotInMiddle", "ada@acme.example",
                   Scopes{"machine_users.@partner.example.admin"}, "partner.example", false},
        DomainCase{"ScopeWithTextBefore", "ada@acme.example",
                   Scopes{"xmachine_users.@partner@example.admin"}, "partner.example", false},
        DomainCase{"ScopeWithTextAfter", "ada@acme.example",
                   Scopes{"machine_users.@partner@example.admins"}, "partner.example", false},
        DomainCase{"ScopeWithLineEndAfter", "ada@acme.example",
                   Scopes{"machine_users.@partner@example.admin\n"}, "partner.example", false},
        DomainCase{"ScopeWithEmptyCapture", "ada@acme.example", Scopes{"machine_users.@.admin"},
                   "admin", false},
        DomainCase{"ScopeInOtherCase", "ada@acme.example",
                   Scopes{"MACHINE_USERS.@partner@example.admin"}, "partner.example", false},
        DomainCase{"ScopeDomainLetterCaseKept", "ada@acme.example",
                   Scopes{"machine_users.@Partner@Example.admin"}, "partner.example", false},
        DomainCase{"ScopeOfTheLongestDomain", "ada@acme.example", Scopes{scopeForDomainOf(253)},
                   domainOf(253), true},
        DomainCase{"ScopeTooLongForADomain", "ada@acme.example", Scopes{scopeForDomainOf(254)},
                   domainOf(254), false},
        // Matching it would take the pattern's matcher deeper than the stack.
        DomainCase{"HugeScopeSkipped", "ada@acme.example",
                   Scopes{"machine_users.@" + std::string(30000, 'a') + ".admin",
                          "machine_users.@partner@example.admin"},
                   "partner.example", true},
        DomainCase{"OtherScopesIgnored", "ada@acme.example",
                   Scopes{"zones.read", "machine_users.@partner@example.admin", "openid"},
                   "partner.example", true}),
    [](const ::testing::TestParamInfo<DomainCase>& info) { return info.param.name; });

// One expected list, written in the order domainList must return it. An empty adminDomain means
// that none could be derived from the address.
struct ListCase {
  const char* name;
  std::string adminEmail;
  Scopes scopes;
  std::vector<std::string> list;
  std::string adminDomain;
};

class DomainListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(DomainListTest, ListsEachDomainOnceInByteOrder) {
  const ListCase& c = GetParam();
  rootDomains domains(scopePattern(), c.adminEmail, c.scopes);
  // The address comes back as given, even when no domain can be taken from it.
  EXPECT_EQ(domains.adminEmail(), c.adminEmail);
  EXPECT_EQ(domains.adminDomain(), c.adminDomain);
  EXPECT_EQ(domains.domainList(), c.list);
}

// Byte order puts upper case before lower, so "Alpha.example" precedes "alpha.example" and the two
// stay separate entries. In "EachOnce" the admin and two equal scopes name one domain, which is
// listed once. In the last row the captures "x" and "@x" yield nothing: the first has no "@", the
// second begins with one.
INSTANTIATE_TEST_SUITE_P(
    Policy, DomainListTest,
    ::testing::Values(
        ListCase{"AdminOnly", "ada@acme.example", kNone, {"acme.example"}, "acme.example"},
        ListCase{"NoneForAdminWithoutAt", "operator", kNone, {}, ""},
        ListCase{"Sorted",
                 "ada@zeta.example",
                 Scopes{"machine_users.@beta@example.admin", "machine_users.@Alpha@example.admin",
                        "machine_users.@alpha@example.admin"},
                 {"Alpha.example", "alpha.example", "beta.example", "zeta.example"},
                 "zeta.example"},
        ListCase{"EachOnce",
                 "ada@acme.example",
                 Scopes{"machine_users.@acme@example.admin", "machine_users.@acme@example.admin"},
                 {"acme.example"},
                 "acme.example"},
        ListCase{"UnmatchedScopesAddNothing",
                 "ada@",
                 Scopes{"machine_users.@x.admin", "machine_users.@@x.admin"},
                 {},
                 ""}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.name; });

// The fixed part of the refusal; each test appends the bracketed list and the line break. It must
// stay above kRefused, which is built from it during start-up in order of definition.
const std::string kAllowedLine =
    "Email domain for the machine user must match or be a subdomain of your zone admin email "
    "domain, or explicitly enabled by Support. Allowed root domains: ";

// The missing admin domain is reported first, and the list still follows, because a scope can
// grant a root without it.
TEST(PrintErrorsTest, NamesTheAdminWhoseDomainCouldNotBeDerived) {
  rootDomains domains(scopePattern(), "operator", {"machine_users.@initech@example.admin"});
  testing::FakeConsole console;
  domains.printErrors(console);
  EXPECT_EQ(console.outText(), "Could not extract domain from zone admin's email: operator\n" +
                                   kAllowedLine + "[initech.example]\n");
}

// With a domain derived from the admin's address the first line is left out. The list is sorted
// and parted by single blanks.
TEST(PrintErrorsTest, ListsTheAllowedDomains) {
  rootDomains domains(scopePattern(), "ada@acme.example", {"machine_users.@b@example.admin"});
  testing::FakeConsole console;
  domains.printErrors(console);
  EXPECT_EQ(console.outText(), kAllowedLine + "[acme.example b.example]\n");
}

// An empty address is reported like any other without a domain, leaving nothing after the colon
// and blank.
TEST(PrintErrorsTest, EmptyListInBrackets) {
  rootDomains domains(scopePattern(), "", {});
  testing::FakeConsole console;
  domains.printErrors(console);
  EXPECT_EQ(console.outText(),
            "Could not extract domain from zone admin's email: \n" + kAllowedLine + "[]\n");
}

// validateEmail over a scripted identity of the run's administrator.
struct PolicyRig {
  testing::FakeConsole console;
  // Counts calls of adminIdentity, so a test can tell a refusal made before the lookup from one
  // made after it.
  int verifications = 0;
  // What the lookup answers. It is a Result so that a test can put an error here as well as an
  // identity.
  platform::Result<token_verification::TokenIdentity> identity =
      token_verification::TokenIdentity{};

  // The policy holds the address of this rig's console and a lambda that captures the rig, so the
  // rig must outlive it and stay where it is.
  DomainPolicy policy() {
    DomainPolicy p;
    p.console = &console;
    // Passes the function, not its result, so building a policy does not compile the expression.
    p.scopePattern = scopePattern;
    // Reads identity when called, so a test may still change it after the policy is made.
    p.adminIdentity = [this] {
      ++verifications;
      return identity;
    };
    return p;
  }
};

// One address with its verdict, the exact text printed, and whether judging it needs the
// administrator's identity.
struct EmailCase {
  const char* name;
  std::string address;
  bool valid;
  std::string out;
  bool checksIdentity;
};

class ValidateEmailTest : public ::testing::TestWithParam<EmailCase> {};

TEST_P(ValidateEmailTest, ChecksTheDomainAfterTheLastAt) {
  const EmailCase& c = GetParam();
  PolicyRig rig;
  // This identity gives two roots, acme.example from the address and p.example from the scope.
  rig.identity =
      token_verification::TokenIdentity{"ada@acme.example", {"machine_users.@p@example.admin"}};
  EXPECT_EQ(validateEmail(rig.policy(), c.address), c.valid);
  // Exactly one lookup for a well-formed address, and none for one that is refused on its form.
  EXPECT_EQ(rig.verifications, c.checksIdentity ? 1 : 0);
  EXPECT_EQ(rig.console.outText(), c.out);
}

// The whole output for a refused domain under the identity that the table test sets.
const std::string kRefused = kAllowedLine + "[acme.example p.example]\n";

INSTANTIATE_TEST_SUITE_P(
    Policy, ValidateEmailTest,
    ::testing::Values(EmailCase{"NoAt", "bob", false, "", false},
                      EmailCase{"Empty", "", false, "", false},
                      EmailCase{"AtFirst", "@acme.example", false, "", false},
                      EmailCase{"AtLast", "bob@", false, "", false},
                      EmailCase{"AtAlone", "@", false, "", false},
                      EmailCase{"OwnDomain", "bot@acme.example", true, "", true},
                      EmailCase{"ScopeDomain", "bot@ci.p.example", true, "", true},
                      EmailCase{"AtInLocalPart", "a@b@acme.example", true, "", true},
                      EmailCase{"AtInLocalPartDomainAfterLast", "x@acme.example@evil.example",
                                false, kRefused, true},
                      EmailCase{"OtherDomain", "bot@globex.example", false, kRefused, true},
                      EmailCase{"LookAlike", "bot@notacme.example", false, kRefused, true},
                      EmailCase{"UpperCase", "bot@ACME.EXAMPLE", false, kRefused, true}),
    [](const ::testing::TestParamInfo<EmailCase>& info) { return info.param.name; });

// Without an identity there are no roots to judge by or to list, so the error's text and a line
// break are all that is printed.
TEST(ValidateEmailTest, VerificationErrorIsPrintedWithoutTheDomainList) {
  PolicyRig rig;
  rig.identity = platform::Error("token contains an invalid number of segments");
  EXPECT_FALSE(validateEmail(rig.policy(), "bot@acme.example"));
  EXPECT_EQ(rig.console.outText(), "token contains an invalid number of segments\n");
}

// An admin address without a domain is mentioned only when the machine user is refused; a scope
// that grants the domain keeps the console empty.
TEST(ValidateEmailTest, AdminWithoutAtAcceptedByScopeSilently) {
  PolicyRig rig;
  rig.identity =
      token_verification::TokenIdentity{"operator", {"machine_users.@initech@example.admin"}};
  EXPECT_TRUE(validateEmail(rig.policy(), "bot@initech.example"));
  EXPECT_EQ(rig.console.outText(), "");
}

// The same address without the scope: now nothing grants the domain, and validateEmail prints both
// lines of printErrors.
TEST(ValidateEmailTest, AdminWithoutAtRefusedWithBothLines) {
  PolicyRig rig;
  rig.identity = token_verification::TokenIdentity{"operator", {}};
  EXPECT_FALSE(validateEmail(rig.policy(), "bot@initech.example"));
  EXPECT_EQ(rig.console.outText(),
            "Could not extract domain from zone admin's email: operator\n" + kAllowedLine + "[]\n");
}

}  // namespace
}  // namespace kestrel::cmd
