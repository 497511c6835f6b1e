// Services for in-process tests of sign-in: a scripted console, HOME in a
// fresh temporary directory, a clock standing at kNow and a fake transport
// that answers the login service's two endpoints.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "cmd/services.h"
#include "fake_console.h"
#include "fake_transport.h"
#include "platform/json/value.h"
#include "test_keys.h"

namespace kestrel::testing {

inline constexpr std::int64_t kNow = 1675416030;
inline const std::string kLoginHost = "login.tarvex.example";

// A token of the login service at kLoginHost, signed with sharedRsaKey.
inline std::string loginToken(std::int64_t exp,
                              const std::string& issuer = "https://" + kLoginHost) {
  const std::string claims = platform::json::write(
      {{"iss", issuer}, {"user_name", "ada"}, {"scope", {"zones.read"}}, {"exp", exp}});
  return mintToken(sharedRsaKey(), "RS256", R"({"alg":"RS256"})", claims);
}

class SignInServices {
 public:
  SignInServices() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrel-signin-XXXXXX").string();
    home = mkdtemp(pattern.data());
    services.console = &console;
    services.env = platform::process::fixedEnvironment({{"HOME", home}});
    services.clock = &clock;
    auto fake = std::make_unique<FakeTransport>();
    transport = fake.get();
    services.transportInstance = std::move(fake);
    services.publicKeyCache = caches::NewQuibCache("publicKey");
    services.loggers.emplace(log::makeLoggers(log::discardSink()));
    transport->fallback = [this](const platform::http::Request& r) { return answer(r); };
  }
  ~SignInServices() { std::filesystem::remove_all(home); }

  std::string cacheFile() const { return home + "/.tarvex-cli/credentials"; }

  // What the two endpoints answer; a keyFailure fails the key exchange.
  std::string keyFailure;
  int tokenStatus = 200;
  std::string tokenBody = R"({"access_token":"new-token","token_type":"bearer"})";

  std::string home;
  FakeConsole console;
  platform::clock::ManualClock clock{platform::clock::TimePoint{std::chrono::seconds(kNow)}};
  FakeTransport* transport = nullptr;
  cmd::Services services;

 private:
  FakeTransport::Result answer(const platform::http::Request& r) {
    if (r.url.ends_with("/token_key")) {
      if (!keyFailure.empty()) return platform::Error(keyFailure);
      return FakeTransport::Response{
          200, {}, platform::json::write({{"value", publicKeyPem(sharedRsaKey())}})};
    }
    return FakeTransport::Response{tokenStatus, {}, tokenBody};
  }
};

}  // namespace kestrel::testing
