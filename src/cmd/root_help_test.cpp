/*
 * Checks the root command's help text against one full expected string, and the year lookup
 * against clocks set by hand. The text test passes a plain number as the year, so neither test
 * depends on the date of the run.
 */
#include "cmd/root_help.h"

#include <gtest/gtest.h>

namespace kestrel::cmd {
namespace {

TEST(RootHelpTest, TextCarriesTheYearInTheFirstLineOfTheNotice) {
  EXPECT_EQ(rootHelpText(2031),
            "A command-line interface (CLI) to manage machine user accounts to automate Tarvex "
            "identity zone management.\n"
            "Use the CLI to create, list, delete, and reset the password for machine users.\n"
            "\n"
            "Copyright \xC2\xA9 2031 Tarvex Inc. All rights reserved.\n"
            "This tool is provided to administrators of Tarvex identity zones.\n"
            "Its use is subject to the terms of your Tarvex platform agreement.\n"
            "No part of it may be copied or distributed without written permission.\n");
}

TEST(RootHelpTest, LocalYearFollowsTheClock) {
  using namespace std::chrono;
  // Mid-year, so that no time zone moves the date into another year.
  for (int year : {1999, 2024, 2031}) {
    const sys_days day = year_month_day{std::chrono::year{year}, July, 1d};
    const platform::clock::ManualClock clock(day + 12h);
    EXPECT_EQ(localYear(clock), year);
  }
}

}  // namespace
}  // namespace kestrel::cmd
