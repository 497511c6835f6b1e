#include "sandbox_fixture.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "build_settings.h"

namespace kestrel::e2e {

namespace fs = std::filesystem;

namespace {

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

std::string formEscape(CURL* curl, const std::string& s) {
  char* e = curl_easy_escape(curl, s.c_str(), static_cast<int>(s.size()));
  std::string out(e);
  curl_free(e);
  return out;
}

}  // namespace

const KestrelProgram& kestrelProgram() {
  static const KestrelProgram program = [] {
    KestrelProgram p;
    const char* named = std::getenv("KESTREL_E2E_PROGRAM");
    p.path = named != nullptr && *named != '\0' ? named : KESTREL_BINARY;
    p.windows = p.path.ends_with(".exe");
    return p;
  }();
  return program;
}

RunOptions programOptions(std::vector<std::string> words, std::map<std::string, std::string> env) {
  RunOptions o;
  o.args = std::move(words);
  o.env = std::move(env);
  const KestrelProgram& program = kestrelProgram();
  if (!program.windows) {
    o.program = program.path;
    return o;
  }
  o.program = KESTREL_SOURCE_DIR "/scripts/wine-kestrel";
  o.env["KESTREL_EXE"] = program.path;
  // Wine's console reads the terminal raw, as a Windows console does its
  // keyboard, but only from its first read on: the terminal is raw from the
  // start, so that keys typed earlier reach it unchanged too. Enter is a
  // carriage return, and Ctrl+Z then Enter ends the input.
  o.rawTerminal = true;
  // Wine's console wraps lines at the terminal's width: wide enough for
  // every line of ours, a line break on the screen is one the program wrote.
  o.terminalColumns = 1000;
  o.enterKey = "\r";
  o.endOfInputKey = "\x1a\r";
  o.screenText = screenText;
  if (const char* prefix = std::getenv("WINEPREFIX")) o.env["KESTREL_WINEPREFIX"] = prefix;
  return o;
}

std::string screenText(const std::string& screen) {
  if (!kestrelProgram().windows) return screen;
  // Wine's console does not pass the program's bytes to the terminal: it
  // redraws its screen buffer there. Around each redraw it hides and shows
  // the cursor; a line ends in "\r\r\n"; blanks at the end of a line are
  // not drawn but erased ("\x1b[K"), the cursor then stepping over the
  // ones it stands after ("\x1b[<n>C"). The program's colour sequences
  // come through as they were. Our texts end a line with at most one blank,
  // so an erase alone stands for one.
  static const std::regex cursorShown("\x1b\\[\\?25[hl]");
  static const std::regex erasedThenStepped("\x1b\\[K\x1b\\[([0-9]+)C");
  static const std::regex erased("\x1b\\[K");
  std::string text = std::regex_replace(screen, cursorShown, "");
  std::string stepped;
  std::smatch m;
  while (std::regex_search(text, m, erasedThenStepped)) {
    stepped += m.prefix().str() + std::string(std::stoul(m[1].str()), ' ');
    text = m.suffix().str();
  }
  text = std::regex_replace(stepped + text, erased, " ");
  for (std::size_t at; (at = text.find("\r\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

std::string shownPath(const std::string& path) {
  if (!kestrelProgram().windows || path.empty() || path[0] != '/') return path;
  std::string shown = "Z:" + path;
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

void SandboxTest::SetUp() {
  sandbox::Options options;
  options.seedFile = KESTREL_SOURCE_DIR "/sandbox/seed/demo.json";
  auto started = sandbox::Sandbox::start(options);
  ASSERT_TRUE(started.sandbox) << started.error;
  sandbox_ = std::move(started.sandbox);

  char tmpl[] = "/tmp/kestrel-e2e-home-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  home_ = tmpl;
  env_ = {
      {"PATH", "/usr/bin:/bin"},
      {"HOME", home_},
      {"HTTPS_PROXY", sandbox_->proxyUrl()},
      {"SSL_CERT_FILE", sandbox_->caFile()},
  };
}

void SandboxTest::TearDown() {
  if (sandbox_) sandbox_->stop();
  if (!home_.empty()) {
    std::error_code ignored;
    fs::permissions(home_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(home_, ignored);
  }
}

RunOptions SandboxTest::kestrelOptions(std::vector<std::string> words) const {
  RunOptions o = programOptions(std::move(words), env_);
  o.timeout = std::chrono::seconds(60);
  return o;
}

RunResult SandboxTest::kestrel(std::vector<std::string> words, std::string input) const {
  RunOptions o = kestrelOptions(std::move(words));
  o.input = std::move(input);
  return runProgram(o);
}

std::string SandboxTest::loginToken(const Admin& admin, bool e2eProfile) {
  CURL* curl = curl_easy_init();
  std::string body, response;
  body = "grant_type=password&password=" + formEscape(curl, admin.password) +
         "&username=" + formEscape(curl, admin.userName);
  const std::string url = "https://" + sandbox::Sandbox::loginHost(e2eProfile) +
                          "/oauth/token?mfa_token=" + formEscape(curl, admin.mfaCode);
  const std::string proxy = sandbox_->proxyUrl();
  const std::string ca = sandbox_->caFile();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
  curl_easy_setopt(curl, CURLOPT_USERNAME, settings::kLoginClientID);
  curl_easy_setopt(curl, CURLOPT_PASSWORD, settings::kLoginClientSecret);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
  EXPECT_EQ(status, 200) << response;
  const auto parsed = sandbox::parseJson(response);
  const std::string token = parsed ? textOf(*parsed, "access_token") : "";
  if (token.empty()) {
    ADD_FAILURE() << "no token in " << response;
    return "";
  }
  // The grant is not part of what a test observes.
  sandbox_->clearRequests();
  sandbox_->clearCounters();
  return token;
}

void SandboxTest::cacheToken(const std::string& token) {
  fs::create_directories(cacheDir());
  ::chmod(cacheDir().c_str(), 0700);
  std::ofstream(credentialsPath(), std::ios::binary | std::ios::trunc) << token;
  ::chmod(credentialsPath().c_str(), 0600);
}

std::string SandboxTest::cachedToken() const {
  std::ifstream in(credentialsPath(), std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<sandbox::LoggedRequest> SandboxTest::requestsTo(const std::string& host,
                                                            const std::string& pathPrefix) const {
  std::vector<sandbox::LoggedRequest> out;
  for (auto& r : sandbox_->requests()) {
    if (r.host == host && r.path.rfind(pathPrefix, 0) == 0) out.push_back(r);
  }
  return out;
}

}  // namespace kestrel::e2e
