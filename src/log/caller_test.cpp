/*
 * Checks callerFile on several path shapes, and callerInfo on a location taken inside the test.
 */
#include "log/caller.h"

#include <gtest/gtest.h>

namespace kestrel::log {
namespace {

struct FileCase {
  const char* path;
  unsigned line;
  const char* want;
};

TEST(CallerFileTest, KeepsOnlyTheLastPathElement) {
  const FileCase cases[] = {
      {"/work/src/apis/parse_jwt.cpp", 57, "parse_jwt.cpp:57"},
      {"token_verification/parse_jwt.cpp", 1, "parse_jwt.cpp:1"},
      {"parse_jwt.cpp", 57, "parse_jwt.cpp:57"},
      {"dir/", 3, ":3"},
      {"C:\\src\\x.cpp", 9, "C:\\src\\x.cpp:9"},  // only "/" separates
  };
  for (const auto& c : cases) EXPECT_EQ(callerFile(c.path, c.line), c.want) << c.path;
}

TEST(CallerInfoTest, NamesTheFileLineAndFunction) {
  // Line and function are expected as this location reports them, so moving the test within the
  // file does not break it. The file name is written out below and must follow a renaming.
  const auto here = SourceLocation::current();
  const auto fields = callerInfo(here);
  EXPECT_EQ(fields.at("file").as_string(), "caller_test.cpp:" + std::to_string(here.line()));
  EXPECT_EQ(fields.at("function").as_string(), here.function_name());
}

}  // namespace
}  // namespace kestrel::log
