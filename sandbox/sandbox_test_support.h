// Shared by the sandbox's tests: a sandbox on the demo seed, and plain libcurl
// requests through its proxy.
#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ascii.h"
#include "build_settings.h"
#include "json_value.h"
#include "sandbox.h"

namespace kestrel::sandbox::testing {

inline const std::string kAlphaId = "0a8c6f2e-5b1d-4c3a-9e7f-1d2b3c4d5e01";
inline const std::string kGammaId = "0a8c6f2e-5b1d-4c3a-9e7f-1d2b3c4d5e04";
inline const std::string kAlpha = "https://alpha.uaa.tarvex.example";
inline const std::string kBeta = "https://beta.uaa.tarvex.example";
inline const std::string kBuildBotId = "7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f01";

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  long connectStatus = 0;  // the proxy's answer to CONNECT
  long httpVersion = 0;    // CURL_HTTP_VERSION_1_1 or _2_0: what the answer came in
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case

  // The body as JSON; null when it is not JSON.
  json::value json() const { return parseJson(body).value_or(nullptr); }
  // The text member `key` of the body, or "" when there is none.
  std::string text(std::string_view key) const { return textOf(json(), key); }
};

struct Call {
  Call(std::string method, std::string url, std::vector<std::string> headers = {},
       std::string body = {})
      : method(std::move(method)),
        url(std::move(url)),
        headers(std::move(headers)),
        body(std::move(body)) {}

  std::string method;
  std::string url;
  std::vector<std::string> headers;
  std::string body;
  bool acceptGzip = false;
  bool viaProxy = true;
  // TLS to the proxy itself, its certificate checked against the sandbox's
  // CA (proxyTrusted) or against the library's default roots.
  bool proxyOverTls = false;
  bool proxyTrusted = true;
  CURLSH* share = nullptr;  // e.g. a TLS session cache kept across calls
  // CURL_HTTP_VERSION_1_1: HTTP/1.1 alone; the default asks for HTTP/2 too.
  long httpVersion = CURL_HTTP_VERSION_2TLS;
};

inline std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<Reply*>(out)->body.append(data, size * count);
  return size * count;
}

inline std::size_t appendHeader(char* data, std::size_t size, std::size_t count, void* out) {
  std::string line(data, size * count);
  std::size_t colon = line.find(':');
  if (colon != std::string::npos) {
    const std::string name = asciiLower(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of("\r\n") + 1);
    static_cast<Reply*>(out)->headers[name] = value;
  }
  return size * count;
}

// Sets `c` up for `call`, its answer to be written into `reply`; the headers
// returned are freed by the caller once the transfer is done. A handle set
// up again keeps its connections, so calls made one after another on it
// share them.
inline curl_slist* prepare(CURL* c, const Sandbox& sandbox, const Call& call, Reply& reply) {
  curl_slist* headers = nullptr;
  for (const std::string& h : call.headers) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(c, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  if (!call.body.empty() || call.method == "POST" || call.method == "PUT") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  const std::string proxy = call.proxyOverTls ? sandbox.tlsProxyUrl() : sandbox.proxyUrl();
  if (call.viaProxy) curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  if (call.proxyOverTls && call.proxyTrusted) {
    curl_easy_setopt(c, CURLOPT_PROXY_CAINFO, sandbox.caFile().c_str());
  }
  curl_easy_setopt(c, CURLOPT_CAINFO, sandbox.caFile().c_str());
  if (call.acceptGzip) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  if (call.share != nullptr) curl_easy_setopt(c, CURLOPT_SHARE, call.share);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, call.httpVersion);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, appendHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
  return headers;
}

// What the handle tells of a transfer that ended with `code`.
inline void finish(CURL* c, CURLcode code, Reply& reply) {
  reply.code = code;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &reply.connectStatus);
  curl_easy_getinfo(c, CURLINFO_HTTP_VERSION, &reply.httpVersion);
}

inline Reply perform(const Sandbox& sandbox, const Call& call) {
  Reply reply;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  curl_slist* headers = prepare(curl.get(), sandbox, call, reply);
  finish(curl.get(), curl_easy_perform(curl.get()), reply);
  curl_slist_free_all(headers);
  return reply;
}

// One sandbox on the demo seed for a whole test suite; each test starts from
// the seed again.
class SandboxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Options options;
    options.seedFile = KESTREL_SANDBOX_DEMO_SEED;
    options.tokenLifetime = std::chrono::seconds(600);
    auto started = Sandbox::start(options);
    ASSERT_TRUE(started.sandbox) << started.error;
    sandbox_ = started.sandbox.release();
  }
  static void TearDownTestSuite() {
    delete sandbox_;
    sandbox_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(sandbox_->reset(), ""); }

  static Sandbox& sandbox() { return *sandbox_; }
  static Reply call(const Call& c) { return perform(*sandbox_, c); }

  static std::string basicCredentials() {
    // The tool's client credentials, in the URL-safe alphabet it sends them in.
    std::string plain = std::string(kestrel::settings::kLoginClientID) + ":" +
                        kestrel::settings::kLoginClientSecret;
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (std::size_t i = 0; i < plain.size(); i += 3) {
      unsigned v = static_cast<unsigned char>(plain[i]) << 16;
      if (i + 1 < plain.size()) v |= static_cast<unsigned char>(plain[i + 1]) << 8;
      if (i + 2 < plain.size()) v |= static_cast<unsigned char>(plain[i + 2]);
      out += alphabet[(v >> 18) & 63];
      out += alphabet[(v >> 12) & 63];
      out += i + 1 < plain.size() ? alphabet[(v >> 6) & 63] : '=';
      out += i + 2 < plain.size() ? alphabet[v & 63] : '=';
    }
    return "Authorization: Basic " + out;
  }

  // The password grant as the tool sends it.
  static Reply passwordGrant(const std::string& form, const std::string& mfa = "",
                             const std::string& host = Sandbox::loginHost(false)) {
    return call({"POST",
                 "https://" + host + "/oauth/token?mfa_token=" + mfa,
                 {basicCredentials(), "Content-Type: application/x-www-form-urlencoded",
                  "User-Agent: kestrel_cli/230203-e24666a"},
                 form});
  }

  static std::string adaToken() {
    Reply reply =
        passwordGrant("grant_type=password&password=ada-password&username=ada%40acme.example");
    return reply.text("access_token");
  }

  static std::string zoneToken(const std::string& loginURL, const std::string& secret) {
    Reply reply =
        call({"POST",
              loginURL + "/oauth/token",
              {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"},
              "client_id=useradmin&client_secret=" + secret + "&grant_type=client_credentials"});
    return reply.text("access_token");
  }

  static std::string bearer(const std::string& token) { return "Authorization: Bearer " + token; }

 private:
  static inline Sandbox* sandbox_ = nullptr;
};

}  // namespace kestrel::sandbox::testing
