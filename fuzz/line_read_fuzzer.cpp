// The prompts' line read over arbitrary standard input. Every read must make
// progress or meet the end of input, take its whole line (nothing of it is
// left for the next read), and give a word that appears in the input as it
// was read, free of ASCII white space; a read that ends the run does so only
// past the bound on a line, with its one line of output.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fake_console.h"
#include "fuzz_check.h"
#include "platform/console/long_answer.h"
#include "platform/console/word_read.h"
#include "platform/process/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrel;
  const std::string input(fuzz::asText(data, size));
  testing::FakeConsole console(input);
  for (std::size_t reads = 0; reads <= size; ++reads) {
    const std::size_t before = console.remainingInput().size();
    std::string word;
    try {
      word = platform::console::readWord(console);
    } catch (const platform::process::RunEnd& end) {
      const std::size_t consumed = before - console.remainingInput().size();
      fuzz::check(end.status == 1, "a long line ends the run with status 1");
      fuzz::check(consumed == platform::console::kMaxAnswerLineBytes + 1,
                  "a long line is read one byte past the bound, no further");
      fuzz::check(input.substr(size - before, consumed).find('\n') == std::string::npos,
                  "only a line without its end within the bound is refused");
      fuzz::check(console.outText() == "Answer longer than 65536 bytes\n",
                  "the refusal is one line");
      return 0;
    }
    const std::size_t after = console.remainingInput().size();
    fuzz::check(word.find_first_of(" \t\n\v\f\r") == std::string::npos,
                "a word holds no ASCII white space");
    fuzz::check(word.size() <= before - after, "a word is made of bytes the read consumed");
    const std::string consumed = input.substr(size - before, before - after);
    fuzz::check(consumed.find(word) != std::string::npos, "a word is taken from the input");
    if (after == 0) return 0;
    fuzz::check(after < before, "a read consumes input");
    fuzz::check(consumed.back() == '\n', "a read that leaves input takes its line end");
    fuzz::check(consumed.find('\n') == consumed.size() - 1, "a read takes one line");
  }
  fuzz::check(false, "the reads end");
  return 0;
}
