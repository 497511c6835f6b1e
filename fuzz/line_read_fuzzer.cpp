// The prompts' line read over arbitrary standard input. Every read must make
// progress or meet the end of input, and give a word that appears in the
// input as it was read, free of ASCII white space.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fake_console.h"
#include "fuzz_check.h"
#include "platform/console/word_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrel;
  const std::string input(fuzz::asText(data, size));
  testing::FakeConsole console(input);
  for (std::size_t reads = 0; reads <= size; ++reads) {
    const std::size_t before = console.remainingInput().size();
    const std::string word = platform::console::readWord(console);
    const std::size_t after = console.remainingInput().size();
    fuzz::check(word.find_first_of(" \t\n\v\f\r") == std::string::npos,
                "a word holds no ASCII white space");
    fuzz::check(word.size() <= before - after, "a word is made of bytes the read consumed");
    const std::string consumed = input.substr(size - before, before - after);
    fuzz::check(consumed.find(word) != std::string::npos, "a word is taken from the input");
    if (after == 0) return 0;
    fuzz::check(after < before, "a read consumes input");
  }
  fuzz::check(false, "the reads end");
  return 0;
}
