/*
 * Tests parseBool and Flag::set directly, without a command or a parser. Flags are built by
 * aggregate initialization, so the values in braces follow the order of the fields in Flag and
 * must change with it. Besides the status, the tests look at the bound variable, which has to
 * follow each accepted value and stay untouched by a refused one.
 */
#include "platform/cli/flag.h"

#include <gtest/gtest.h>

namespace kestrel::platform::cli {
namespace {

TEST(ParseBoolTest, Spellings) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    auto r = parseBool(t);
    ASSERT_TRUE(r.ok()) << t;
    EXPECT_TRUE(*r) << t;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    auto r = parseBool(f);
    ASSERT_TRUE(r.ok()) << f;
    EXPECT_FALSE(*r) << f;
  }
  // Matching is exact: mixed case such as "tRUE", a leading blank and the empty string are all
  // refused.
  for (const char* bad : {"", "yes", "tRUE", "2", " true"})
    EXPECT_FALSE(parseBool(bad).ok()) << bad;
}

// The second row has no shorthand, so the message shows the long name alone. It also shows that an
// empty value is an error for a switch, while a text flag takes it.
TEST(FlagTest, SetSwitchRejectsOtherValuesNamingTheFlag) {
  const struct {
    Flag flag;
    std::string value;
    std::string want;
  } cases[] = {
      {Flag{"help", 'h', "", FlagKind::kSwitch, "", false, nullptr}, "foo",
       R"(invalid argument "foo" for "-h, --help" flag: parsing "foo": invalid syntax)"},
      {Flag{"no-descriptions", 0, "", FlagKind::kSwitch, "", false, nullptr}, "",
       R"(invalid argument "" for "--no-descriptions" flag: parsing "": invalid syntax)"},
  };
  // Copied, not referenced: the table is const and set changes the flag.
  for (auto c : cases) {
    const Status set = c.flag.set(c.value);
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().text(), c.want);
  }
}

// A value beginning with a dash is stored as it is; set doesn't judge whether it looks like a
// flag.
TEST(FlagTest, TextFlagFillsBoundValue) {
  std::string bound;
  Flag f{"zone", 'z', "", FlagKind::kText, "", false, &bound};
  EXPECT_TRUE(f.set("-u").ok());
  EXPECT_EQ(f.text, "-u");
  EXPECT_EQ(bound, "-u");
}

// Choices are compared exactly, so other capitals or a trailing blank are refused. The rows with
// three, two and one choices cover the separators and the singular wording of the message; an
// empty list accepts anything.
TEST(FlagTest, TextFlagWithChoicesTakesThemOrTheEmptyValue) {
  const struct {
    std::vector<std::string> choices;
    std::string value;
    std::string want;  // the error, or "" when the value is taken
  } cases[] = {
      {{"text", "json"}, "json", ""},
      {{"text", "json"}, "text", ""},
      {{"text", "json"}, "", ""},
      {{"text", "json"},
       "JSON",
       R"(invalid argument "JSON" for "-o, --output" flag: allowed )"
       R"(values are "text" and "json")"},
      {{"text", "json"},
       "json ",
       R"(invalid argument "json " for "-o, --output" flag: allowed )"
       R"(values are "text" and "json")"},
      {{"a", "b", "c"},
       "d",
       R"(invalid argument "d" for "-o, --output" flag: allowed values )"
       R"(are "a", "b" and "c")"},
      {{"a"},
       "\x1b",
       R"(invalid argument "\x1b" for "-o, --output" flag: the allowed value )"
       R"(is "a")"},
      {{}, "anything", ""},
  };
  for (const auto& c : cases) {
    // A start value that no row uses, so an accepted empty value, which overwrites it, can be told
    // from a refused one.
    std::string bound = "before";
    Flag f{"output", 'o', "", FlagKind::kText, "", false, &bound};
    f.choices = c.choices;
    const Status set = f.set(c.value);
    if (c.want.empty()) {
      EXPECT_TRUE(set.ok()) << c.value;
      EXPECT_EQ(bound, c.value);
    } else {
      ASSERT_FALSE(set.ok()) << c.value;
      EXPECT_EQ(set.error().text(), c.want);
      EXPECT_EQ(bound, "before") << "a refused value is not kept";
    }
  }
}

TEST(FlagTest, SwitchFillsBoundValue) {
  bool bound = false;
  Flag f{"generate-password", 0, "", FlagKind::kSwitch};
  f.boundOn = &bound;
  EXPECT_TRUE(f.set("true").ok());
  EXPECT_TRUE(bound);
  // A later set replaces the earlier one, in the bound variable too.
  EXPECT_TRUE(f.set("False").ok());
  EXPECT_FALSE(bound);
  EXPECT_FALSE(f.set("maybe").ok());
  EXPECT_FALSE(bound);
}

}  // namespace
}  // namespace kestrel::platform::cli
