// The file of a `--file` run, checked under each command's rules. The first
// byte chooses the rules (command, made passwords, whether the address
// check refuses names without "@"); the rest is the file. A file without
// problems must give every line that names a user, each as its command
// needs it; problems stay within their bound, name lines of the file in
// its order, print safely and never show a password.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "cmd/batch_file.h"
#include "fuzz_check.h"
#include "platform/text/quote.h"
#include "platform/text/unicode.h"

namespace {

using namespace kestrel;

struct Lines {
  std::size_t total = 0;  // every line of the file
  std::size_t users = 0;  // lines that name a user
};

// The lines as the format defines them, counted without the parser.
Lines countLines(std::string_view text) {
  Lines out;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    ++out.total;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] != '#') ++out.users;
  }
  return out;
}

// The words of every reason but the names, keys and numbers in them: a
// password among them may be in a reason without being shown.
constexpr std::string_view kReasonWords =
    "a password is given, but delete takes none; a password is given, but --generate-password "
    "makes one for every user; no password: give one as {\"userName\": ..., \"password\": "
    "...}, or run with --generate-password; The password must not be empty; The password is not "
    "valid UTF-8; The user name is not valid UTF-8; Invalid email address: \"\". Please specify "
    "a valid email address.; the user \"\" is named on line 1 already, as \"\"; no user name; "
    "unknown member \"\": a line holds \"userName\" and \"password\" only; \"password\" given "
    "twice; \"userName\" is not a string; json: syntax error at byte 1: unexpected character; "
    "unexpected text after the value; unexpected end of input; unpaired UTF-16 surrogate; "
    "expected a hexadecimal digit; exponent too large; a NUL byte in the line; longer than 65536 "
    "bytes, the most a line may hold (and so are 2 later lines); more than 100000 users, the most "
    "a run takes; the file goes on past 67108864 bytes, the most a run reads; ... and 2 more "
    "problems on this and later lines; \u2026 (cut at 4096 bytes)";

bool printsSafely(std::string_view reason) {
  for (const char c : reason) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return false;
  }
  return platform::text::isValidUtf8(reason);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view text = fuzz::asText(data + 1, size - 1);
  cmd::BatchRules rules;
  rules.command = mode % 3 == 0   ? cmd::BatchCommand::kCreate
                  : mode % 3 == 1 ? cmd::BatchCommand::kDelete
                                  : cmd::BatchCommand::kReset;
  rules.generatePassword = (mode & 0x10) != 0;
  if ((mode & 0x20) != 0) {
    rules.validateEmail = [](const std::string& address) {
      return address.find('@') != std::string::npos;
    };
  }
  const cmd::BatchFile file = cmd::parseBatchFile(text, rules);
  const Lines lines = countLines(text);

  fuzz::check(file.problems.size() <= cmd::kBatchMaxProblems + 1, "problems within their bound");
  fuzz::check(file.users.size() <= cmd::kBatchMaxUsers, "users within their bound");
  std::size_t previous = 0;
  for (const cmd::BatchProblem& p : file.problems) {
    fuzz::check(p.line >= 1 && p.line <= lines.total, "a problem names a line of the file");
    fuzz::check(p.line >= previous, "problems in the file's order");
    fuzz::check(printsSafely(p.reason), "a reason is valid UTF-8 without control characters");
    previous = p.line;
  }
  previous = 0;
  std::string shownNames;
  for (const cmd::BatchLine& u : file.users) {
    fuzz::check(u.number > previous && u.number <= lines.total, "users in the file's order");
    previous = u.number;
    shownNames += platform::text::quote(u.userName);
  }
  // A password long enough not to be found in a line number by chance, and
  // found neither in a reason's own words nor in a user's name, nor
  // anywhere else in the file (another line's key, say).
  for (const cmd::BatchLine& u : file.users) {
    if (!u.password || u.password->size() < 8 ||
        shownNames.find(*u.password) != std::string::npos ||
        kReasonWords.find(*u.password) != std::string_view::npos ||
        text.find(*u.password) != text.rfind(*u.password)) {
      continue;
    }
    for (const cmd::BatchProblem& p : file.problems) {
      fuzz::check(p.reason.find(*u.password) == std::string::npos, "no reason shows a password");
    }
  }
  if (!file.problems.empty()) return 0;

  fuzz::check(file.users.size() == lines.users, "a file without problems runs every user line");
  std::set<std::string> folded;
  for (const cmd::BatchLine& u : file.users) {
    fuzz::check(!u.userName.empty() && platform::text::isValidUtf8(u.userName),
                "a user name that runs is valid UTF-8");
    fuzz::check(!rules.validateEmail || rules.command != cmd::BatchCommand::kCreate ||
                    rules.validateEmail(u.userName),
                "a user created has an accepted address");
    const bool needsPassword =
        rules.command != cmd::BatchCommand::kDelete && !rules.generatePassword;
    fuzz::check(u.password.has_value() == needsPassword,
                "a password exactly where the command takes one from the file");
    fuzz::check(!u.password || (!u.password->empty() && platform::text::isValidUtf8(*u.password)),
                "a password that runs can be sent");
    fuzz::check(folded.insert(platform::text::foldCase(u.userName)).second,
                "no user runs twice under case folding");
  }
  return 0;
}
