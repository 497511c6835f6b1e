/*
 * Feeds whole PEM texts to the parser and compares label and decoded bytes, or expects no block at
 * all. The rows cover the line endings, text around the block, headers, and the ways in which a
 * block is refused.
 */
#include "platform/text/pem_block.h"

#include <gtest/gtest.h>

namespace kestrel::platform::text {
namespace {

TEST(PemBlock, DecodesTheFirstBlock) {
  // The CRLF row splits "YWJjZA==" inside a group, so it decodes only if the lines are joined
  // first. In "stray bits", "YR" carries 12 bits: one byte uses 8, and the last four, 0001, are
  // not zero, so the body is refused.
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> label;  // nothing: no block found
    std::string bytes;
  } cases[] = {
      {"plain", "-----BEGIN PUBLIC KEY-----\nYWJj\n-----END PUBLIC KEY-----\n", "PUBLIC KEY",
       "abc"},
      {"text around, CRLF",
       "before\r\n-----BEGIN X-----\r\nYW\r\nJjZA==\r\n-----END X-----\r\nafter", "X", "abcd"},
      {"no final line break", "-----BEGIN X-----\nYWI=\n-----END X-----", "X", "ab"},
      {"first of two",
       "-----BEGIN A-----\nYQ==\n-----END A-----\n-----BEGIN B-----\nYg==\n-----END B-----\n", "A",
       "a"},
      {"headers skipped",
       "-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: x\n\nYWJj\n-----END X-----\n", "X",
       "abc"},
      {"empty body", "-----BEGIN X-----\n-----END X-----\n", "X", ""},
      {"no block", "not a key", std::nullopt, ""},
      {"empty", "", std::nullopt, ""},
      {"no end", "-----BEGIN X-----\nYWJj\n", std::nullopt, ""},
      {"other end label", "-----BEGIN X-----\nYWJj\n-----END Y-----\n", std::nullopt, ""},
      {"bad base64", "-----BEGIN X-----\n!!!!\n-----END X-----\n", std::nullopt, ""},
      {"data after padding", "-----BEGIN X-----\nYQ==YQ==\n-----END X-----\n", std::nullopt, ""},
      {"stray bits", "-----BEGIN X-----\nYR\n-----END X-----\n", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto block = firstPemBlock(c.text);
    // An assertion rather than an expectation, because the lines below read both optionals and
    // need them to hold a value.
    ASSERT_EQ(block.has_value(), c.label.has_value()) << c.name;
    if (!block) continue;
    EXPECT_EQ(block->label, *c.label) << c.name;
    EXPECT_EQ(block->bytes, c.bytes) << c.name;
  }
}

}  // namespace
}  // namespace kestrel::platform::text
