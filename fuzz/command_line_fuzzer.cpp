// The command line of kestrel: resolution, flag parsing, help, usage,
// suggestions and completion answers over the real command tree, with the
// sign-in hook, the zone hook and the actions replaced so nothing reaches the
// network or a prompt. The input is the words, separated by NUL bytes; the
// first byte chooses the environment (colour on or off, profile).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cmd/program.h"
#include "fake_console.h"
#include "fuzz_check.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"

namespace {

using namespace kestrel;

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  for (;;) {
    const std::size_t cut = text.find('\0');
    words.emplace_back(text.substr(0, cut));
    if (cut == std::string_view::npos) return words;
    text.remove_prefix(cut + 1);
  }
}

std::map<std::string, std::string> environmentFor(std::uint8_t choice) {
  std::map<std::string, std::string> env{{"HOME", "/nonexistent"}};
  if (choice & 1) env["NO_COLOR"] = "1";
  if (choice & 2) env["KESTREL_ENV"] = "e2e";
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::vector<std::string> words = splitWords(fuzz::asText(data + 1, size - 1));
  const platform::clock::ManualClock clock(
      platform::clock::TimePoint(std::chrono::seconds(1893456000)));
  testing::FakeConsole console;
  console.setOutputIsTerminal(data[0] & 4);
  auto program =
      cmd::startUp(clock, platform::process::fixedEnvironment(environmentFor(data[0])), console);
  program->hooks.signIn = [](cmd::CommandScope&, cmd::SignInAnswers, bool) {};
  program->hooks.selectZone = [](cmd::CommandScope&, const std::string&) {};
  for (cmd::CommandRow& row : program->commands) row.action = [](cmd::CommandScope&) {};
  int status = 0;
  try {
    status = cmd::run(*program, words, console);
  } catch (const platform::process::RunEnd& end) {
    status = end.status;
  }
  fuzz::check(status == 0 || status == 1, "a run ends with 0 or 1");
  fuzz::check(status == 0 || !console.errText().empty(), "a failed run says why");
  return 0;
}
