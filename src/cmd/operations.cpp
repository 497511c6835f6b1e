#include "cmd/operations.h"

#include "platform/process/run_end.h"

namespace kestrel::cmd {

namespace {

// A stand-in for an operation this build does not have yet; whatever its
// signature, it reports and ends the run.
class Unavailable {
 public:
  Unavailable(platform::console::Console& console, std::string name)
      : console_(&console), name_(std::move(name)) {}

  // Ignores its arguments, so one body serves every signature. Being noreturn, it relies on endRun
  // not coming back.
  template <class... Args>
  [[noreturn]] void fail(const Args&...) const {
    console_->out(name_ + " is not available in this build\n");
    platform::process::endRun(1);
  }

  template <class R>
  std::function<R()> returning() const {
    // Copies the object, since the slots below call this on a temporary that is gone before the
    // slot runs. No return statement is needed after fail.
    return [self = *this]() -> R { self.fail(); };
  }

 private:
  platform::console::Console* console_;
  std::string name_;
};

}  // namespace

Operations unavailableOperations(platform::console::Console& console) {
  auto u = [&console](const char* name) { return Unavailable(console, name); };
  Operations ops;
  ops.createUser = [n = u("createUser")](const auto&... a) { n.fail(a...); };
  ops.deleteUser = [n = u("deleteUser")](const auto&... a) { n.fail(a...); };
  ops.getNewPassword = u("getNewPassword").returning<std::string>();
  // The result type is written out because a body without a return would deduce void, which this
  // slot does not accept.
  ops.getToken = [n = u("getToken")](const models::OrlanIdentityZone& z) -> std::string {
    n.fail(z);
  };
  ops.getUserID = [n = u("getUserID")](const std::string& t,
                                       const std::string& name) -> std::string { n.fail(t, name); };
  ops.getUserZones = u("getUserZones").returning<std::vector<models::OrlanIdentityZone>>();
  ops.getUsernameFromZoneAdmin = u("getUsernameFromZoneAdmin").returning<std::string>();
  ops.MachinePasswordPrompt = u("MachinePasswordPrompt").returning<std::string>();
  ops.MachineUsernamePrompt = u("MachineUsernamePrompt").returning<std::string>();
  ops.readZoneName = u("readZoneName").returning<std::string>();
  ops.setNewPassword = [n = u("setNewPassword")](const auto&... a) { n.fail(a...); };
  ops.validateEmail = [n = u("validateEmail")](const std::string& a) -> bool { n.fail(a); };
  return ops;
}

}  // namespace kestrel::cmd
