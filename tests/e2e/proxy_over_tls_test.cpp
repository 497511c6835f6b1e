// A proxy reached over TLS (HTTPS_PROXY=https://...), as a company's proxy
// with a certificate from its own CA is: the proxy's certificate is checked
// against the roots SSL_CERT_FILE or SSL_CERT_DIR name, as the servers' are.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "machine_user_runs.h"

namespace kestrel::e2e {
namespace {

class ProxyOverTls : public MachineUserTest {};

TEST_F(ProxyOverTls, ItsCertificateIsCheckedAgainstTheSameRoots) {
  if (underWine()) {
    GTEST_SKIP() << "WinHTTP speaks plain HTTP to every proxy it is given";
  }
  // The sandbox's CA as the only file of a hashed directory. The name has
  // the hashed form the program looks for; which hash it is does not matter
  // to it, since every such file's certificates are read.
  const std::string caDir = home() + "/certs";
  std::filesystem::create_directory(caDir);
  std::filesystem::copy_file(sandbox().caFile(), caDir + "/0a1b2c3d.0");

  const struct {
    std::string name;
    std::map<std::string, std::string> roots;
  } cases[] = {
      {"SSL_CERT_FILE", {{"SSL_CERT_FILE", sandbox().caFile()}}},
      {"SSL_CERT_DIR", {{"SSL_CERT_DIR", caDir}}},
  };
  signedInAs(kAda);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox().clearCounters();
    env_.erase("SSL_CERT_FILE");
    env_.erase("SSL_CERT_DIR");
    for (const auto& [name, value] : c.roots) env_[name] = value;
    env_["HTTPS_PROXY"] = sandbox().tlsProxyUrl();
    const RunResult r = kestrel({"list", "-z", "alpha"});
    EXPECT_EQ(r.out, adaPreamble() +
                         "Machine users in the zone:\n"
                         "build-bot@acme.example\n"
                         "deploy-bot@acme.example\n"
                         "METRICS@CI.ACME.EXAMPLE\n"
                         "no-mail-bot@acme.example\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Every host was reached through the proxy's tunnels.
    const auto counters = sandbox().counters();
    for (const std::string& host : {sandbox::Sandbox::loginHost(false),
                                    sandbox::Sandbox::zoneServiceHost(false), kAlphaUAA}) {
      const auto found = counters.find(host);
      EXPECT_TRUE(found != counters.end() && found->second.connections > 0) << host;
    }
  }
}

}  // namespace
}  // namespace kestrel::e2e
