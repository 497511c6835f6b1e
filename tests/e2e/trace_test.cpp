// KESTREL_LOG through the real binary: the whole life of a machine user with
// and without the trace, the same on standard output, one JSON line per
// request the sandbox saw on standard error, and no secret of the runs in
// any line.
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "build_settings.h"
#include "machine_user_runs.h"
#include "secret_forms.h"
#include "trace_lines.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kGammaUAA = "gamma.uaa.tarvex.example";
const std::string kLifeBot = "life-bot@globex.example";
const std::string kTypedPassword = "Typed <life> & pw=1";
const std::string kResetPassword = "Reset life/pw ~ 2";
const std::string kProxyUser = "trace-user";
const std::string kProxyPassword = "pr0xy-s3cret-9";

struct Step {
  std::string name;
  RunResult result;
  std::vector<sandbox::LoggedRequest> requests;
};

class Trace : public MachineUserTest {
 protected:
  // The proxy named with credentials, as behind an authenticating proxy.
  void SetUp() override {
    MachineUserTest::SetUp();
    env_["HTTPS_PROXY"] = "http://" + kProxyUser + ":" + kProxyPassword +
                          "@127.0.0.1:" + std::to_string(sandbox().port());
  }

  // grace's sign-in with the bare kestrel at a terminal, then list, create
  // (the password typed), reset (by flag) and delete of one machine user,
  // from the demo seed and no cache file, with KESTREL_LOG as given (unset
  // when nullopt).
  std::vector<Step> life(const std::optional<std::string>& level) {
    EXPECT_EQ(sandbox().reset(), "");
    fs::remove_all(cacheDir());
    sandbox().clearRequests();
    auto options = [&](std::vector<std::string> words) {
      RunOptions o = kestrelOptions(std::move(words));
      if (level) o.env["KESTREL_LOG"] = *level;
      return o;
    };
    std::vector<Step> steps;
    auto run = [&](const std::string& name, RunOptions o) {
      Step step{name, runProgram(o), sandbox().requests()};
      sandbox().clearRequests();
      EXPECT_EQ(step.result.failure, "") << name;
      EXPECT_EQ(step.result.status, 0) << name << "\n" << step.result.out;
      steps.push_back(std::move(step));
    };

    RunOptions signIn = options({});
    signIn.inputTerminal = true;
    signIn.steps = {{"Username: ", kGrace.userName + "\n"},
                    {"Password: ", kGrace.password + "\n", true},
                    {"MFA: ", kGrace.mfaCode + "\n"}};
    run("sign-in", signIn);
    run("list", options({"list", "-z", "gamma"}));
    RunOptions create = options({"create", "-z", "gamma", "-u", kLifeBot});
    create.inputTerminal = true;
    create.steps = {{"Password: ", kTypedPassword + "\n", true},
                    {"Re-enter password: ", kTypedPassword + "\n", true}};
    run("create", create);
    run("reset", options({"reset", "-z", "gamma", "-u", kLifeBot, "-p", kResetPassword}));
    run("delete", options({"delete", "-z", "gamma", "-u", kLifeBot}));
    return steps;
  }

  std::vector<Secret> secrets(const std::vector<Step>& steps) {
    std::vector<Secret> out = {
        {"grace's password", kGrace.password},
        {"grace's MFA code", kGrace.mfaCode},
        {"the typed password", kTypedPassword},
        {"the reset password", kResetPassword},
        {"the proxy password", kProxyPassword},
        {"the proxy credentials", kProxyUser + ":" + kProxyPassword},
        {"the tool's client secret", settings::kLoginClientSecret},
        {"the tool's Basic credentials",
         std::string(settings::kLoginClientID) + ":" + settings::kLoginClientSecret},
    };
    for (auto& [name, secret] : zoneSecretsIn(sandbox().state())) {
      out.push_back({std::move(name), std::move(secret)});
    }
    for (const Step& step : steps) {
      for (const auto& request : step.requests) {
        const std::string token = bearerOf(request);
        if (token.empty()) continue;
        out.push_back({"a token sent to " + request.host, token});
        out.push_back({"its signature", token.substr(token.rfind('.') + 1)});
      }
    }
    return out;
  }
};

TEST_F(Trace, TheWholeLifeOfAMachineUserTracedAndNot) {
  const std::vector<Step> plain = life(std::nullopt);
  ASSERT_EQ(plain.size(), 5u);
  for (const Step& step : plain) EXPECT_EQ(step.result.err, "") << step.name;
  // The life did what it should: the user was made and is gone again.
  EXPECT_NE(plain[2].result.out.find("Created machine user " + kLifeBot), std::string::npos)
      << plain[2].result.out;

  for (const std::string level : {"info", "debug"}) {
    SCOPED_TRACE(level);
    const std::vector<Step> traced = life(level);
    ASSERT_EQ(traced.size(), plain.size());
    const auto& keys = level == "info" ? kInfoTraceKeys : kDebugTraceKeys;
    const std::vector<Secret> hidden = secrets(traced);
    for (std::size_t i = 0; i < traced.size(); ++i) {
      const Step& step = traced[i];
      SCOPED_TRACE(step.name);
      EXPECT_EQ(step.result.out, plain[i].result.out);
      const TraceLines trace = traceLinesOf(step.result.err);
      EXPECT_EQ(trace.rest, "");
      EXPECT_EQ(trace.lines.size(), step.requests.size()) << step.result.err;
      EXPECT_EQ(trace.lines.size(), plain[i].requests.size());
      for (const auto& line : trace.lines) {
        EXPECT_EQ(keysOf(line), keys) << line.dump();
        EXPECT_EQ(line["level"], "info");
        EXPECT_EQ(line["failure"], "");
        EXPECT_GT(line.number("status"), 0);
        EXPECT_EQ(line.text("message"), line.text("method") + " " + line.text("url") + " " +
                                            std::to_string(line.number("status")));
        if (level == "debug") {
          EXPECT_EQ(line.text("proxy"), "http://***@127.0.0.1:" + std::to_string(sandbox().port()));
          EXPECT_EQ(line["proxy_reason"], "HTTPS_PROXY");
          // WinHTTP does not tell the TLS session's version.
          if (!underWine()) {
            EXPECT_EQ(line.text("tls_version").rfind("TLSv1.", 0), 0u);
            // A new connection goes through the proxy's tunnel, a reused one
            // has none of its own.
            EXPECT_EQ(line.number("proxy_status"), line["reused"] == true ? 0 : 200);
          }
        }
      }
      EXPECT_EQ(found(hidden, step.result.err), "") << step.name;
    }
    // The sign-in's grant: its MFA code hidden in the URL, its Basic
    // authorisation in the headers.
    const auto& grant = traceLinesOf(traced[0].result.err).lines;
    ASSERT_EQ(grant.size(), 2u);
    EXPECT_EQ(grant[1].text("url"),
              "https://" + sandbox::Sandbox::loginHost(false) + "/oauth/token?mfa_token=***");
    if (level == "debug") {
      const auto& sent = grant[1]["request_headers"];
      ASSERT_TRUE(sent.is_array()) << grant[1].dump();
      const auto& headers = sent.get_array();
      EXPECT_NE(std::find(headers.begin(), headers.end(), boost::json::value("Authorization: ***")),
                headers.end())
          << grant[1].dump();
    }
  }
  // The search finds what it looks for.
  EXPECT_NE(found(secrets(plain), "x" + base64(kProxyUser + ":" + kProxyPassword, false, true)),
            "");
}

TEST_F(Trace, OffValuesChangeNothingAndAnUnknownOneGivesOneLine) {
  signedInAs(kAda);
  const RunResult plain = kestrel({"list", "-z", "alpha"});
  ASSERT_EQ(plain.status, 0) << plain.out;
  const struct {
    std::string value;
    std::string err;
  } cases[] = {
      {"", ""},
      {"off", ""},
      {"OFF", ""},
      {"verbose",
       "kestrel: KESTREL_LOG=\"verbose\" is not one of off, info, debug; running without a "
       "trace\n"},
      {"debug2",
       "kestrel: KESTREL_LOG=\"debug2\" is not one of off, info, debug; running without a "
       "trace\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    env_["KESTREL_LOG"] = c.value;
    const RunResult r = kestrel({"list", "-z", "alpha"});
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
  }
}

// A proxy that refuses the tunnel: the line names the proxy, its answer and
// the cause; the run's own message is as without the trace.
TEST_F(Trace, AProxyRefusalShowsInItsLine) {
  signedInAs(kAda);
  sandbox::Fault refusal;
  refusal.host = sandbox::Sandbox::zoneServiceHost(false);
  refusal.refuseConnect = true;
  refusal.times = 0;
  sandbox().addFault(refusal);
  const RunResult plain = kestrel({"list", "-z", "alpha"});
  env_["KESTREL_LOG"] = "debug";
  const RunResult traced = kestrel({"list", "-z", "alpha"});
  EXPECT_EQ(traced.out, plain.out);
  EXPECT_EQ(traced.status, 1);
  const TraceLines trace = traceLinesOf(traced.err);
  ASSERT_EQ(trace.lines.size(), 2u) << traced.err;
  const auto& refused = trace.lines[1];
  EXPECT_EQ(refused.text("url"), "https://" + refusal.host + "/v1/orlan/zones");
  EXPECT_EQ(refused.number("status"), 0);
  EXPECT_EQ(refused.text("message"), "GET https://" + refusal.host + "/v1/orlan/zones failed");
  // WinHTTP neither tells the proxy's answer nor words the cause this way.
  if (underWine()) {
    EXPECT_NE(refused.text("failure"), "");
    return;
  }
  EXPECT_EQ(refused.number("proxy_status"), 502);
  EXPECT_EQ(refused.text("failure"), "CONNECT tunnel failed, response 502");
}

}  // namespace
}  // namespace kestrel::e2e
