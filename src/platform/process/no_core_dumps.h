// Keeps the process's memory, which holds tokens and client secrets, out of
// crash dumps.
#pragma once

namespace kestrel::platform::process {

// Linux: the process becomes non-dumpable (no core file, no ptrace attach by
// other processes of the same user). Windows: no error-report dialog and no
// report with a dump for a crash. Called first thing in main.
void keepSecretsOutOfCrashDumps();

}  // namespace kestrel::platform::process
