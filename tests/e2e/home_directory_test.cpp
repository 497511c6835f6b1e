// Where the token cache file goes when HOME is unset or empty: on Windows the
// user's profile folder (USERPROFILE), elsewhere the working directory.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "sandbox_fixture.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;

class HomeDirectory : public SandboxTest {
 protected:
  // Where the file lands on this machine, and the path the program shows.
  struct Place {
    fs::path file;
    std::string shown;
  };

  Place expectedPlace(const std::string& workingDirectory) const {
    if (!underWine()) {
      return {fs::path(workingDirectory) / ".tarvex-cli" / "credentials",
              ".tarvex-cli/credentials"};
    }
    // Wine sets USERPROFILE to the user's folder of its prefix, whatever the
    // environment says, named after the Unix user.
    const std::string user = ::getpwuid(::getuid())->pw_name;
    const char* prefix = std::getenv("WINEPREFIX");
    return {fs::path(prefix != nullptr ? prefix : "") / "drive_c" / "users" / user / ".tarvex-cli" /
                "credentials",
            "C:\\users\\" + user + "\\.tarvex-cli\\credentials"};
  }

  static std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(HomeDirectory, UnsetOrEmptyHome) {
  struct Case {
    std::string name;
    bool unset;
  } cases[] = {{"unset", true}, {"empty", false}};
  const std::string workingDirectory = home() + "/started-here";
  fs::create_directories(workingDirectory);
  const Place place = expectedPlace(workingDirectory);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(place.file.parent_path(), ignored);
    if (c.unset) {
      env_.erase("HOME");
    } else {
      env_["HOME"] = "";
    }
    RunOptions o = kestrelOptions({});
    o.workingDirectory = workingDirectory;
    o.inputTerminal = true;
    o.steps = {{"Username: ", kAda.userName + "\n"},
               {"Password: ", kAda.password + "\n", true},
               {"MFA: ", "\n"}};
    const RunResult r = runProgram(o);
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "No user credentials cached at " + place.shown + "\n");
    EXPECT_EQ(r.status, 0);
    const std::string token = contents(place.file);
    EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2) << place.file;
    if (underWine()) {
      EXPECT_FALSE(fs::exists(workingDirectory + "/.tarvex-cli")) << "a secret left behind";
    }
    // A run started from another folder: the profile's file is found again,
    // while a path relative to the working directory leads elsewhere.
    RunOptions elsewhere = kestrelOptions({});
    elsewhere.workingDirectory = home();
    const std::string line = runProgram(elsewhere).out;
    EXPECT_EQ(line.substr(0, line.find('\n') + 1),
              (underWine() ? "Trying cached user credentials found at "
                           : "No user credentials cached at ") +
                  place.shown + "\n");
    fs::remove_all(place.file.parent_path(), ignored);
  }
}

}  // namespace
}  // namespace kestrel::e2e
