/*
 * Turns records of what a command found or changed into text or JSON, according to the format
 * chosen by setFormat. Most records are built as one string and written to standard output in one
 * call. A listing is spread over several calls instead: userPage writes page by page and keeps in
 * arrayOpen_ and arrayEmpty_ how far the JSON array has got, and usersEnd closes it. JSON strings
 * are written under kRules, whichever of the two ways they take.
 */
#include "cmd/results.h"

#include <chrono>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "cmd/list_users.h"
#include "platform/console/color_line.h"
#include "platform/json/compact_writer.h"
#include "platform/json/date_time.h"
#include "platform/process/process.h"
#include "platform/text/quote.h"

namespace kestrel::cmd {
namespace {

namespace json = platform::json;

// Readable in a terminal, where a result may well be shown: every control
// character, invalid byte and character a terminal would act on is escaped,
// so no server text reaches it raw.
constexpr json::WriteRules kRules{.htmlSafe = false, .escapeMisleading = true};

// The latest instant RFC 3339 can write: 9999-12-31T23:59:59Z.
constexpr std::int64_t kLastWritableSecond = 253402300799;

std::string document(const boost::json::value& value) {
  std::string out;
  json::writeValue(out, value, kRules);
  out += '\n';
  return out;
}

// An empty text means there is nothing to tell, which JSON readers see as null rather than "".
boost::json::value textOrNull(const std::string& text) {
  return text.empty() ? boost::json::value() : boost::json::value(text);
}

// None for a missing, negative or unwritable time. 0 still counts and gives 1970-01-01T00:00:00Z,
// while 253402300800, one second past the limit, gives none, and signInStatus then shows the
// sign-in as having no expiry.
std::optional<std::string> rfc3339(std::optional<std::int64_t> seconds) {
  if (!seconds || *seconds < 0 || *seconds > kLastWritableSecond) return std::nullopt;
  json::DateTime at;
  at.utc = std::chrono::sys_seconds{std::chrono::seconds{*seconds}};
  return json::formatDateTime(at);
}

// The keys are written as the literals they are: none needs escaping.
void writeUser(std::string& out, const records::UaaUser& user) {
  // `member` brings its own comma and key. The time is written as the text it arrived in, so an
  // offset such as +01:00 is kept and not converted to UTC.
  const auto time = [&out](std::string_view member, const json::DateTimeText& at) {
    out += member;
    if (at.text.empty()) {
      out += "null";
    } else {
      json::writeString(out, at.text, kRules);
    }
  };
  out += R"({"id":)";
  json::writeString(out, user.ID, kRules);
  out += R"(,"userName":)";
  json::writeString(out, user.UserName, kRules);
  out += R"(,"emails":[)";
  for (std::size_t i = 0; i < user.Emails.size(); ++i) {
    if (i > 0) out += ',';
    json::writeString(out, user.Emails[i].Value, kRules);
  }
  // The leading bracket closes the emails array opened above.
  out += user.Active ? R"(],"active":true)" : R"(],"active":false)";
  out += user.Verified ? R"(,"verified":true)" : R"(,"verified":false)";
  time(R"(,"created":)", user.Meta.Created);
  time(R"(,"lastModified":)", user.Meta.LastModified);
  time(R"(,"passwordLastModified":)", user.PasswordLastModified);
  out += '}';
}

}  // namespace

void ChangeResult::report(std::string line, std::optional<std::string> id,
                          std::string userName) const {
  // The result must be written first, since endRun does not come back.
  results.changedUser({std::move(line), std::move(id), std::move(userName), zone});
  platform::process::endRun(0);
}

OutputFormat outputFormat(const std::string& flagValue) {
  return flagValue == kOutputJson ? OutputFormat::kJson : OutputFormat::kText;
}

void Results::setFormat(OutputFormat format) {
  format_ = format;
  // Nothing here undoes the diversion, so choosing text afterwards would leave the other lines on
  // standard error.
  if (format == OutputFormat::kJson) lines_.divertOutput();
}

void Results::changedUser(const ChangedUser& user) {
  if (format_ == OutputFormat::kText) {
    std::string text = user.line + "\n";
    if (generatedPassword_) text += "Password: " + *generatedPassword_ + "\n";
    standard_.out(text);
    return;
  }
  // The object keeps insertion order, so the order of these assignments is the order of the keys
  // in the output.
  boost::json::object o;
  // The key stays when there is no id, with null as its value; "password" below is left out
  // altogether instead.
  o["id"] = user.id ? boost::json::value(*user.id) : boost::json::value();
  o["userName"] = user.userName;
  o["zone"] = user.zone;
  if (generatedPassword_) o["password"] = *generatedPassword_;
  standard_.out(document(o));
}

void Results::zones(const std::vector<records::OrlanIdentityZone>& zones) {
  if (format_ == OutputFormat::kText) {
    std::string text;
    for (const auto& zone : zones) text += platform::text::visibleText(zone.Zone.Subdomain) + "\n";
    standard_.out(text);
    return;
  }
  boost::json::array list;
  for (const auto& zone : zones) {
    list.push_back(boost::json::object{{"subdomain", zone.Zone.Subdomain},
                                       {"name", zone.Zone.Name},
                                       {"id", zone.ID},
                                       {"loginURL", zone.LoginURL}});
  }
  standard_.out(document(list));
}

void Results::signInStatus(const SignInStatus& status) {
  const std::optional<std::string> expires = rfc3339(status.expires);
  if (format_ == OutputFormat::kText) {
    if (!status.signedIn) {
      standard_.out("Not signed in: " + platform::text::visibleText(status.reason) + "\n");
      return;
    }
    std::string domains;
    for (const auto& domain : status.domains) {
      // The separator goes before each domain except the first, so none is left at the end.
      domains += (domains.empty() ? "" : ", ") + platform::text::visibleText(domain);
    }
    standard_.out("Signed in as " + platform::text::visibleText(status.user) +
                  (expires ? " until " + *expires : std::string(", without an expiry")) + "\n" +
                  "Machine users may be created under: " + (domains.empty() ? "none" : domains) +
                  "\n");
    return;
  }
  boost::json::array domains;
  for (const auto& domain : status.domains) domains.push_back(boost::json::value(domain));
  boost::json::object o;
  o["signedIn"] = status.signedIn;
  o["user"] = textOrNull(status.user);
  o["expires"] = expires ? boost::json::value(*expires) : boost::json::value();
  o["domains"] = std::move(domains);
  if (!status.signedIn) o["reason"] = status.reason;
  standard_.out(document(o));
}

void Results::userPage(const std::vector<records::UaaUser>& users, bool colorOn) {
  // The buffers of the page before are written over: a listing allocates
  // for its first pages only.
  std::string& out = page_;
  out.clear();
  if (format_ == OutputFormat::kText) {
    for (const auto& user : users) {
      // Users from other origins are skipped in both forms, so a page can turn out empty.
      if (user.Origin != "uaa") continue;
      visible_.clear();
      platform::text::appendVisibleText(visible_, getEmail(user));
      platform::console::appendColoredLine(out, platform::console::Color::kCyan, colorOn, visible_);
    }
  } else {
    // Written for the first page even if it holds no machine user; such a page gives just "[".
    if (!arrayOpen_) out += '[';
    arrayOpen_ = true;
    for (const auto& user : users) {
      if (user.Origin != "uaa") continue;
      // The separator comes before an element, never after it, because whether another follows is
      // unknown until a later page. Users 1 and 3, then 4 on the next page, give "[\n1,\n3" and
      // ",\n4".
      out += arrayEmpty_ ? "\n" : ",\n";
      arrayEmpty_ = false;
      writeUser(out, user);
    }
  }
  // A page reaches the console in one write rather than one per user.
  if (!out.empty()) standard_.out(out);
}

void Results::usersEnd() {
  if (format_ == OutputFormat::kText) return;
  // Without any page this gives "[]\n". After elements it starts with a line end, as the last
  // element was written without one.
  standard_.out(std::string(arrayOpen_ ? "" : "[") + (arrayEmpty_ ? "]\n" : "\n]\n"));
  arrayOpen_ = false;
}

}  // namespace kestrel::cmd
