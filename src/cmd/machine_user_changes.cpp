/*
 * Points six operation slots and the actions of create, delete and reset at closures over one
 * Program. A closure passes the whole program on when it is called, so the routine behind it works
 * with the services and run state of that moment.
 */
#include "cmd/machine_user_changes.h"

#include "cmd/create_user.h"
#include "cmd/delete_user.h"
#include "cmd/domain_policy.h"
#include "cmd/program.h"
#include "cmd/reset_password.h"
#include "cmd/user_id.h"

namespace kestrel::cmd {

void plugInMachineUserChanges(Program& program) {
  // The closures are stored in the program they point to, and a Program can be neither copied nor
  // moved, so the pointer stays good for as long as they stay there.
  Program* p = &program;
  Operations& ops = program.operations;
  ops.validateEmail = [p](const std::string& address) {
    return validateEmail(domainPolicyOf(*p), address);
  };
  ops.MachineUsernamePrompt = [p] { return MachineUsernamePrompt(*p); };
  ops.createUser = [p](const std::string& token, const std::string& username,
                       const std::string& password) { createUser(*p, token, username, password); };
  ops.getUserID = [p](const std::string& token, const std::string& username) {
    return getUserID(*p, token, username);
  };
  ops.deleteUser = [p](const std::string& token, const std::string& username,
                       const std::string& id) { deleteUser(*p, token, username, id); };
  ops.setNewPassword = [p](const std::string& token, const std::string& username,
                           const std::string& id, const std::string& newPassword) {
    setNewPassword(*p, token, username, id, newPassword);
  };
  program.handlers.runCreateUserCmd = [p] { runCreateUserCmd(*p); };
  program.handlers.runDeleteUser = [p] { runDeleteUser(*p); };
  program.handlers.runResetPwd = [p] { runResetPwd(*p); };
}

}  // namespace kestrel::cmd
