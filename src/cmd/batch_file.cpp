#include "cmd/batch_file.h"

#include <unordered_map>
#include <utility>

#include "cmd/user_input.h"
#include "platform/files/files.h"
#include "platform/json/pull_reader.h"
#include "platform/json/record.h"
#include "platform/text/quote.h"
#include "platform/text/unicode.h"

namespace kestrel::cmd {
namespace {

namespace json = platform::json;
namespace text = platform::text;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUserNameKey = "userName";
constexpr std::string_view kPasswordKey = "password";

// What a line written as a JSON object gives.
struct batchUser {
  std::string UserName;
  std::string Password;
};

constexpr auto jsonFields(json::Tag<batchUser>) {
  return json::fields(json::field(kUserNameKey, &batchUser::UserName),
                      json::field(kPasswordKey, &batchUser::Password));
}

// A constant line of the single commands, as a reason: without its line end.
std::string withoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return std::string(line);
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A member's key as a reason shows it: quoted, and cut, since a line may be
// long.
std::string shownKey(std::string_view key) {
  constexpr std::size_t kShownKeyBytes = 64;
  const std::string_view shown = text::cutText(key, kShownKeyBytes);
  return text::quote(shown) + (shown.size() < key.size() ? text::cutMark(kShownKeyBytes) : "");
}

// A user name as a reason shows it: quoted as the single commands quote a
// name given to them, and cut as any text from elsewhere is.
std::string shownName(std::string_view name) {
  const std::string_view shown = text::cutText(name, text::kShownBodyLimit);
  return text::quote(shown) +
         (shown.size() < name.size() ? text::cutMark(text::kShownBodyLimit) : "");
}

struct JsonLine {
  std::string userName;
  std::optional<std::string> password;
};

// The two members a line may hold, matched as the record binder matches
// keys (exactly, else under case folding). Anything else is refused rather
// than ignored: a misspelt "password" must not leave a user without the
// password meant for it. No value is ever part of a reason.
platform::Result<JsonLine> readJsonLine(std::string_view line) {
  json::PullReader reader(line);
  if (const platform::Error* error = reader.error()) return *error;
  if (reader.peek() != json::PullReader::Kind::kObject) {
    return platform::Error("not a JSON object");
  }
  bool hasUserName = false;
  bool hasPassword = false;
  reader.enter();
  std::string_view key;
  while (reader.nextKey(key)) {
    bool* seen = nullptr;
    std::string_view member;
    if (key == kUserNameKey || text::equalFold(key, kUserNameKey)) {
      seen = &hasUserName;
      member = kUserNameKey;
    } else if (key == kPasswordKey || text::equalFold(key, kPasswordKey)) {
      seen = &hasPassword;
      member = kPasswordKey;
    } else {
      return platform::Error("unknown member " + shownKey(key) + ": a line holds \"" +
                             std::string(kUserNameKey) + "\" and \"" + std::string(kPasswordKey) +
                             "\" only");
    }
    if (*seen) return platform::Error("\"" + std::string(member) + "\" given twice");
    // Null too: a password left null is no password, and the line would
    // then read as one that gives none.
    if (reader.peek() != json::PullReader::Kind::kString) {
      return platform::Error("\"" + std::string(member) + "\" is not a string");
    }
    *seen = true;
    reader.skip();
  }
  auto decoded = json::decode<batchUser>(line);
  if (!decoded) return platform::Error("not a JSON object of a user");
  JsonLine out{std::move(decoded->UserName), std::nullopt};
  if (hasPassword) out.password = std::move(decoded->Password);
  return out;
}

class Checker {
 public:
  explicit Checker(const BatchRules& rules) : rules_(rules) {}

  void problem(std::size_t line, std::string reason) {
    if (listed_.size() < kBatchMaxProblems) {
      listed_.push_back({line, std::move(reason)});
      return;
    }
    if (unlisted_ == 0) firstUnlisted_ = line;
    ++unlisted_;
  }

  // Checks one user as the single command checks its input, and whether an
  // earlier line named the same user.
  void user(BatchLine line) {
    checkName(line);
    checkPassword(line);
    checkTwice(line);
    users_.push_back(std::move(line));
  }

  // The first line longer than the bound gets the problem; later ones are
  // only counted into it.
  void longLine(std::size_t line) {
    if (longLines_++ > 0) return;
    longLineProblem_ = listed_.size() < kBatchMaxProblems ? listed_.size() : kNotListed;
    problem(line, "longer than " + std::to_string(kBatchMaxLineBytes) +
                      " bytes, the most a line may hold");
  }

  BatchFile finish() && {
    if (longLines_ > 1 && longLineProblem_ != kNotListed) {
      const std::size_t later = longLines_ - 1;
      listed_[longLineProblem_].reason += " (and so " + std::string(later == 1 ? "is" : "are") +
                                          " " + std::to_string(later) + " later line" +
                                          (later == 1 ? "" : "s") + ")";
    }
    if (unlisted_ > 0) {
      listed_.push_back({firstUnlisted_, "... and " + std::to_string(unlisted_) + " more problem" +
                                             (unlisted_ == 1 ? "" : "s") +
                                             " on this and later lines"});
    }
    return {std::move(users_), std::move(listed_)};
  }

 private:
  static constexpr std::size_t kNotListed = static_cast<std::size_t>(-1);

  void checkName(const BatchLine& line) {
    const std::string& name = line.userName;
    if (name.empty()) {
      problem(line.number, "no user name");
    } else if (rules_.command == BatchCommand::kCreate && rules_.validateEmail &&
               !rules_.validateEmail(name)) {
      problem(line.number, "Invalid email address: " + shownName(name) +
                               ". Please specify a valid email address.");
    } else if (!text::isValidUtf8(name)) {
      problem(line.number, withoutLineEnd(kUserNameNotUtf8Line));
    }
  }

  void checkPassword(const BatchLine& line) {
    if (rules_.command == BatchCommand::kDelete) {
      if (line.password) problem(line.number, "a password is given, but delete takes none");
      return;
    }
    if (rules_.generatePassword) {
      if (line.password) {
        problem(line.number,
                "a password is given, but --generate-password makes one for every user");
      }
      return;
    }
    if (!line.password) {
      problem(line.number,
              "no password: give one as {\"userName\": ..., \"password\": ...}, or run with "
              "--generate-password");
    } else if (line.password->empty()) {
      problem(line.number, withoutLineEnd(kEmptyPasswordLine));
    } else if (!text::isValidUtf8(*line.password)) {
      problem(line.number, withoutLineEnd(kPasswordNotUtf8Line));
    }
  }

  void checkTwice(const BatchLine& line) {
    if (line.userName.empty()) return;
    const auto [earlier, first] = named_.try_emplace(text::foldCase(line.userName), users_.size());
    if (first) return;
    const BatchLine& before = users_[earlier->second];
    std::string reason = "the user " + shownName(line.userName) + " is named on line " +
                         std::to_string(before.number) + " already";
    if (before.userName != line.userName) reason += ", as " + shownName(before.userName);
    problem(line.number, std::move(reason));
  }

  const BatchRules& rules_;
  std::vector<BatchLine> users_;
  std::vector<BatchProblem> listed_;
  std::size_t unlisted_ = 0;
  std::size_t firstUnlisted_ = 0;
  std::size_t longLines_ = 0;
  std::size_t longLineProblem_ = kNotListed;
  // Each user's name under case folding, and where in users_ the first line
  // naming it is.
  std::unordered_map<std::string, std::size_t> named_;
};

}  // namespace

platform::Result<std::string> readBatchFile(const std::string& path) {
  namespace files = platform::files;
  const bool standardInput = path == "-";
  const std::string shown = standardInput ? "standard input" : path;
  files::ReadResult read = standardInput ? files::readStandardInput(kBatchMaxFileBytes)
                                         : files::readFileOrPipe(path, kBatchMaxFileBytes);
  if (!read.error) return std::move(read.content);
  // The system's reason, after "<operation> <path>: ", under the path as
  // the tool shows paths.
  std::string reason = read.error->text;
  if (const auto at = reason.find(shown + ": "); at != std::string::npos) {
    reason.erase(0, at + shown.size() + 2);
  }
  // Lines typed would be taken for users, and nothing would say so.
  if (standardInput && reason == "a terminal") {
    reason += " (pipe the lines in, or give the file's path)";
  }
  return platform::Error("Could not read the users from " +
                         (standardInput ? shown : "the file " + text::quote(path)) + ": " + reason);
}

BatchFile parseBatchFile(std::string_view text, const BatchRules& rules) {
  Checker checker(rules);
  std::string_view rest = text;
  std::size_t fileBytes = 0;  // of the file before `rest`
  if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    rest.remove_prefix(kByteOrderMark.size());
    fileBytes = kByteOrderMark.size();
  }
  std::size_t users = 0;
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    const std::size_t taken = end == std::string_view::npos ? rest.size() : end + 1;
    rest.remove_prefix(taken);
    if (fileBytes + taken > kBatchMaxFileBytes) {
      checker.problem(number, "the file goes on past " + std::to_string(kBatchMaxFileBytes) +
                                  " bytes, the most a run reads");
      break;
    }
    fileBytes += taken;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kBatchMaxLineBytes) {
      checker.longLine(number);
      continue;
    }
    const std::string_view content = trimmed(line);
    if (content.empty() || content.front() == '#') continue;
    if (++users > kBatchMaxUsers) {
      checker.problem(
          number, "more than " + std::to_string(kBatchMaxUsers) + " users, the most a run takes");
      break;
    }
    // A NUL byte is no part of a name or of JSON text; the JSON reader would
    // take it for the end of the line.
    if (content.find('\0') != std::string_view::npos) {
      checker.problem(number, "a NUL byte in the line");
      continue;
    }
    if (content.front() != '{') {
      checker.user({number, std::string(content), std::nullopt});
      continue;
    }
    // The whole line, so that a syntax error's byte counts from its start.
    auto read = readJsonLine(line);
    if (!read) {
      checker.problem(number, read.error().text());
      continue;
    }
    checker.user({number, std::move(read->userName), std::move(read->password)});
  }
  return std::move(checker).finish();
}

}  // namespace kestrel::cmd
