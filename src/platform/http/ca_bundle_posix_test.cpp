/*
 * Runs readCaFile, readCaDirectory and trustedRootsPem against real files, links, FIFOs and
 * directories. Each test gets a new temporary directory from the fixture, makes its entries there
 * by name, and compares the text returned, or the whole error text, with what it put in. The
 * expected strings come from the same path() and pem() helpers as the entries, so they hold
 * whatever the directory is called.
 */
#include "platform/http/ca_bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace kestrel::platform::http {
namespace {

namespace fs = std::filesystem;

// A PEM block the reader takes for a certificate; the bytes need not be one.
std::string pem(const std::string& body) {
  // The block ends with a line end, so pem(a) + pem(b) is exactly the text expected when two files
  // are joined.
  return "-----BEGIN CERTIFICATE-----\n" + body + "\n-----END CERTIFICATE-----\n";
}

class CaBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so it needs a writable array and not a string literal;
    // dir_ keeps a copy after the array is gone.
    char tmpl[] = "/tmp/kestrel-ca-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string write(const std::string& name, const std::string& content) const {
    // The stream is a temporary: it is closed at the end of this statement, so the content is
    // written out before the path is handed on.
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }
  // Opening a FIFO for reading normally blocks until a writer comes, so code that opens one
  // carelessly hangs the test instead of failing it.
  std::string fifo(const std::string& name) const {
    ::mkfifo(path(name).c_str(), 0600);
    return path(name);
  }
  std::string error(const platform::Result<std::string>& r) const {
    return r ? "<none>" : r.error().text();
  }

  std::string dir_;
};

// Each of these would hold OpenSSL's blocking read for ever, or make it read
// without bound; all fail at once with the variable's name.
TEST_F(CaBundleTest, TheFileIsARegularFileOfBoundedSize) {
  const std::string bundle = pem("AAAA") + pem("BBBB");
  EXPECT_EQ(*readCaFile(write("ok.pem", bundle)), bundle);
  // Text around the blocks and other blocks are no fault of the file.
  const std::string mixed =
      "# roots\n-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n" + pem("AAAA");
  EXPECT_EQ(*readCaFile(write("mixed.pem", mixed)), mixed);

  const std::string big = write("big.pem", "");
  // Growing the file with truncate puts it one byte over the limit, at 16777217 bytes, without
  // writing them out.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxCaBytes) + 1), 0);
  fs::create_directory(path("dir"));
  // Building the table also makes the entries: fifo() and write() run in its initialisers, before
  // the first readCaFile call.
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {fifo("fifo"), "SSL_CERT_FILE " + path("fifo") + ": not a regular file"},
      {"/dev/zero", "SSL_CERT_FILE /dev/zero: not a regular file"},
      {path("dir"), "SSL_CERT_FILE " + path("dir") + ": is a directory"},
      {path("missing.pem"), "SSL_CERT_FILE " + path("missing.pem") + ": no such file or directory"},
      {big, "SSL_CERT_FILE " + big + ": larger than 16777216 bytes"},
      {write("empty.pem", ""), "SSL_CERT_FILE " + path("empty.pem") + ": no certificates in it"},
      {write("key.pem", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"),
       "SSL_CERT_FILE " + path("key.pem") + ": no certificates in it"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(readCaFile(c.path)), c.error) << c.path;
}

TEST_F(CaBundleTest, TheDirectoryGivesItsHashedCertificateFilesInOrder) {
  // This name is not a hashed one, so the file counts only through the link 0a1b2c3d.0 below, and
  // its block is expected once.
  write("ca-one.pem", pem("AAAA"));
  // No line end after the last line: the next file must not run into it.
  write("5e6f7a8b.0", "-----BEGIN CERTIFICATE-----\nCCCC\n-----END CERTIFICATE-----");
  write("5e6f7a8b.1", pem("EEEE"));
  ASSERT_EQ(::symlink("ca-one.pem", path("0a1b2c3d.0").c_str()), 0);
  // A link whose target is gone is passed over: it adds nothing and does not fail the read.
  ASSERT_EQ(::symlink("gone.pem", path("0a1b2c3d.1").c_str()), 0);  // removed since
  // Names OpenSSL never looks up are never opened, whatever they are.
  write("README", "not a certificate");
  // The "r" before the number rules this name out.
  write("0a1b2c3d.r0", "a revocation list");
  // The hash must be in lower case; if this file or one of the next two were read, DDDD would show
  // up in the result.
  write("0A1B2C3D.0", pem("DDDD"));
  // Seven hex digits instead of eight.
  write("0a1b2c3.0", pem("DDDD"));
  write("0a1b2c3d.", pem("DDDD"));
  fifo("0a1b2c3d.x");
  fifo("pipe");
  // The suffix is a letter, so this directory is ignored; under a name like 9f9f9f9f.0 it would be
  // an error.
  fs::create_directory(path("9f9f9f9f.a"));

  // The order is that of the names, not of creation: 0a1b2c3d.0, 5e6f7a8b.0, 5e6f7a8b.1.
  // pem("CCCC") ends in a line end that its file lacks, so the reader has to supply it.
  EXPECT_EQ(*readCaDirectory(dir_), pem("AAAA") + pem("CCCC") + pem("EEEE"));
  // A missing directory is an empty result, whereas a missing file given to readCaFile is an
  // error.
  EXPECT_EQ(*readCaDirectory(path("missing")), "");
}

TEST_F(CaBundleTest, AnythingElseInTheDirectoryFails) {
  // A good certificate is there in every case, so a bad entry has to fail the whole read and not
  // merely be left out.
  write("0a1b2c3d.0", pem("AAAA"));
  fs::create_directory(path("sub"));
  const struct {
    std::string setUp;  // what is made under a hashed name
    std::string error;
  } cases[] = {
      {"fifo", "SSL_CERT_DIR " + path("5e6f7a8b.0") + ": not a regular file"},
      {"directory", "SSL_CERT_DIR " + path("5e6f7a8b.0") + ": is a directory"},
      {"link to a FIFO", "SSL_CERT_DIR " + path("5e6f7a8b.0") + ": not a regular file"},
  };
  for (const auto& c : cases) {
    // The cases share one hashed name, so the last one's entry goes first. remove_all accepts a
    // missing path and removes a link itself, not its target.
    fs::remove_all(path("5e6f7a8b.0"));
    fs::remove_all(path("pipe"));
    if (c.setUp == "fifo") fifo("5e6f7a8b.0");
    if (c.setUp == "directory") fs::create_directory(path("5e6f7a8b.0"));
    if (c.setUp == "link to a FIFO") {
      fifo("pipe");
      ASSERT_EQ(::symlink("pipe", path("5e6f7a8b.0").c_str()), 0);
    }
    EXPECT_EQ(error(readCaDirectory(dir_)), c.error) << c.setUp;
  }
  EXPECT_EQ(error(readCaDirectory(fifo("as-dir"))),
            "SSL_CERT_DIR " + path("as-dir") + ": not a directory");
  EXPECT_EQ(error(readCaDirectory(path("0a1b2c3d.0"))),
            "SSL_CERT_DIR " + path("0a1b2c3d.0") + ": not a directory");
}

TEST_F(CaBundleTest, TheDirectoryIsBoundedInAll) {
  fs::create_directory(path("many"));
  // The bound is inclusive, which makes 10001 files, from 00000000.0 to 00002710.0. They are
  // empty, so only their number can break a limit.
  for (int i = 0; i <= 10000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x.0", i);
    std::ofstream(path("many/") + name);
  }
  EXPECT_EQ(error(readCaDirectory(path("many"))),
            "SSL_CERT_DIR " + path("many") + ": more than 10000 certificate files");

  fs::create_directory(path("large"));
  for (const char* name : {"0a1b2c3d.0", "0a1b2c3d.1"}) {
    const std::string file = write(std::string("large/") + name, "");
    // Each file is 8388609 bytes, well under the limit for one file; together they are 16777218,
    // two bytes over it.
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(kMaxCaBytes / 2) + 1), 0);
  }
  EXPECT_EQ(error(readCaDirectory(path("large"))),
            "SSL_CERT_DIR " + path("large") + ": more than 16777216 bytes of certificates");
}

TEST_F(CaBundleTest, TrustedRootsAreTheFileOrTheDefaultThenTheDirectory) {
  const std::string file = write("file.pem", pem("FFFF"));
  const std::string fallback = write("default.pem", pem("0000"));
  fs::create_directory(path("certs"));
  write("certs/0a1b2c3d.0", pem("DDDD"));
  const std::string certs = path("certs");
  // The default file counts only when caFile is empty. A default that is missing or a FIFO is
  // passed over, while the same FIFO named as caFile, or as caDir, fails the call.
  const struct {
    std::string caFile, caDir, defaultFile;
    std::string want;  // or the error
  } cases[] = {
      {file, "", fallback, pem("FFFF")},
      {file, certs, fallback, pem("FFFF") + pem("DDDD")},
      {"", certs, fallback, pem("0000") + pem("DDDD")},
      {"", certs, path("no-default.pem"), pem("DDDD")},
      {"", certs, fifo("default-fifo"), pem("DDDD")},
      {"", path("no-certs"), fallback, pem("0000")},
      {fifo("file-fifo"), certs, fallback,
       "SSL_CERT_FILE " + path("file-fifo") + ": not a regular file"},
      {file, fifo("dir-fifo"), fallback, "SSL_CERT_DIR " + path("dir-fifo") + ": not a directory"},
  };
  for (const auto& c : cases) {
    const auto roots = trustedRootsPem(c.caFile, c.caDir, c.defaultFile);
    EXPECT_EQ(roots ? *roots : roots.error().text(), c.want) << c.caFile << " " << c.caDir;
  }
}

}  // namespace
}  // namespace kestrel::platform::http
