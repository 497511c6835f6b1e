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
  for (const char* bad : {"", "yes", "tRUE", "2", " true"})
    EXPECT_FALSE(parseBool(bad).ok()) << bad;
}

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
  for (auto c : cases) {
    const Status set = c.flag.set(c.value);
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().text(), c.want);
  }
}

TEST(FlagTest, TextFlagFillsBoundValue) {
  std::string bound;
  Flag f{"zone", 'z', "", FlagKind::kText, "", false, &bound};
  EXPECT_TRUE(f.set("-u").ok());
  EXPECT_EQ(f.text, "-u");
  EXPECT_EQ(bound, "-u");
}

}  // namespace
}  // namespace kestrel::platform::cli
