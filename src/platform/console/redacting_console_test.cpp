/*
 * Puts the redacting console in front of a fake one and looks at what reaches the fake. The checks
 * cover whole secrets, secrets cut across writes, and the moment at which held text is let out.
 */
#include "platform/console/redacting_console.h"

#include <gtest/gtest.h>

#include "fake_console.h"

namespace kestrel::platform::console {
namespace {

// Member order matters: the console's initializer uses the redactor and sets `fake`, so both must
// be declared before it. The constructor body runs last, so the secrets are added after the
// console was made and reach it through the shared redactor.
struct Rig {
  Rig() {
    redactor->add("246810");
    redactor->add("tok.en-value");
  }
  std::shared_ptr<text::Redactor> redactor = std::make_shared<text::Redactor>();
  testing::FakeConsole* fake = nullptr;
  std::unique_ptr<Console> console = [this] {
    auto f = std::make_unique<testing::FakeConsole>("a\n");
    fake = f.get();
    return makeRedactingConsole(std::move(f), redactor);
  }();
};

TEST(RedactingConsoleTest, BothStreamsAreRedacted) {
  Rig rig;
  rig.console->out("code 246810\n");
  rig.console->err(R"({"token":"tok.en-value"})"
                   "\n");
  EXPECT_EQ(rig.fake->outText(), "code ***\n");
  EXPECT_EQ(rig.fake->errText(), "{\"token\":\"***\"}\n");
}

TEST(RedactingConsoleTest, ASecretAcrossWritesIsRedacted) {
  Rig rig;
  for (const char c : std::string("x tok.en-value y\n")) rig.console->err(std::string(1, c));
  EXPECT_EQ(rig.fake->errText(), "x *** y\n");
}

// A question is on the screen before its answer is read, whatever it ends
// with; so is everything at the end of the run.
TEST(RedactingConsoleTest, WhatIsHeldGoesOutBeforeInputIsRead) {
  const struct {
    std::string name;
    std::function<void(Console&)> step;
  } cases[] = {
      {"readByte", [](Console& c) { c.readByte(); }},
      {"readNoEcho", [](Console& c) { c.readNoEcho(); }},
      {"flush", [](Console& c) { c.flush(); }},
  };
  for (const auto& c : cases) {
    Rig rig;
    // "tok" may begin "tok.en-value", so it stays back. The complete code on the other stream is
    // held too, and comes out as "***".
    rig.console->out("Enter tok");
    rig.console->err("code 246810");
    EXPECT_EQ(rig.fake->outText(), "Enter ") << c.name;
    EXPECT_EQ(rig.fake->errText(), "code ") << c.name;
    c.step(*rig.console);
    EXPECT_EQ(rig.fake->outText(), "Enter tok") << c.name;
    EXPECT_EQ(rig.fake->errText(), "code ***") << c.name;
  }
}

}  // namespace
}  // namespace kestrel::platform::console
