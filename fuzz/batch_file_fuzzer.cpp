// The file of a `--file` run, checked under each command's rules. The first
// byte chooses the rules (command, made passwords, whether the address
// check refuses names without "@"); the rest is the file. A file without
// problems must give every line that names a user, each as its command
// needs it; problems stay within their bound, name lines of the file in
// its order, print safely and never show a password.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// What stands in for every password of a file in its second reading.
constexpr std::string_view kMarker = "pw-marker-q7Zx";

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The file with each line that gave a user and a password written anew as
// a JSON line of the same name and kMarker for the password (an empty one
// staying empty); nullopt when no line gave a password, or a line written
// anew would break the line bound.
std::optional<std::string> withPasswordsReplaced(std::string_view text,
                                                 const cmd::BatchFile& file) {
  std::map<std::size_t, const cmd::BatchLine*> byLine;
  for (const cmd::BatchLine& u : file.users) {
    if (u.password) byLine[u.number] = &u;
  }
  if (byLine.empty()) return std::nullopt;
  std::string out;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    out += text.substr(0, 3);
    text.remove_prefix(3);
  }
  for (std::size_t number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const auto user = byLine.find(number);
    if (user == byLine.end()) {
      out += line;
    } else {
      const cmd::BatchLine& u = *user->second;
      const std::string written = "{\"userName\":" + jsonString(u.userName) + ",\"password\":\"" +
                                  (u.password->empty() ? "" : std::string(kMarker)) + "\"}";
      if (written.size() > cmd::kBatchMaxLineBytes) return std::nullopt;
      out += written;
    }
    if (end != std::string_view::npos) out += '\n';
  }
  return out;
}

std::vector<std::string> shown(const std::vector<cmd::BatchProblem>& problems) {
  std::vector<std::string> out;
  for (const cmd::BatchProblem& p : problems) {
    out.push_back(std::to_string(p.line) + ": " + p.reason);
  }
  return out;
}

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
  for (const cmd::BatchLine& u : file.users) {
    fuzz::check(u.number > previous && u.number <= lines.total, "users in the file's order");
    previous = u.number;
  }
  // The same file with other passwords has the same problems, and the
  // passwords are nowhere in them.
  if (const auto other = withPasswordsReplaced(text, file)) {
    const cmd::BatchFile again = cmd::parseBatchFile(*other, rules);
    fuzz::check(shown(again.problems) == shown(file.problems),
                "no reason depends on a password beyond its being empty");
    if (text.find(kMarker) == std::string_view::npos) {
      for (const cmd::BatchProblem& p : again.problems) {
        fuzz::check(p.reason.find(kMarker) == std::string::npos, "no reason shows a password");
      }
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
