// What a command found or changed, stated once as a record and rendered here
// alone: as the text the command has always printed, or, with `--output
// json`, as one JSON document on standard output while every other line of
// the run goes to standard error with the same words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/divertible_console.h"
#include "records/orlan_identity_zone.h"
#include "records/uaa_user.h"

namespace kestrel::cmd {

enum class OutputFormat { kText, kJson };

// The values of --output; the empty one is text too.
inline constexpr char kOutputText[] = "text";
inline constexpr char kOutputJson[] = "json";

// The form a flag value asks for: json for "json", text otherwise (the flag
// refuses any other value while the command line is parsed).
OutputFormat outputFormat(const std::string& flagValue);

// A machine user created, deleted or given a new password.
struct ChangedUser {
  std::string line;  // the text form, without its line end
  // The server's id of the user; none when a creation's answer did not
  // carry one.
  std::optional<std::string> id;
  std::string userName;
  std::string zone;  // the selected zone's subdomain
};

// What the cached token says about the administrator.
struct SignInStatus {
  bool signedIn = false;
  std::string user;
  std::optional<std::int64_t> expires;  // seconds since the epoch
  std::vector<std::string> domains;     // ascending byte order
  std::string reason;                   // why not signed in
};

class Results;

// Where a routine that changes one of a zone's users states what it did.
struct ChangeResult {
  Results& results;
  std::string zone;  // the selected zone's subdomain

  // Results::changedUser, then the run ends with status 0.
  [[noreturn]] void report(std::string line, std::optional<std::string> id,
                           std::string userName) const;
};

class Results {
 public:
  // `standardOutput` outlives this object; results are written to its
  // standard output in either form.
  explicit Results(platform::console::Console& standardOutput)
      : standard_(standardOutput), lines_(standardOutput) {}

  // The console for every line of the run that is not a result: standard
  // output in text form, standard error in JSON form.
  platform::console::Console& lines() { return lines_; }
  // Standard output itself, in either form: where a report of many results
  // writes each of them.
  platform::console::Console& standardOutput() { return standard_; }

  // Chosen once, before the command's hooks print anything.
  void setFormat(OutputFormat format);
  OutputFormat format() const { return format_; }

  // Text: the user's line, then "Password: <it>" when a password was made
  // for the change. JSON: {"id", "userName", "zone"}, and "password".
  void changedUser(const ChangedUser& user);
  // A password the run made for the change it is about to make: shown with
  // that change's result, on standard output, and nowhere else.
  void showGeneratedPassword(std::string password) { generatedPassword_ = std::move(password); }

  // The zones as the directory sorts them: their subdomains one a line (as
  // visibleText shows them), or an array of {"subdomain", "name", "id",
  // "loginURL"}.
  void zones(const std::vector<records::OrlanIdentityZone>& zones);

  // Text: "Signed in as <user> until <RFC 3339, UTC>" and "Machine users may
  // be created under: <domains>", or "Not signed in: <reason>". JSON:
  // {"signedIn", "user", "expires", "domains"}, and "reason" when not signed
  // in.
  void signInStatus(const SignInStatus& status);

  // One page of a listing, as it arrives: the machine users (origin "uaa")
  // in the page's order; in text form their cyan lines, in JSON form the
  // array's elements, the opening bracket before the first page's.
  void userPage(const std::vector<records::UaaUser>& users, bool colorOn);
  // The listing is whole: closes the JSON array (opening it first when no
  // page came). A listing that fails never calls it, so that its JSON does
  // not parse: part of a zone never reads as all of it.
  void usersEnd();

 private:
  platform::console::Console& standard_;
  platform::console::DivertibleConsole lines_;
  OutputFormat format_ = OutputFormat::kText;
  std::optional<std::string> generatedPassword_;
  bool arrayOpen_ = false;
  bool arrayEmpty_ = true;
  std::string page_;     // the lines of one page of a listing
  std::string visible_;  // one text of it, made visible
};

}  // namespace kestrel::cmd
