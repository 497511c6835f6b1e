// Start-up wiring of the commands that change a zone's machine users.
#pragma once

namespace kestrel::cmd {

struct Program;

// Puts validateEmail, MachineUsernamePrompt, createUser, getUserID,
// deleteUser and setNewPassword into their operation slots, and the actions
// of create, delete and reset into the handlers. Call after the slots and
// handlers have their defaults.
void plugInMachineUserChanges(Program& program);

}  // namespace kestrel::cmd
