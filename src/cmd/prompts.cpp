/*
 * Asks the tool's console questions and hands back what was typed. Output goes through the
 * Console, either plain or through colorLine. Answers come back by two routes: readAnswer echoes
 * and keeps one word, while promptPassword reads without echo. The two password questions share
 * passwordTwice, which may end the run instead of returning.
 */
#include "cmd/prompts.h"

#include "platform/console/color_line.h"
#include "platform/console/word_read.h"
#include "platform/process/process.h"

namespace kestrel::cmd {
namespace {

using platform::console::Color;
using platform::console::colorLine;
using platform::console::Console;

// The console may hold output back; what was asked must show before the read.
std::string readAnswer(Console& console) {
  console.flush();
  return platform::console::readWord(console);
}

std::string passwordTwice(Console& console, std::string_view firstPrompt) {
  std::string password = promptPassword(console, firstPrompt);
  const std::string again = promptPassword(console, "Re-enter password: ");
  // The comparison is exact, so "one" and "one " differ. Two empty answers match and come back as
  // "", leaving the caller to reject them.
  if (password != again) {
    console.out("Passwords do not match\n");
    platform::process::endRun(1);
  }
  return password;
}

}  // namespace

std::string promptPassword(Console& console, std::string_view prompt) {
  console.out(prompt);
  // Without the flush a held-back prompt could stay unseen while readNoEcho waits.
  console.flush();
  std::string answer = console.readNoEcho();
  console.out("\n");
  return answer;
}

loginCredentials readLoginCredentials(Console& console) {
  loginCredentials credentials;
  console.out("Enter your Tarvex credentials\n");
  console.out("Username: ");
  // Input "ad min" gives "ad"; the rest of the line is dropped, so it can't answer the next
  // question.
  credentials.Username = readAnswer(console);
  credentials.Password = promptPassword(console, "Password: ");
  console.out(
      "If your user is opted with MFA, enter MFA code. Otherwise press enter to skip.\nMFA: ");
  credentials.MFACode = readAnswer(console);
  // The console echoed the Enter after the code; this leaves an empty line.
  console.out("\n");
  return credentials;
}

std::string readZoneName(Console& console, bool colorOn) {
  colorLine(console, Color::kYellow, colorOn, "Enter a zone name:");
  return readAnswer(console);
}

std::string getUsernameFromZoneAdmin(Console& console, bool colorOn) {
  colorLine(console, Color::kYellow, colorOn, "Enter the username for the machine user");
  colorLine(console, Color::kYellow, colorOn, "Username: ");
  return readAnswer(console);
}

std::string MachinePasswordPrompt(Console& console) { return passwordTwice(console, "Password: "); }

std::string getNewPassword(Console& console) {
  return passwordTwice(console, "Enter the new password: ");
}

}  // namespace kestrel::cmd
